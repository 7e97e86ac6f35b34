#pragma once

// What reading JSON text is told and what it reports; kept apart from the
// reader so that value types can name them without pulling the reader in.

#include <cstddef>
#include <string>

namespace kiv::json {

struct ParseOptions {
    // Arrays and objects that may be open at once.
    std::size_t max_depth = 128;
};

struct ParseError {
    // The fault, its line and its column, e.g.
    // "trailing characters at line 1 column 4".
    std::string message;
    std::size_t line = 1;    // 1-based
    std::size_t column = 1;  // 1-based, counted in characters
    std::size_t offset = 0;  // bytes from the start of the text
};

}  // namespace kiv::json
