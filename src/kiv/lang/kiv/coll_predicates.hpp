#pragma once

// The predicate natives of ::kiv::coll: filter keeps the elements whose
// predicate result is truthy; remove keeps those whose result fails the
// non-empty test; some and all tell whether the test holds for at least one
// element or for every element.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::coll_predicates {

// The non-empty test of remove, some and all: false and Null fail, and so
// do 0, the empty Str, the empty Vec and the empty Map; every other value
// (any Dec, Byte, Bytes or Box) holds.
bool holds(const ::kiv::val::Val& value) noexcept;

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::coll_predicates
