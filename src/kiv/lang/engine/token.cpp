#include "kiv/lang/engine/token.hpp"

#include <array>
#include <utility>

#include "kiv/val/boxed.hpp"

namespace kiv::lang::engine {

namespace {

struct KeywordSpelling {
    std::string_view name;
    std::string_view word;
};

// Indexed by Keyword::Value.
constexpr std::array<KeywordSpelling, Keyword::count> keyword_spellings = {{
    {"Serial", "serial"},
    {"Parallel", "parallel"},
    {"Cond", "cond"},
    {"CondAll", "cond-all"},
    {"Fn", "fn"},
    {"Type", "type"},
    {"Enum", "enum"},
    {"Lazy", "lazy"},
    {"Do", "do"},
    {"Match", "match"},
    {"MatchAll", "match-all"},
}};

// Indexed by TokenTag.
constexpr std::array<std::string_view, 32> tag_names = {
    "Int",
    "Dec",
    "String",
    "Bool",
    "Null",
    "Identifier",
    "Keyword",
    "Dot",
    "DotDotDot",
    "Comma",
    "Colon",
    "DoubleColon",
    "LeftParen",
    "RightParen",
    "LeftBrace",
    "RightBrace",
    "LeftBracket",
    "RightBracket",
    "AngleBracketOpen",
    "AngleBracketClose",
    "Slash",
    "Not",
    "Arrow",
    "Implements",
    "TemplateString",
    "Pipe",
    "PipeOp",
    "QuestionMark",
    "Newline",
    "Eof",
    "LineComment",
    "BlockComment",
};
static_assert(tag_names.size() == static_cast<std::size_t>(TokenTag::BlockComment) + 1);

bool has_text(TokenTag tag) {
    switch (tag) {
        case TokenTag::String:
        case TokenTag::Identifier:
        case TokenTag::TemplateString:
        case TokenTag::LineComment:
        case TokenTag::BlockComment: return true;
        default: return false;
    }
}

}  // namespace

std::optional<Keyword> Keyword::from_word(std::string_view word) {
    for (std::size_t i = 0; i < keyword_spellings.size(); ++i) {
        if (keyword_spellings[i].word == word) return Keyword(static_cast<Value>(i));
    }
    return std::nullopt;
}

std::string_view Keyword::name() const { return keyword_spellings[value_].name; }

std::string_view Keyword::word() const { return keyword_spellings[value_].word; }

std::string_view tag_name(TokenTag tag) { return tag_names[static_cast<std::size_t>(tag)]; }

TokenKind::TokenKind(TokenTag tag) : tag_(tag) {
    switch (tag) {
        case TokenTag::Int: payload_ = std::int64_t{0}; break;
        case TokenTag::Dec: payload_ = std::make_shared<const ::kiv::val::Dec>(); break;
        case TokenTag::Bool: payload_ = false; break;
        case TokenTag::Keyword: payload_ = Keyword(Keyword::Serial); break;
        default:
            if (has_text(tag)) payload_ = std::string();
            break;
    }
}

TokenKind TokenKind::integer(std::int64_t value) { return TokenKind(TokenTag::Int, value); }

TokenKind TokenKind::decimal(::kiv::val::Dec value) {
    return TokenKind(TokenTag::Dec, std::make_shared<const ::kiv::val::Dec>(std::move(value)));
}

TokenKind TokenKind::boolean(bool value) { return TokenKind(TokenTag::Bool, value); }

TokenKind TokenKind::keyword(Keyword value) { return TokenKind(TokenTag::Keyword, value); }

TokenKind TokenKind::with_text(TokenTag tag, std::string text) { return TokenKind(tag, std::move(text)); }

std::string debug_text(const TokenKind& kind) {
    std::string out(tag_name(kind.tag()));
    switch (kind.tag()) {
        case TokenTag::Int: out += '(' + std::to_string(kind.as_int()) + ')'; break;
        case TokenTag::Dec: out += '(' + kind.as_dec().debug_string() + ')'; break;
        case TokenTag::Bool: out += kind.as_bool() ? "(true)" : "(false)"; break;
        case TokenTag::Keyword:
            out += '(';
            out += kind.as_keyword().name();
            out += ')';
            break;
        default:
            if (has_text(kind.tag())) {
                out += '(';
                ::kiv::val::write_debug_quoted(out, kind.text());
                out += ')';
            }
            break;
    }
    return out;
}

}  // namespace kiv::lang::engine
