#pragma once

// The natives of ::kiv::map: the key or the value of a map's first entry.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::map {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::map
