#pragma once

// ::kiv::coll/partition: with an Int size, a collection cut into pieces of
// that many elements (the last holds the rest); with any other second
// argument, a predicate that splits a Vec or Map in two, [kept, rejected],
// by the non-empty test of its answers.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::coll_partition {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::coll_partition
