#pragma once

// The text operations behind the ::kiv::str natives, on UTF-8 text.
// Lengths and positions count bytes; cuts fall on character boundaries.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::lang::kiv::str {

// Characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Every piece between non-overlapping occurrences, scanning from the start,
// empty pieces kept. An empty separator cuts around every character: an
// empty piece, each character, an empty piece.
std::vector<std::string_view> split(std::string_view text, std::string_view separator);

// The byte count of the text `replace_all` gives; lets the caller refuse a
// result too large to build before building it.
std::size_t replaced_size(std::string_view text, std::string_view from, std::string_view to);
// Every non-overlapping occurrence of `from`, scanning from the start, by
// `to`; an empty `from` puts `to` before every character and at the end.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

enum class Case { Lower, Upper };
// The full Unicode case mapping of the whole text (ß becomes SS, a final
// sigma its final form); nothing when the text is too long for the mapper.
std::expected<std::string, std::string> map_case(std::string_view text, Case target);

enum class PadSide { Start, End };
// `text` grown to `length` bytes with copies of `filler`, the last copy
// cut; a cut never splits a character, so the padding may fall short by
// the bytes of one partial character. `length` must exceed the text's size
// and `filler` must not be empty.
std::string pad(std::string_view text, std::size_t length, std::string_view filler, PadSide side);

}  // namespace kiv::lang::kiv::str
