#pragma once
// Unicode character classes used by text forms and names.

#include <cstddef>
#include <string_view>

namespace kiv::val::unicode {

bool is_alphabetic(char32_t c);
// Decimal digits, letter numbers and other numbers.
bool is_numeric(char32_t c);

// Decodes the code point at `pos` and advances past it; an invalid
// sequence yields U+FFFD and advances one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos);

}  // namespace kiv::val::unicode
