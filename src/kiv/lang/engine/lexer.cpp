#include "kiv/lang/engine/lexer.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "kiv/val/dec.hpp"
#include "kiv/val/unicode.hpp"

namespace kiv::lang::engine {

namespace {

// Past the end of the text; no Unicode scalar value has this code.
constexpr char32_t no_char = 0x110000;
constexpr char32_t replacement_char = 0xFFFD;
constexpr std::string_view replacement_utf8 = "\xEF\xBF\xBD";
constexpr std::string_view nullish_hint = "'?\?' is not supported, consider 'or(value, default)'";

struct Decoded {
    char32_t code;
    std::uint8_t size;
    bool valid;
};

// Strict UTF-8: overlong forms, surrogates and codes past U+10FFFF are invalid, and an
// invalid sequence is one byte long so that scanning resumes at the next byte.
Decoded decode_at(std::string_view text, std::size_t offset) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(offset);
    if (lead < 0x80) return {lead, 1, true};
    constexpr Decoded invalid{replacement_char, 1, false};
    // Sequence length, payload bits of the lead byte, and the smallest code of that length.
    std::uint8_t size = 0;
    char32_t code = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        size = 2;
        code = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        size = 3;
        code = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        size = 4;
        code = lead & 0x07;
        smallest = 0x10000;
    } else {
        return invalid;
    }
    if (text.size() - offset < size) return invalid;
    for (std::size_t i = 1; i < size; ++i) {
        const unsigned char next = byte(offset + i);
        if ((next & 0xC0) != 0x80) return invalid;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return invalid;
    return {code, size, true};
}

void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string utf8_of(char32_t code) {
    std::string out;
    append_utf8(out, code);
    return out;
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

bool is_word_start(char32_t c) { return c == '_' || c == '$' || (c != no_char && val::unicode::is_alphabetic(c)); }

bool is_word_char(char32_t c) { return is_word_start(c) || c == '-' || (c != no_char && val::unicode::is_numeric(c)); }

std::optional<TokenTag> single_char_tag(char32_t c) {
    switch (c) {
        case '(': return TokenTag::LeftParen;
        case ')': return TokenTag::RightParen;
        case '{': return TokenTag::LeftBrace;
        case '}': return TokenTag::RightBrace;
        case '[': return TokenTag::LeftBracket;
        case ']': return TokenTag::RightBracket;
        case ',': return TokenTag::Comma;
        case '<': return TokenTag::AngleBracketOpen;
        case '>': return TokenTag::AngleBracketClose;
        case '!': return TokenTag::Not;
        default: return std::nullopt;
    }
}

// The translation of a one-character escape such as \n, if `c` names one.
std::optional<char> simple_escape(char32_t c) {
    switch (c) {
        case '"': return '"';
        case '\'': return '\'';
        case '/': return '/';
        case '\\': return '\\';
        case '`': return '`';
        case '0': return '\0';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'v': return '\v';
        default: return std::nullopt;
    }
}

std::uint32_t saturated_u32(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::string LexErrorKind::message() const {
    switch (tag_) {
        case Tag::InvalidCharacter: return "Invalid character '" + text_ + "'";
        case Tag::UnterminatedString: return "Unterminated string";
        case Tag::InvalidNumber: return "Invalid number '" + text_ + "'";
        case Tag::InvalidIdentifier: return "Invalid identifier '" + text_ + "'";
        case Tag::UnexpectedEndOfInput: return "Unexpected end of input";
        case Tag::InvalidOperator: return "Invalid operator '" + text_ + "': " + hint_;
    }
    return {};
}

Lexer::Lexer(std::string_view source, std::optional<std::filesystem::path> file)
    : source_(source), file_(std::move(file)) {}

std::vector<Token> Lexer::tokenize() {
    // Dense source has about one token per four bytes; capacity that is never written
    // costs no pages, so erring high is cheap.
    tokens_.reserve(source_.size() / 4 + 16);
    while (true) {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\r')) advance();
        if (at_end()) break;
        scan_token();
    }
    push(TokenTag::Eof, mark());
    return std::move(tokens_);
}

char32_t Lexer::peek(std::size_t ahead) const {
    std::size_t offset = byte_offset_;
    for (; ahead > 0 && offset < source_.size(); --ahead) offset += decode_at(source_, offset).size;
    return offset < source_.size() ? decode_at(source_, offset).code : no_char;
}

void Lexer::advance() {
    if (at_end()) return;
    const Decoded c = decode_at(source_, byte_offset_);
    byte_offset_ += c.size;
    ++position_;
    if (c.code == '\n') {
        ++line_;
        column_ = 1;
    } else {
        ++column_;
    }
}

bool Lexer::advance_if(char32_t expected) {
    if (peek() != expected) return false;
    advance();
    return true;
}

void Lexer::advance_into(std::string& text) {
    if (at_end()) return;
    const Decoded c = decode_at(source_, byte_offset_);
    if (c.valid) {
        text.append(source_.substr(byte_offset_, c.size));
    } else {
        text.append(replacement_utf8);
    }
    advance();
}

void Lexer::push(TokenKind kind, const Start& start) {
    tokens_.push_back(Token{
        .kind = std::move(kind),
        .position = start.position,
        .length = position_ - start.position,
        .byte_offset = start.byte_offset,
        .byte_length = byte_offset_ - start.byte_offset,
        .line = saturated_u32(start.line),
        .column = saturated_u32(start.column),
    });
}

constexpr std::size_t kMaxRecordedErrors = 1000;

LexError Lexer::error_here(LexErrorKind kind) const {
    return LexError{.file = file_, .kind = std::move(kind), .line = line_, .column = column_, .position = position_};
}

// Callers report the first error; past a bound, hostile input (megabytes of
// "#") would only cost memory, so errors past the bound are dropped.
void Lexer::fail(LexErrorKind kind) {
    if (errors_.size() < kMaxRecordedErrors) errors_.push_back(error_here(std::move(kind)));
    advance();
}

void Lexer::scan_token() {
    const Start start = mark();
    const char32_t c = peek();
    if (c == '\n') {
        advance();
        return push(TokenTag::Newline, start);
    }
    if (const auto tag = single_char_tag(c)) {
        advance();
        return push(*tag, start);
    }
    switch (c) {
        case '.':
            advance();
            if (peek() == '.' && peek(1) == '.') {
                advance();
                advance();
                return push(TokenTag::DotDotDot, start);
            }
            return push(TokenTag::Dot, start);
        case ':': advance(); return push(advance_if(':') ? TokenTag::DoubleColon : TokenTag::Colon, start);
        case '|': advance(); return push(advance_if('>') ? TokenTag::PipeOp : TokenTag::Pipe, start);
        case '=':
            advance();
            if (advance_if('>')) return push(TokenTag::Arrow, start);
            return fail(LexErrorKind::invalid_character("="));
        case '?':
            advance();
            if (peek() == '?') return fail(LexErrorKind::invalid_operator("?\?", std::string(nullish_hint)));
            return push(TokenTag::QuestionMark, start);
        case '/':
            advance();
            if (advance_if('/')) return read_line_comment(start);
            if (advance_if('*')) return read_block_comment(start);
            return push(TokenTag::Slash, start);
        case '"':
        case '`': return read_literal(start);
        case '-':
            if (peek(1) == '>') {
                advance();
                advance();
                return push(TokenTag::Implements, start);
            }
            if (!is_ascii_digit(peek(1))) return fail(LexErrorKind::invalid_character("-"));
            break;
        default: break;
    }
    if (c == '-' || is_ascii_digit(c)) {
        auto number = read_number();
        if (!number) return fail(std::move(number.error()));
        return push(std::move(*number), start);
    }
    if (is_word_start(c)) return read_word(start);
    // '#' lands here too: there are no '#' comments.
    fail(LexErrorKind::invalid_character(utf8_of(c)));
}

void Lexer::read_word(const Start& start) {
    while (is_word_char(peek())) advance();
    // Word characters are all valid UTF-8, so the word is a slice of the source.
    const std::string_view word = source_.substr(start.byte_offset, byte_offset_ - start.byte_offset);
    if (word == "true" || word == "false") return push(TokenKind::boolean(word == "true"), start);
    if (word == "null") return push(TokenTag::Null, start);
    if (const auto keyword = Keyword::from_word(word)) return push(TokenKind::keyword(*keyword), start);
    push(TokenKind::with_text(TokenTag::Identifier, std::string(word)), start);
}

std::expected<TokenKind, LexErrorKind> Lexer::read_number() {
    const std::size_t begin = byte_offset_;
    advance_if('-');
    bool seen_point = false;
    while (true) {
        const char32_t c = peek();
        if (is_ascii_digit(c)) {
            advance();
        } else if (c == '.' && !seen_point) {
            seen_point = true;
            advance();
        } else {
            break;
        }
    }
    const std::string_view text = source_.substr(begin, byte_offset_ - begin);
    if (seen_point) {
        if (auto value = ::kiv::val::Dec::parse(text)) return TokenKind::decimal(std::move(*value));
        return std::unexpected(LexErrorKind::invalid_number(std::string(text)));
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::unexpected(LexErrorKind::invalid_number(std::string(text)));
    }
    return TokenKind::integer(value);
}

void Lexer::read_literal(const Start& start) {
    const char32_t closing = peek();
    const TokenTag tag = closing == '"' ? TokenTag::String : TokenTag::TemplateString;
    advance();
    std::string text;
    while (true) {
        if (at_end()) return fail(LexErrorKind::unterminated_string());
        const char32_t c = peek();
        if (c == closing) {
            advance();
            return push(TokenKind::with_text(tag, std::move(text)), start);
        }
        if (c == '\\') {
            advance();
            read_escape(text);
        } else {
            advance_into(text);
        }
    }
}

void Lexer::read_escape(std::string& text) {
    const char32_t c = peek();
    if (const auto translated = simple_escape(c)) {
        advance();
        text += *translated;
    } else if (c == 'u') {
        advance();
        read_hex_escape(text, 'u', 4);
    } else if (c == 'x') {
        advance();
        read_hex_escape(text, 'x', 2);
    } else {
        // Unknown escapes keep their backslash (so "\$" stays "\$"); at the end only it remains.
        text += '\\';
        advance_into(text);
    }
}

void Lexer::read_hex_escape(std::string& text, char letter, int digits) {
    const std::size_t begin = byte_offset_;
    char32_t code = 0;
    int read = 0;
    for (; read < digits && hex_value(peek()) >= 0; ++read) {
        code = code * 16 + static_cast<char32_t>(hex_value(peek()));
        advance();
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (read == digits && !surrogate) return append_utf8(text, code);
    // Incomplete or a surrogate: kept as written.
    text += '\\';
    text += letter;
    text.append(source_.substr(begin, byte_offset_ - begin));
}

void Lexer::read_line_comment(const Start& start) {
    std::string text;
    while (!at_end() && peek() != '\n') advance_into(text);
    push(TokenKind::with_text(TokenTag::LineComment, std::move(text)), start);
}

void Lexer::read_block_comment(const Start& start) {
    std::string text;
    while (!at_end()) {
        if (peek() == '*' && peek(1) == '/') {
            advance();
            advance();
            break;
        }
        advance_into(text);
    }
    // An unclosed block comment runs to the end without an error.
    push(TokenKind::with_text(TokenTag::BlockComment, std::move(text)), start);
}

TokenizedSource tokenize_source(std::string_view source, std::optional<std::filesystem::path> file) {
    Lexer lexer(source, std::move(file));
    auto tokens = lexer.tokenize();
    return {std::move(tokens), lexer.take_errors()};
}

}  // namespace kiv::lang::engine
