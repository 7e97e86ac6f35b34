#pragma once
// Reading records that are written as an object of named members or, in
// the positional form, as an array of their values in field order.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/json/value.hpp"

namespace kiv::json {

struct RecordField {
    std::string_view name;
    bool required = true;
};

// The members of `json` in field order; nullptr for an optional field that
// is missing. Other members of an object are skipped; an array must hold
// exactly one value per field.
std::expected<std::vector<const Value*>, std::string> record_fields(const Value& json,
                                                                    std::span<const RecordField> fields,
                                                                    std::string_view record_name);

std::string_view type_word(const Value& json);

}  // namespace kiv::json
