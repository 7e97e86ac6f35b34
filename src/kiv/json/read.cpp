// Reading JSON text: the token scanner behind read_events, and json::parse
// as the handler that builds a Value tree.

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "kiv/json/json.hpp"
#include "kiv/json/reader.hpp"

namespace kiv::json {

namespace {

struct NumberScan {
    std::size_t end;  // one past the literal, or where the grammar broke
    bool ok;
};

bool is_digit(std::string_view text, std::size_t pos) {
    return pos < text.size() && text[pos] >= '0' && text[pos] <= '9';
}

std::size_t skip_digits(std::string_view text, std::size_t pos) {
    while (is_digit(text, pos)) ++pos;
    return pos;
}

bool is_char(std::string_view text, std::size_t pos, char wanted) { return pos < text.size() && text[pos] == wanted; }

// number = [ "-" ] ( "0" / digit1-9 *digit ) [ "." 1*digit ] [ ( "e" / "E" ) [ "+" / "-" ] 1*digit ]
NumberScan scan_number(std::string_view text, std::size_t pos) {
    if (is_char(text, pos, '-')) ++pos;
    if (!is_digit(text, pos)) return {pos, false};
    pos = text[pos] == '0' ? pos + 1 : skip_digits(text, pos);
    if (is_char(text, pos, '.')) {
        if (!is_digit(text, ++pos)) return {pos, false};
        pos = skip_digits(text, pos);
    }
    if (is_char(text, pos, 'e') || is_char(text, pos, 'E')) {
        ++pos;
        if (is_char(text, pos, '+') || is_char(text, pos, '-')) ++pos;
        if (!is_digit(text, pos)) return {pos, false};
        pos = skip_digits(text, pos);
    }
    return {pos, true};
}

// Bytes a string may hold as they are: printable ASCII other than the quote
// and the reverse solidus. Everything else needs a closer look.
constexpr std::array<bool, 256> plain_string_bytes = [] {
    std::array<bool, 256> table{};
    for (int byte = 0x20; byte < 0x80; ++byte) table[byte] = byte != '"' && byte != '\\';
    return table;
}();

// Length of the well-formed UTF-8 sequence at `pos` (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - pos < length) return 0;
    const auto second = static_cast<unsigned char>(text[pos + 1]);
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        const auto continuation = static_cast<unsigned char>(text[pos + i]);
        if (continuation < 0x80 || continuation > 0xBF) return 0;
    }
    return length;
}

void append_utf8(std::string& out, char32_t code_point) {
    auto byte = [](char32_t bits) { return static_cast<char>(bits); };
    if (code_point < 0x80) {
        out += byte(code_point);
    } else if (code_point < 0x800) {
        out += byte(0xC0 | (code_point >> 6));
        out += byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += byte(0xE0 | (code_point >> 12));
        out += byte(0x80 | ((code_point >> 6) & 0x3F));
        out += byte(0x80 | (code_point & 0x3F));
    } else {
        out += byte(0xF0 | (code_point >> 18));
        out += byte(0x80 | ((code_point >> 12) & 0x3F));
        out += byte(0x80 | ((code_point >> 6) & 0x3F));
        out += byte(0x80 | (code_point & 0x3F));
    }
}

std::optional<unsigned> hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

namespace detail {

bool Scanner::read_literal(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (!is_char(text_, pos_ + i, word[i])) {
            return fail_or_eof("invalid literal", "EOF while parsing a value", pos_ + i);
        }
    }
    pos_ += word.size();
    return true;
}

bool Scanner::read_number(std::string_view& out) {
    const NumberScan scan = scan_number(text_, pos_);
    if (!scan.ok) return fail_or_eof("invalid number", "EOF while parsing a number", scan.end);
    out = text_.substr(pos_, scan.end - pos_);
    pos_ = scan.end;
    return true;
}

// Runs of plain bytes are taken in one piece; only escapes and non-ASCII
// bytes are looked at one by one. A string without escapes is not copied.
bool Scanner::read_string(std::string_view& out) {
    ++pos_;
    std::size_t run_start = pos_;
    bool escaped = false;
    for (;;) {
        while (!at_end() && plain_string_bytes[static_cast<unsigned char>(text_[pos_])]) ++pos_;
        if (at_end()) return fail("EOF while parsing a string", pos_);
        const auto byte = static_cast<unsigned char>(text_[pos_]);
        if (byte == '"') {
            const std::string_view run = text_.substr(run_start, pos_ - run_start);
            ++pos_;
            if (!escaped) {
                out = run;
                return true;
            }
            buffer_.append(run);
            out = buffer_;
            return true;
        }
        if (byte == '\\') {
            if (!escaped) buffer_.clear();
            escaped = true;
            buffer_.append(text_.substr(run_start, pos_ - run_start));
            if (!read_escape()) return false;
            run_start = pos_;
        } else if (byte < 0x20) {
            return fail("control character in string", pos_);
        } else {
            const std::size_t length = utf8_sequence_length(text_, pos_);
            if (length == 0) return fail("invalid UTF-8 in string", pos_);
            pos_ += length;
        }
    }
}

