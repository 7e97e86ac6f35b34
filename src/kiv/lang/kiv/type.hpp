#pragma once

// The natives of ::kiv::type: constructors of the value kinds and typed
// values, kind predicates and result helpers, and the conversions they share.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/lang/kiv/registry.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::type {

std::vector<NativeImplementation> natives();

// The built-in conversions of the Int and Dec constructors (no type dispatch).
std::expected<::kiv::val::Val, std::string> convert_to_int(const ::kiv::val::Val& value);
std::expected<::kiv::val::Val, std::string> convert_to_dec(const ::kiv::val::Val& value);

// {"$type": type_path, "$val": the one argument}.
std::expected<::kiv::val::Val, std::string> make_typed(std::string_view type_path, KivlibArgs args);

// The value with every type wrapper removed, in depth.
::kiv::val::Val untype_value(const ::kiv::val::Val& value);

// Text of one Vec element or Map value inside a Str conversion.
std::string element_text(const ::kiv::val::Val& value);
// "{key: value, ...}" without the "$" keys.
std::string map_entries_text(const ::kiv::val::ValMap& entries);

// Split into two files; each gathers its own natives.
std::vector<NativeImplementation> constructor_natives();
std::vector<NativeImplementation> predicate_natives();

}  // namespace kiv::lang::kiv::type
