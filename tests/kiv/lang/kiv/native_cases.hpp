#pragma once
// Tables of native calls and their expected outcomes, and short builders of
// byte values for them.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/lang/kiv/native_call.hpp"

namespace kiv::lang::kiv::test {

struct NativeCase {
    std::string native;
    std::vector<Val> args;
    std::string expected;  // outcome(): a debug form or "error: <message>"
};

inline void expect_outcomes(const std::vector<NativeCase>& cases) {
    for (const auto& [native, args, expected] : cases) {
        std::string call = native + "(";
        for (const auto& arg : args) call += arg.debug_string() + " ";
        EXPECT_EQ(outcome(call_native(native, args)), expected) << call << ")";
    }
}

inline Val str(std::string_view text) { return Val::str(text); }

inline Val bytes_of(std::initializer_list<std::uint8_t> bytes) { return Val::bytes(::kiv::val::ByteVec(bytes)); }

inline Val bytes_of(std::string_view text) { return Val::bytes(::kiv::val::ByteVec(text.begin(), text.end())); }

// A Vec of Byte values.
inline Val byte_vec(std::initializer_list<std::uint8_t> bytes) {
    ::kiv::val::ValVec items;
    for (const std::uint8_t byte : bytes) items.push_back(Val::byte(byte));
    return Val::vec(std::move(items));
}

// The expected outcome of a Str result.
inline std::string text(std::string_view value) { return Val::str(value).debug_string(); }

inline std::string debug(const Val& value) { return value.debug_string(); }

inline std::string error(std::string_view message) { return "error: " + std::string(message); }

}  // namespace kiv::lang::kiv::test
