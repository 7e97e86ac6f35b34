#pragma once

// The natives of ::kiv::coll that read one collection without changing it:
// element lookup (get, nth, first, last), the collection without its first
// or last element (rest, butlast), positions and elements as lists (keys,
// values), size and emptiness (count, length, is-empty), and the truth test
// ::kiv::bool/is-truthy. A Str is a sequence of characters, except for
// length, which counts its UTF-8 bytes. No negative index counts from the
// end.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::coll_access {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::coll_access
