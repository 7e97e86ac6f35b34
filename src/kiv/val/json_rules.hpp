#pragma once

// How JSON becomes values: the rules shared by the conversion of document
// trees (json_conv.cpp) and the direct reading of text (json_text.cpp), so
// that both give the same value for the same document.

#include <optional>
#include <string_view>

#include "kiv/val/val.hpp"

namespace kiv::val::json_rules {

inline constexpr std::string_view kDataKey = "data";

// A number literal: an Int when it fits in 64 bits, otherwise a Dec (exact
// when the literal fits one, else the nearest double, else an infinity).
Val number_to_val(std::string_view literal);

// What an object becomes, judged by the last values of its "$type" and
// "data" members (nullopt when missing or not text).
struct ObjectRule {
    // Set for a "Byte" or "Bytes" object whose "data" is valid base64 of
    // the right length: the object is this value.
    std::optional<Val> bytes;
    // Otherwise a map of the members in order; with this, "$type" moves
    // to the front.
    bool type_first = false;
};
ObjectRule object_rule(std::optional<std::string_view> type, std::optional<std::string_view> data);

}  // namespace kiv::val::json_rules
