#include "kiv/lang/fmt/chars.hpp"

#include <unicode/uchar.h>

#include "kiv/val/unicode.hpp"

namespace kiv::lang::fmt::detail {

namespace unicode = ::kiv::val::unicode;

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool is_alphanumeric(char32_t c) { return unicode::is_alphabetic(c) || unicode::is_numeric(c); }

bool is_word_char(char32_t c) { return c == U'-' || c == U'_' || is_alphanumeric(c); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

char32_t code_point_at(std::string_view text, std::size_t pos) { return unicode::next_code_point(text, pos); }

char32_t code_point_before(std::string_view text, std::size_t pos, std::size_t& start) {
    // A lead byte lies at most three continuation bytes back.
    std::size_t lead = pos - 1;
    while (lead > 0 && pos - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    std::size_t end = lead;
    const char32_t c = unicode::next_code_point(text, end);
    if (end == pos) {
        start = lead;
        return c;
    }
    start = pos - 1;
    return U'\uFFFD';
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = 0;
        if (!is_white_space(code_point_before(text, end, start))) break;
        end = start;
    }
    return text.substr(0, end);
}

std::size_t skip_white_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_white_space(unicode::next_code_point(text, next))) break;
        pos = next;
    }
    return pos;
}

std::string_view trim(std::string_view text) { return trim_end(text.substr(skip_white_space(text, 0))); }

bool is_white_space_only(std::string_view text) { return trim(text).empty(); }

NonWhiteSpace non_white_space(std::string_view text) {
    NonWhiteSpace result;
    result.text.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (is_white_space(unicode::next_code_point(text, pos))) continue;
        result.text.append(text.substr(start, pos - start));
        ++result.count;
    }
    return result;
}

}  // namespace kiv::lang::fmt::detail
