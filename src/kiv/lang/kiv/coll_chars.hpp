#pragma once

// A text as the collection natives see it: a sequence of characters
// (Unicode scalar values), each handed out as a one-character Str. Sizes
// and positions count characters, not bytes.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::coll_chars {

// The bytes of each character, in order.
std::vector<std::string_view> split(std::string_view text);

std::size_t count(std::string_view text);

// The character at a position, or nothing past the end.
std::optional<std::string_view> at(std::string_view text, std::size_t index);

// The characters from `start` up to but not including `end`, both counted
// in characters and within the text.
std::string_view between(std::string_view text, std::size_t start, std::size_t end);

// The last character; the empty text for the empty text.
std::string_view last(std::string_view text);

// One one-character Str per character.
::kiv::val::ValVec values(std::string_view text);

// A Str of the given characters, in order.
::kiv::val::Val join(const std::vector<std::string_view>& characters);

}  // namespace kiv::lang::kiv::coll_chars
