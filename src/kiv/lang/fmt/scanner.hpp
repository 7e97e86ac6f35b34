#pragma once
// The formatter's lexical view of the text: string literals ("..."),
// template literals (`...`), line comments and block comments. Nothing else
// of the language is recognised, so the formatter works on any text.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kiv::lang::fmt::detail {

// String and template literals only, as the block scans and comma splits
// see them. A backslash inside a literal escapes the next character; outside
// literals it is ordinary, as is a double quote inside a template and a
// backtick inside a string.
class LiteralTracker {
public:
    // Feeds one byte; true when it stands outside literals and neither opens
    // nor closes one, i.e. when it can be a bracket or separator.
    bool is_code(char c);
    bool inside() const { return in_string_ || in_template_; }

private:
    bool in_string_ = false;
    bool in_template_ = false;
    bool escaped_ = false;
};

// Literals plus line comments ("//" to the line feed, which belongs to the
// comment) and block comments ("/*" to "*/", not nested).
class Scanner {
public:
    // Consumes the character(s) at `pos` and returns how many bytes they
    // take: 2 for the "*/" that ends a block comment, 1 otherwise.
    std::size_t advance(std::string_view text, std::size_t pos);

    // Outside comments and literals, i.e. where a bracket counts.
    bool in_code() const { return !in_line_comment_ && !in_block_comment_ && !literals_.inside(); }
    bool in_line_comment() const { return in_line_comment_; }
    // Inside a literal or block comment: every character there is content.
    bool in_literal_or_block_comment() const { return in_block_comment_ || literals_.inside(); }

    // At `pos` in code: a comment starts here.
    static bool starts_comment(std::string_view text, std::size_t pos);

private:
    LiteralTracker literals_;
    bool in_line_comment_ = false;
    bool in_block_comment_ = false;
};

// Bracket depths outside comments and literals; the caller feeds only
// characters in code. A depth goes negative on an unbalanced closer.
class BracketDepths {
public:
    void feed(char c);
    std::int64_t braces() const { return braces_; }
    std::int64_t brackets() const { return brackets_; }
    std::int64_t parentheses() const { return parentheses_; }

private:
    std::int64_t braces_ = 0;
    std::int64_t brackets_ = 0;
    std::int64_t parentheses_ = 0;
};

// Where each line ends, for the line-based steps that must not touch the
// content of literals and comments.
enum class LineEnd { code, line_comment, literal_or_block_comment };

// One entry per piece of `text` between line feeds (the piece after the last
// line feed included, even when empty): the scanner's state at the line feed
// that ends it, or at the end of the text.
std::vector<LineEnd> line_ends(std::string_view text);

}  // namespace kiv::lang::fmt::detail
