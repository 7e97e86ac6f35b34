#pragma once

// Calling the function argument of a collection native on the VM that called
// the native. A function travels as a name (Str), a lambda or a function
// reference (in a Box), a typed function map ({"$type": "::kiv::type/Fn",
// "$val": callable}) or a function alias map ({"$type":
// "::kiv::type/FunctionAlias", "$target": name}).

#include <expected>
#include <span>
#include <string>

#include "kiv/val/val.hpp"

namespace kiv::lang::vm {
class VM;
}  // namespace kiv::lang::vm

namespace kiv::lang::kiv::coll {

// The callee's value (a Result.Err value included), or an error text that
// the native puts behind a prefix of its own. The VM stays usable either way.
using CallOutcome = std::expected<::kiv::val::Val, std::string>;

CallOutcome call_with_args(::kiv::lang::vm::VM& machine, const ::kiv::val::Val& callable,
                           std::span<const ::kiv::val::Val> args);

inline CallOutcome call_with_arg(::kiv::lang::vm::VM& machine, const ::kiv::val::Val& callable,
                                 const ::kiv::val::Val& arg) {
    return call_with_args(machine, callable, std::span(&arg, 1));
}

}  // namespace kiv::lang::kiv::coll