bool Scanner::read_escape() {
    if (pos_ + 1 >= text_.size()) return fail("EOF while parsing a string", text_.size());
    char decoded = 0;
    switch (text_[pos_ + 1]) {
    case '"': decoded = '"'; break;
    case '\\': decoded = '\\'; break;
    case '/': decoded = '/'; break;
    case 'b': decoded = '\b'; break;
    case 'f': decoded = '\f'; break;
    case 'n': decoded = '\n'; break;
    case 'r': decoded = '\r'; break;
    case 't': decoded = '\t'; break;
    case 'u': return read_unicode_escape();
    default: return fail("invalid escape", pos_ + 1);
    }
    buffer_ += decoded;
    pos_ += 2;
    return true;
}

// \uXXXX, or a surrogate pair \uD8xx\uDCxx for a character beyond U+FFFF.
bool Scanner::read_unicode_escape() {
    char32_t unit = 0;
    if (!read_hex_unit(pos_ + 2, unit)) return false;
    if (is_low_surrogate(unit)) return fail("lone surrogate in \\u escape", pos_);
    if (!is_high_surrogate(unit)) {
        append_utf8(buffer_, unit);
        pos_ += 6;
        return true;
    }
    const std::size_t second = pos_ + 6;
    if (!is_char(text_, second, '\\') || !is_char(text_, second + 1, 'u')) {
        return fail("lone surrogate in \\u escape", pos_);
    }
    char32_t low = 0;
    if (!read_hex_unit(second + 2, low)) return false;
    if (!is_low_surrogate(low)) return fail("lone surrogate in \\u escape", pos_);
    append_utf8(buffer_, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    pos_ = second + 6;
    return true;
}

bool Scanner::read_hex_unit(std::size_t at, char32_t& unit) {
    unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        if (i >= text_.size()) return fail("EOF while parsing a string", i);
        const std::optional<unsigned> digit = hex_digit_value(text_[i]);
        if (!digit) return fail("invalid \\u escape", i);
        unit = unit * 16 + *digit;
    }
    return true;
}

bool Scanner::finish() {
    skip_whitespace();
    return at_end() || fail("trailing characters", pos_);
}

bool Scanner::fail(std::string_view fault, std::size_t at) {
    const std::string_view before = text_.substr(0, at);
    const std::size_t last_break = before.rfind('\n');
    const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
    // Columns count characters: every byte but UTF-8 continuation bytes.
    const auto starts_character = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };

    ParseError error;
    error.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    error.column = 1 + static_cast<std::size_t>(
                           std::count_if(before.begin() + static_cast<std::ptrdiff_t>(line_start), before.end(), starts_character));
    error.offset = at;
    error.message = std::string(fault) + " at line " + std::to_string(error.line) + " column " + std::to_string(error.column);
    error_ = std::move(error);
    return false;
}

}  // namespace detail

namespace {

// Builds the document tree from the reader's events.
class TreeBuilder {
public:
    void null() { add(Value::null()); }
    void boolean(bool value) { add(Value::boolean(value)); }
    void number(std::string_view literal) { add(Value::number_from_text(std::string(literal))); }
    void string(std::string_view text) { add(Value::string(std::string(text))); }
    void begin_array() { frames_.push_back(Frame{false, {}, {}, {}}); }
    void begin_object() { frames_.push_back(Frame{true, {}, {}, {}}); }
    void key(std::string_view name) { frames_.back().key.assign(name); }
    void end_array() { add(close().array_value()); }
    void end_object() { add(close().object_value()); }

    Value take() { return std::move(root_); }

private:
    struct Frame {
        bool is_object;
        Array array;
        Object object;
        std::string key;  // of the member being read

        Value array_value() { return Value::array(std::move(array)); }
        Value object_value() { return Value::object(std::move(object)); }
    };

    Frame close() {
        Frame top = std::move(frames_.back());
        frames_.pop_back();
        return top;
    }

    void add(Value value) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return;
        }
        Frame& top = frames_.back();
        if (top.is_object) {
            top.object.set(std::move(top.key), std::move(value));
        } else {
            top.array.push_back(std::move(value));
        }
    }

    std::vector<Frame> frames_;
    Value root_;
};

}  // namespace

std::expected<Value, ParseError> parse(std::string_view text, ParseOptions options) {
    TreeBuilder builder;
    if (auto read = read_events(text, builder, options); !read) return std::unexpected(std::move(read.error()));
    return builder.take();
}

bool is_number_literal(std::string_view text) noexcept {
    const NumberScan scan = scan_number(text, 0);
    return scan.ok && scan.end == text.size();
}

}  // namespace kiv::json
