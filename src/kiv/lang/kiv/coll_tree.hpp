#pragma once

// The tree-walking natives of ::kiv::coll: they rebuild a nested value (Vec
// and Map nodes, every other value a leaf; map keys are never visited)
// calling back into the VM at each node. walk and postwalk apply a function
// after a node's children, prewalk before descending into what it returned,
// postwalk-replace tries a table of (predicate, replacement) pairs on every
// rebuilt node, bottom-up. The callable or table comes first, the value
// second. A failing call ends the native with the call's own error text.

#include <cstddef>
#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::coll_tree {

// Values nested deeper than this many Vec and Map levels are refused rather
// than risking the stack.
inline constexpr std::size_t max_depth = 1000;

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::coll_tree
