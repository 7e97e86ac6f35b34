#pragma once
// The tokenizer of Kiv source text. It never stops at an error: each one is recorded,
// one character is skipped, and scanning goes on, so the token list is always complete.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/lang/engine/token.hpp"

namespace kiv::lang::engine {

class LexErrorKind {
public:
    enum class Tag : std::uint8_t {
        InvalidCharacter,
        UnterminatedString,
        InvalidNumber,
        InvalidIdentifier,
        UnexpectedEndOfInput,
        InvalidOperator,
    };

    // `character` is the offending character as UTF-8 text.
    static LexErrorKind invalid_character(std::string character) {
        return LexErrorKind(Tag::InvalidCharacter, std::move(character));
    }
    static LexErrorKind unterminated_string() { return LexErrorKind(Tag::UnterminatedString); }
    static LexErrorKind invalid_number(std::string text) { return LexErrorKind(Tag::InvalidNumber, std::move(text)); }
    static LexErrorKind invalid_identifier(std::string text) {
        return LexErrorKind(Tag::InvalidIdentifier, std::move(text));
    }
    static LexErrorKind unexpected_end_of_input() { return LexErrorKind(Tag::UnexpectedEndOfInput); }
    static LexErrorKind invalid_operator(std::string op, std::string hint) {
        return LexErrorKind(Tag::InvalidOperator, std::move(op), std::move(hint));
    }

    Tag tag() const { return tag_; }
    // The character, number text, identifier text or operator; empty for the others.
    const std::string& text() const { return text_; }
    // The explanation of an invalid operator; empty for the others.
    const std::string& hint() const { return hint_; }

    // The text form shown after "Lexer error: ", e.g. "Invalid character '#'".
    std::string message() const;

    bool operator==(const LexErrorKind&) const = default;

private:
    explicit LexErrorKind(Tag tag, std::string text = {}, std::string hint = {})
        : tag_(tag), text_(std::move(text)), hint_(std::move(hint)) {}

    Tag tag_;
    std::string text_;
    std::string hint_;
};

// Where an error stands: position counts characters, line and column are 1-based.
struct LexError {
    std::optional<std::filesystem::path> file;
    LexErrorKind kind;
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    std::uint64_t position = 0;

    std::string message() const { return kind.message(); }
};

// One scan of one source text. Bytes that are not valid UTF-8 are read one at a time,
// each as the character U+FFFD: outside literals and comments that is an invalid
// character, inside them it is kept as U+FFFD, so token texts are always valid UTF-8.
class Lexer {
public:
    // `source` is borrowed and must outlive the lexer; `file` is copied into every error.
    explicit Lexer(std::string_view source, std::optional<std::filesystem::path> file = std::nullopt);

    // Scans from the current position to the end; the result always ends with exactly one Eof.
    std::vector<Token> tokenize();

    const std::vector<LexError>& errors() const { return errors_; }
    std::vector<LexError> take_errors() { return std::move(errors_); }

    std::uint64_t position() const { return position_; }
    std::uint64_t line() const { return line_; }
    std::uint64_t column() const { return column_; }

private:
    struct Start {
        std::uint64_t position;
        std::uint64_t line;
        std::uint64_t column;
        std::size_t byte_offset;
    };

    bool at_end() const { return byte_offset_ >= source_.size(); }
    // The character `ahead` characters past the position, or `no_char` past the end.
    char32_t peek(std::size_t ahead = 0) const;
    void advance();
    // Advances when the character at the position is `expected`.
    bool advance_if(char32_t expected);
    // Appends the character at the position to `text` and advances.
    void advance_into(std::string& text);

    Start mark() const { return {position_, line_, column_, byte_offset_}; }
    void push(TokenKind kind, const Start& start);
    LexError error_here(LexErrorKind kind) const;
    // Records an error where the lexer stands and skips one character.
    void fail(LexErrorKind kind);

    void scan_token();
    void read_word(const Start& start);
    std::expected<TokenKind, LexErrorKind> read_number();
    void read_literal(const Start& start);
    void read_escape(std::string& text);
    void read_hex_escape(std::string& text, char letter, int digits);
    void read_line_comment(const Start& start);
    void read_block_comment(const Start& start);

    std::string_view source_;
    std::optional<std::filesystem::path> file_;
    std::vector<Token> tokens_;
    std::vector<LexError> errors_;
    std::size_t byte_offset_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t line_ = 1;
    std::uint64_t column_ = 1;
};

struct TokenizedSource {
    std::vector<Token> tokens;
    std::vector<LexError> errors;
};

// Tokens of a whole source text (comments included) and the errors met, in source order.
TokenizedSource tokenize_source(std::string_view source, std::optional<std::filesystem::path> file = std::nullopt);

}  // namespace kiv::lang::engine
