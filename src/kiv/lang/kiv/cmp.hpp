#pragma once

// The natives of ::kiv::cmp and the order of values behind gt, lt, gte and
// lte. eq and ne use the language's equality instead, so the two can differ:
// Int 1 and Dec 1 are not eq, yet neither is greater.

#include <compare>
#include <vector>

#include "kiv/lang/kiv/registry.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::cmp {

// A total order of all values. Ints and Decs compare as numbers (NaN above
// every number). Other values of one kind compare by their contents: texts
// byte by byte, false before true, Bytes and Vecs element by element and
// Maps entry by entry in insertion order (a prefix first), boxes of one type
// by their own order. Values of different kinds are ordered by kind:
// Bool < Box < Byte < Bytes < numbers < Map < Null < Str < Vec.
std::strong_ordering value_order(const ::kiv::val::Val& left, const ::kiv::val::Val& right);

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::cmp
