#pragma once

// The argument-count message natives share.

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::lang::kiv {

// "<name> expects 2 arguments, got 1" ("argument" when one is expected).
inline std::string arity_message(std::string_view name, std::size_t expected, std::size_t given) {
    std::string message(name);
    message += " expects ";
    message += std::to_string(expected);
    message += expected == 1 ? " argument" : " arguments";
    message += ", got ";
    message += std::to_string(given);
    return message;
}

}  // namespace kiv::lang::kiv
