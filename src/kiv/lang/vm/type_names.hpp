#pragma once
// The three names of a value's type: for type dispatch, for matching a call
// against a typed signature, and as a full type path.

#include <string>

#include "kiv/val/val.hpp"

namespace kiv::lang::vm {

// "Int", ..., a typed map's short type name, "Map", "Box".
std::string value_type_name(const val::Val& value);
// As value_type_name, but a Box is "Any".
std::string signature_type_name(const val::Val& value);
// "::kiv::type/Int", ..., a typed map's "$type", "::kiv::type/Fn" for
// lambdas and function references, "::kiv::type/Namespace", "::kiv::iter/Iter".
std::string value_type_path(const val::Val& value);

}  // namespace kiv::lang::vm
