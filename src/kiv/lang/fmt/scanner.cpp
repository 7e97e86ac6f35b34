#include "kiv/lang/fmt/scanner.hpp"

namespace kiv::lang::fmt::detail {

bool LiteralTracker::is_code(char c) {
    if (escaped_) {
        escaped_ = false;
        return false;
    }
    if (in_string_ || in_template_) {
        if (c == '\\') {
            escaped_ = true;
        } else if (c == '"' && in_string_) {
            in_string_ = false;
        } else if (c == '`' && in_template_) {
            in_template_ = false;
        }
        return false;
    }
    if (c == '"') {
        in_string_ = true;
        return false;
    }
    if (c == '`') {
        in_template_ = true;
        return false;
    }
    return true;
}

bool Scanner::starts_comment(std::string_view text, std::size_t pos) {
    return text[pos] == '/' && pos + 1 < text.size() && (text[pos + 1] == '/' || text[pos + 1] == '*');
}

std::size_t Scanner::advance(std::string_view text, std::size_t pos) {
    const char c = text[pos];
    if (in_line_comment_) {
        if (c == '\n') in_line_comment_ = false;
        return 1;
    }
    if (in_block_comment_) {
        if (c == '*' && pos + 1 < text.size() && text[pos + 1] == '/') {
            in_block_comment_ = false;
            return 2;
        }
        return 1;
    }
    if (!literals_.inside() && starts_comment(text, pos)) {
        // The second character is handled inside the comment, so "/*/"
        // is a whole block comment.
        (text[pos + 1] == '/' ? in_line_comment_ : in_block_comment_) = true;
        return 1;
    }
    literals_.is_code(c);
    return 1;
}

void BracketDepths::feed(char c) {
    switch (c) {
        case '{': ++braces_; break;
        case '}': --braces_; break;
        case '[': ++brackets_; break;
        case ']': --brackets_; break;
        case '(': ++parentheses_; break;
        case ')': --parentheses_; break;
        default: break;
    }
}

std::vector<LineEnd> line_ends(std::string_view text) {
    const auto state = [](const Scanner& scanner) {
        if (scanner.in_literal_or_block_comment()) return LineEnd::literal_or_block_comment;
        return scanner.in_line_comment() ? LineEnd::line_comment : LineEnd::code;
    };
    std::vector<LineEnd> ends;
    Scanner scanner;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '\n') ends.push_back(state(scanner));
        pos += scanner.advance(text, pos);
    }
    ends.push_back(state(scanner));
    return ends;
}

}  // namespace kiv::lang::fmt::detail
