#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::lang::parser {

struct ParseError {
    std::string message;
    std::optional<std::string> file;
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    std::uint64_t position = 0;  // characters
    std::uint64_t length = 0;    // 1 at a token, 0 after the last token
    std::optional<std::string> source;

    // "Parse error at line L, column C: message", after "file:" when known.
    std::string to_string() const;
    // The "P001" report over `source`, or nothing when it cannot be drawn.
    std::optional<std::string> render(std::string_view source_text) const;
};

}  // namespace kiv::lang::parser
