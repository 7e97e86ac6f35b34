#include <array>

#include "kiv/lang/fmt/chars.hpp"
#include "kiv/lang/fmt/scanner.hpp"
#include "kiv/lang/fmt/steps.hpp"

namespace kiv::lang::fmt::detail {

namespace {

// `word` stands at `pos` and no word character follows it.
bool word_at(std::string_view text, std::size_t pos, std::string_view word) {
    if (!text.substr(pos).starts_with(word)) return false;
    const std::size_t end = pos + word.size();
    return end == text.size() || !is_word_char(code_point_at(text, end));
}

bool definition_keyword_at(std::string_view text, std::size_t pos) {
    static constexpr std::array<std::string_view, 3> keywords{"fn", "type", "ns"};
    for (const auto keyword : keywords) {
        if (word_at(text, pos, keyword)) return true;
    }
    return false;
}

// The character before the blanks that precede `pos`, when at least one
// blank and some other character lie before it.
bool blank_separated_predecessor(std::string_view text, std::size_t pos, char32_t& predecessor) {
    std::size_t start = pos;
    while (start > 0 && is_blank(text[start - 1])) --start;
    if (start == pos || start == 0) return false;
    std::size_t ignored = 0;
    predecessor = code_point_before(text, start, ignored);
    return true;
}

bool ends_meta_subject(char32_t c) { return c == U')' || is_word_char(c); }

void break_line(std::string& out) {
    while (!out.empty() && is_blank(out.back())) out.pop_back();
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
}

// Whether a line break goes before the character at `pos`, which stands at
// brace depth 0 outside comments and literals.
bool needs_break_before(std::string_view text, std::size_t pos) {
    char32_t predecessor = 0;
    if (definition_keyword_at(text, pos)) {
        return blank_separated_predecessor(text, pos, predecessor) && predecessor == U'}';
    }
    if (word_at(text, pos, "meta")) {
        return blank_separated_predecessor(text, pos, predecessor) && ends_meta_subject(predecessor);
    }
    return false;
}

}  // namespace

std::string break_top_level_lines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    Scanner scanner;
    BracketDepths depths;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (scanner.in_code()) {
            if (depths.braces() == 0 && pos > 0 && needs_break_before(text, pos)) break_line(out);
            depths.feed(text[pos]);
        }
        const std::size_t length = scanner.advance(text, pos);
        out.append(text.substr(pos, length));
        pos += length;
    }
    return out;
}

}  // namespace kiv::lang::fmt::detail
