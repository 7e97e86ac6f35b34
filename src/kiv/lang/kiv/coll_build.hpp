#pragma once

// The natives of ::kiv::coll that build a new collection from their
// arguments: concat, interleave, zipmap and merge combine; assoc and delete
// change one entry of a copy; slice, reverse, shuffle, distinct, flatten and
// interpose cut and reorder; range generates numbers. A Str is a sequence of
// characters.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::coll_build {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::coll_build
