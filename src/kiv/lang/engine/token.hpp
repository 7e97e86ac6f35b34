#pragma once
// Tokens of Kiv source text: what the lexer produces and the parser reads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kiv/val/dec.hpp"

namespace kiv::lang::engine {

// A reserved word. A class around the enum so that both `Keyword::Fn` and
// `Keyword::from_word` read naturally; it converts to the enum for switch and ==.
class Keyword {
public:
    enum Value : std::uint8_t { Serial, Parallel, Cond, CondAll, Fn, Type, Enum, Lazy, Do, Match, MatchAll };
    static constexpr std::size_t count = 11;

    constexpr Keyword(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The keyword spelled exactly (case-sensitive) as `word`, if any.
    static std::optional<Keyword> from_word(std::string_view word);
    // Debug name, e.g. "CondAll".
    std::string_view name() const;
    // Source word, e.g. "cond-all".
    std::string_view word() const;

private:
    Value value_;
};

// The kinds of token, in their fixed order; the names are also their debug texts.
enum class TokenTag : std::uint8_t {
    Int,
    Dec,
    String,
    Bool,
    Null,
    Identifier,
    Keyword,
    Dot,
    DotDotDot,
    Comma,
    Colon,
    DoubleColon,
    LeftParen,
    RightParen,
    LeftBrace,
    RightBrace,
    LeftBracket,
    RightBracket,
    AngleBracketOpen,
    AngleBracketClose,
    Slash,
    Not,
    Arrow,       // =>
    Implements,  // ->
    TemplateString,
    Pipe,
    PipeOp,  // |>
    QuestionMark,
    Newline,
    Eof,
    LineComment,
    BlockComment,
};

std::string_view tag_name(TokenTag tag);

// A token's kind with its payload.
class TokenKind {
public:
    // Implicit so that a bare tag can stand for its kind wherever payloads do not
    // matter (comparing kinds, "Expected RightParen"); a payload kind gets an empty payload.
    TokenKind(TokenTag tag);

    static TokenKind integer(std::int64_t value);
    static TokenKind decimal(::kiv::val::Dec value);
    static TokenKind boolean(bool value);
    static TokenKind keyword(Keyword value);
    // For the text kinds: String, Identifier, TemplateString, LineComment, BlockComment.
    static TokenKind with_text(TokenTag tag, std::string text);

    TokenTag tag() const { return tag_; }
    bool is(TokenTag tag) const { return tag_ == tag; }

    // Payload accessors; each throws std::bad_variant_access on a kind without that payload.
    std::int64_t as_int() const { return std::get<std::int64_t>(payload_); }
    const ::kiv::val::Dec& as_dec() const { return *std::get<DecPtr>(payload_); }
    bool as_bool() const { return std::get<bool>(payload_); }
    Keyword as_keyword() const { return std::get<Keyword>(payload_); }
    const std::string& text() const { return std::get<std::string>(payload_); }
    // Moves the text out, leaving it empty.
    std::string take_text() { return std::move(std::get<std::string>(payload_)); }

private:
    // Decimals are rare and wide; a shared block keeps every token small.
    using DecPtr = std::shared_ptr<const ::kiv::val::Dec>;
    using Payload = std::variant<std::monostate, std::int64_t, bool, Keyword, std::string, DecPtr>;

    TokenKind(TokenTag tag, Payload payload) : tag_(tag), payload_(std::move(payload)) {}

    TokenTag tag_;
    Payload payload_;
};

// The text that error messages show for a token: LeftParen, Int(42), Keyword(Fn), String("a\"b").
std::string debug_text(const TokenKind& kind);

// A token with where it stands. Positions and lengths count characters (Unicode scalar
// values); the byte fields let later stages slice the source text directly.
struct Token {
    TokenKind kind;
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    std::uint64_t byte_offset = 0;
    std::uint64_t byte_length = 0;
    std::uint32_t line = 1;
    std::uint32_t column = 1;
};

using PositionedToken = Token;

}  // namespace kiv::lang::engine
