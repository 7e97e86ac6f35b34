#pragma once

// Reading and writing JSON text.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/json/parse_error.hpp"
#include "kiv/json/value.hpp"

namespace kiv::json {

// Reads one JSON document; whitespace may surround it, nothing else may.
// Strings must be valid UTF-8 and \u escapes must not leave a surrogate
// unpaired. A key given twice keeps its first position and its last value.
std::expected<Value, ParseError> parse(std::string_view text, ParseOptions options = {});

// No whitespace at all.
std::string write(const Value& value);
// Two-space indentation, one member or element per line, "key": value.
std::string write_pretty(const Value& value);

enum class Layout { Compact, Pretty };

// Writes JSON text event by event, without building a tree. Keys are written
// as given, so an object may get two members with the same name. The caller
// keeps the events well formed: a key before each value inside an object,
// none inside an array, and every container closed.
class Writer {
public:
    explicit Writer(Layout layout = Layout::Compact);

    void begin_object();
    void key(std::string_view name);
    void end_object();
    void begin_array();
    void end_array();

    void null();
    void boolean(bool value);
    // `literal` must be a JSON number literal; it is written unchanged.
    void number(std::string_view literal);
    void number(std::int64_t value);
    void string(std::string_view text);
    void value(const Value& value);

    const std::string& text() const noexcept;
    std::string take() noexcept;

private:
    struct Level {
        bool is_object;
        bool has_items;
    };

    void before_value();
    void begin_item();
    void open(char bracket, bool is_object);
    void close(char bracket, bool is_object);
    void new_line(std::size_t depth);
    void quoted(std::string_view text);

    Layout layout_;
    std::string out_;
    std::vector<Level> levels_;
    bool after_key_ = false;
};

}  // namespace kiv::json
