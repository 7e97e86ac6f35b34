// Writing JSON text, compact or pretty.

#include <array>
#include <cassert>
#include <charconv>
#include <limits>
#include <utility>

#include "kiv/json/json.hpp"

namespace kiv::json {

namespace {

// For each byte, the character after the reverse solidus of its escape
// ('u' for \u00xx), or 0 when the byte is written unchanged.
constexpr std::array<char, 256> escapes = [] {
    std::array<char, 256> table{};
    for (int byte = 0; byte < 0x20; ++byte) table[byte] = 'u';
    table['"'] = '"';
    table['\\'] = '\\';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    return table;
}();

constexpr std::string_view hex_digits = "0123456789abcdef";

}  // namespace

Writer::Writer(Layout layout) : layout_(layout) {}

void Writer::begin_object() { open('{', true); }
void Writer::end_object() { close('}', true); }
void Writer::begin_array() { open('[', false); }
void Writer::end_array() { close(']', false); }

void Writer::key(std::string_view name) {
    assert(!levels_.empty() && levels_.back().is_object && !after_key_);
    begin_item();
    quoted(name);
    out_ += layout_ == Layout::Pretty ? ": " : ":";
    after_key_ = true;
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void Writer::number(std::string_view literal) {
    before_value();
    out_ += literal;
}

void Writer::number(std::int64_t value) {
    char digits[std::numeric_limits<std::int64_t>::digits10 + 2];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    number(std::string_view(digits, result.ptr));
}

void Writer::string(std::string_view text) {
    before_value();
    quoted(text);
}

void Writer::value(const Value& value) {
    switch (value.type()) {
    case Value::Type::Null: null(); break;
    case Value::Type::Bool: boolean(value.as_bool()); break;
    case Value::Type::Number: number(value.number_text()); break;
    case Value::Type::String: string(value.as_string()); break;
    case Value::Type::Array:
        begin_array();
        for (const Value& element : value.as_array()) this->value(element);
        end_array();
        break;
    case Value::Type::Object:
        begin_object();
        for (const Member& member : value.as_object()) {
            key(member.key);
            this->value(member.value);
        }
        end_object();
        break;
    }
}

const std::string& Writer::text() const noexcept { return out_; }

std::string Writer::take() noexcept {
    levels_.clear();
    after_key_ = false;
    return std::exchange(out_, std::string());
}

void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    assert(levels_.empty() || !levels_.back().is_object);
    begin_item();
}

// The comma and line break that precede an element or a member.
void Writer::begin_item() {
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (level.has_items) out_ += ',';
    level.has_items = true;
    if (layout_ == Layout::Pretty) new_line(levels_.size());
}

void Writer::open(char bracket, bool is_object) {
    before_value();
    out_ += bracket;
    levels_.push_back(Level{is_object, false});
}

// An empty container closes on the line it opened.
void Writer::close(char bracket, [[maybe_unused]] bool is_object) {
    assert(!levels_.empty() && levels_.back().is_object == is_object && !after_key_);
    const bool had_items = levels_.back().has_items;
    levels_.pop_back();
    if (had_items && layout_ == Layout::Pretty) new_line(levels_.size());
    out_ += bracket;
}

void Writer::new_line(std::size_t depth) {
    out_ += '\n';
    out_.append(2 * depth, ' ');
}

// Bytes that need no escape are copied in runs.
void Writer::quoted(std::string_view text) {
    out_ += '"';
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const char escape = escapes[byte];
        if (escape == 0) continue;
        out_.append(text.substr(run_start, i - run_start));
        out_ += '\\';
        out_ += escape;
        if (escape == 'u') {
            out_ += "00";
            out_ += hex_digits[byte >> 4];
            out_ += hex_digits[byte & 0xF];
        }
        run_start = i + 1;
    }
    out_.append(text.substr(run_start));
    out_ += '"';
}

std::string write(const Value& value) {
    Writer writer(Layout::Compact);
    writer.value(value);
    return writer.take();
}

std::string write_pretty(const Value& value) {
    Writer writer(Layout::Pretty);
    writer.value(value);
    return writer.take();
}

}  // namespace kiv::json
