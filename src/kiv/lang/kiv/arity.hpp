#pragma once

// The error texts natives share.

#include <cstddef>
#include <expected>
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

// A native's error with the given message.
inline std::unexpected<std::string> failure(std::string_view message) { return std::unexpected(std::string(message)); }

// A native's error prefixed with its name: "<name>: <message>".
inline std::unexpected<std::string> failure(std::string_view name, std::string_view message) {
    return std::unexpected(std::string(name) + ": " + std::string(message));
}

}  // namespace kiv::lang::kiv
