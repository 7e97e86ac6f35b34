#pragma once
// Calls of regular natives through the process-wide registry, and a compact
// text of their outcome for tables of cases.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kiv/lang/kiv/registry.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::test {

using ::kiv::val::Dec;
using ::kiv::val::Val;

// A regular native needs no machine.
inline KivlibResult call_native(std::string_view name, const std::vector<Val>& args) {
    const auto* function = kivlib_registry().get(name);
    if (function == nullptr) return std::unexpected("no native " + std::string(name));
    const auto* regular = std::get_if<KivlibFunction::Regular>(&function->body());
    if (regular == nullptr) return std::unexpected(std::string(name) + " is not a regular native");
    return regular->call(args);
}

// Either kind, called by the given machine.
inline KivlibResult call_native(std::string_view name, ::kiv::lang::vm::VM& machine, const std::vector<Val>& args) {
    const auto* function = kivlib_registry().get(name);
    if (function == nullptr) return std::unexpected("no native " + std::string(name));
    return function->call(machine, args);
}

// The value's debug form (which shows a Dec's scale: Dec(2.50)), or
// "error: " and the native's message.
inline std::string outcome(const KivlibResult& result) {
    return result ? result->debug_string() : "error: " + result.error();
}

inline Val dec(std::string_view text) {
    const auto parsed = Dec::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return Val::dec(parsed.value_or(Dec::nan()));
}

inline Val int_(std::int64_t value) { return Val::integer(value); }

// The debug form of an Int, for expected outcomes.
inline std::string i(std::int64_t value) { return Val::integer(value).debug_string(); }

inline Val ints(std::initializer_list<std::int64_t> values) {
    ::kiv::val::ValVec items;
    for (const auto value : values) items.push_back(Val::integer(value));
    return Val::vec(std::move(items));
}

inline Val texts(std::initializer_list<std::string_view> values) {
    ::kiv::val::ValVec items;
    for (const auto value : values) items.push_back(Val::str(value));
    return Val::vec(std::move(items));
}

inline std::string err_result(std::string_view message) { return Val::result_err(Val::str(message)).debug_string(); }

}  // namespace kiv::lang::kiv::test
