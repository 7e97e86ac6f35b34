#pragma once
// Character classes and trimming over UTF-8 text, as the formatter sees it:
// white space is the Unicode White_Space property, word characters are
// alphabetic or numeric ones plus '-' and '_'.

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::lang::fmt::detail {

bool is_white_space(char32_t c);
bool is_alphanumeric(char32_t c);
// A character that continues a name: alphanumeric, '-' or '_'.
bool is_word_char(char32_t c);
bool is_blank(char c);  // space or tab only

// The character starting at `pos` (`pos` < text.size()).
char32_t code_point_at(std::string_view text, std::size_t pos);
// The character ending just before `pos` (`pos` > 0); `start` receives the
// byte where it begins. A stray byte counts as one character.
char32_t code_point_before(std::string_view text, std::size_t pos, std::size_t& start);

// The first position from `pos` on that holds no white space.
std::size_t skip_white_space(std::string_view text, std::size_t pos);
std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);
bool is_white_space_only(std::string_view text);

struct NonWhiteSpace {
    std::string text;       // the bytes of every non-white-space character
    std::size_t count = 0;  // how many characters that is
};
NonWhiteSpace non_white_space(std::string_view text);

}  // namespace kiv::lang::fmt::detail
