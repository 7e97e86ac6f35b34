#pragma once

// The mapping natives of ::kiv::coll: map, map-indexed and mapcat apply a
// function to every element of a collection and gather what it returns into
// a new Vec.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::coll_mapping {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::coll_mapping
