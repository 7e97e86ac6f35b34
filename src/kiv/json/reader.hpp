#pragma once

// Reading JSON text as a stream of events, so that a caller can build its
// own representation without an intermediate document tree. json::parse is
// this reader with a handler that builds a Value.
//
// The reader is iterative: open arrays and objects are counted on an
// explicit stack bounded by ParseOptions::max_depth, so deep input cannot
// exhaust the machine stack. Number literals are checked against the
// grammar and handed over as text, whatever their magnitude.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/json/parse_error.hpp"

namespace kiv::json {

// Receives one document in text order. Inside an object every value follows
// its key(). Views are valid only during the call. After a fault the reader
// stops calling and reports it, so a handler may be left mid-document.
template <class H>
concept ReadHandler = requires(H& handler, std::string_view text, bool flag) {
    handler.null();
    handler.boolean(flag);
    handler.number(text);  // a literal of the JSON number grammar
    handler.string(text);  // decoded, valid UTF-8
    handler.begin_array();
    handler.end_array();
    handler.begin_object();
    handler.key(text);  // decoded; a key may repeat within an object
    handler.end_object();
};

namespace detail {

// The token half of the reader, shared by every handler. Each read_* starts
// at the current position and moves past the token; on a fault it records
// the error and returns false.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }
    bool at(char wanted) const { return pos_ < text_.size() && text_[pos_] == wanted; }
    char current() const { return text_[pos_]; }
    std::size_t pos() const { return pos_; }
    void advance() { ++pos_; }
    void skip_whitespace() {
        while (pos_ < text_.size() && is_whitespace(text_[pos_])) ++pos_;
    }

    // At the opening quote. `out` views the text itself when the string has
    // no escapes, else a buffer that the next read_string overwrites.
    bool read_string(std::string_view& out);
    bool read_number(std::string_view& out);
    bool read_literal(std::string_view word);
    // Only whitespace may follow the document.
    bool finish();

    bool fail(std::string_view fault, std::size_t at);
    // `fault`, or the end-of-input fault when the text ran out at `at`.
    bool fail_or_eof(std::string_view fault, std::string_view eof_fault, std::size_t at) {
        return fail(at >= text_.size() ? eof_fault : fault, at);
    }
    ParseError take_error() { return std::move(*error_); }

private:
    static bool is_whitespace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    bool read_escape();
    bool read_unicode_escape();
    bool read_hex_unit(std::size_t at, char32_t& unit);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string buffer_;
    std::optional<ParseError> error_;
};

// The grammar half: containers, members and the order of events.
template <ReadHandler Handler>
class EventReader {
public:
    EventReader(std::string_view text, Handler& handler, ParseOptions options)
        : scan_(text), handler_(handler), options_(options) {}

    std::expected<void, ParseError> run() {
        scan_.skip_whitespace();
        for (;;) {
            Step step = read_value();
            if (step == Step::Failed) return std::unexpected(scan_.take_error());
            if (step == Step::Opened) continue;
            // A value is complete: close the containers that end right after it.
            for (;;) {
                if (open_objects_.empty()) {
                    if (!scan_.finish()) return std::unexpected(scan_.take_error());
                    return {};
                }
                scan_.skip_whitespace();
                step = after_item(open_objects_.back());
                if (step == Step::Failed) return std::unexpected(scan_.take_error());
                if (step == Step::Next) break;
                close();
            }
        }
    }

private:
    enum class Step { Failed, Opened, Complete, Closed, Next };

    Step read_value() {
        if (scan_.at_end()) {
            scan_.fail("EOF while parsing a value", scan_.pos());
            return Step::Failed;
        }
        bool ok = true;
        switch (const char c = scan_.current()) {
            case '[':
            case '{': {
                const bool is_object = c == '{';
                if (!open(is_object)) return Step::Failed;
                scan_.skip_whitespace();
                if (scan_.at(is_object ? '}' : ']')) {
                    scan_.advance();
                    close();
                    return Step::Complete;
                }
                if (is_object && !read_key()) return Step::Failed;
                return Step::Opened;
            }
            case '"': {
                std::string_view text;
                ok = scan_.read_string(text);
                if (ok) handler_.string(text);
                break;
            }
            case 't':
                ok = scan_.read_literal("true");
                if (ok) handler_.boolean(true);
                break;
            case 'f':
                ok = scan_.read_literal("false");
                if (ok) handler_.boolean(false);
                break;
            case 'n':
                ok = scan_.read_literal("null");
                if (ok) handler_.null();
                break;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    std::string_view literal;
                    ok = scan_.read_number(literal);
                    if (ok) handler_.number(literal);
                } else {
                    ok = scan_.fail("expected value", scan_.pos());
                }
        }
        return ok ? Step::Complete : Step::Failed;
    }

    // After an element or member: a comma (then the next key, for objects)
    // or the closing bracket.
    Step after_item(bool is_object) {
        const char closing = is_object ? '}' : ']';
        if (scan_.at(closing)) {
            scan_.advance();
            return Step::Closed;
        }
        if (!scan_.at(',')) {
            scan_.fail_or_eof(is_object ? "expected `,` or `}`" : "expected `,` or `]`",
                              is_object ? "EOF while parsing an object" : "EOF while parsing an array", scan_.pos());
            return Step::Failed;
        }
        scan_.advance();
        scan_.skip_whitespace();
        if (scan_.at(closing)) {
            scan_.fail("trailing comma", scan_.pos());
            return Step::Failed;
        }
        if (is_object && !read_key()) return Step::Failed;
        return Step::Next;
    }

    // A key, the colon and the whitespace before the member's value.
    bool read_key() {
        if (!scan_.at('"'))
            return scan_.fail_or_eof("key must be a string", "EOF while parsing an object", scan_.pos());
        std::string_view key;
        if (!scan_.read_string(key)) return false;
        handler_.key(key);
        scan_.skip_whitespace();
        if (!scan_.at(':')) return scan_.fail_or_eof("expected `:`", "EOF while parsing an object", scan_.pos());
        scan_.advance();
        scan_.skip_whitespace();
        return true;
    }

    bool open(bool is_object) {
        if (open_objects_.size() >= options_.max_depth) return scan_.fail("recursion limit exceeded", scan_.pos());
        open_objects_.push_back(is_object);
        scan_.advance();
        if (is_object) {
            handler_.begin_object();
        } else {
            handler_.begin_array();
        }
        return true;
    }

    void close() {
        const bool is_object = open_objects_.back();
        open_objects_.pop_back();
        if (is_object) {
            handler_.end_object();
        } else {
            handler_.end_array();
        }
    }

    Scanner scan_;
    Handler& handler_;
    ParseOptions options_;
    std::vector<bool> open_objects_;  // one per open container
};

}  // namespace detail

// Reads one JSON document into `handler`, under the rules of json::parse.
template <ReadHandler Handler>
std::expected<void, ParseError> read_events(std::string_view text, Handler& handler, ParseOptions options = {}) {
    return detail::EventReader<Handler>(text, handler, options).run();
}

}  // namespace kiv::json
