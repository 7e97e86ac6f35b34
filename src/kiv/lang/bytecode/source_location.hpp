#pragma once
// Where a construct came from: file, line and column as the parser reports
// them, and its position and length in characters.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace kiv::lang::bytecode {

struct SourceLocation {
    std::optional<std::string> file{};
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::uint64_t position = 0;
    std::uint64_t length = 0;

    friend auto operator<=>(const SourceLocation&, const SourceLocation&) = default;
};

// SourceLocation { file: Some("a.kiv"), line: 1, column: 2, position: 0, length: 3 }
void fmt_debug(std::string& out, const SourceLocation& location);

}  // namespace kiv::lang::bytecode
