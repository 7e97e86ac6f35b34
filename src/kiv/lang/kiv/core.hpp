#pragma once

// The natives of ::kiv::core: `do` runs a deferred computation (a lambda
// without parameters) and gives its value.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::core {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::core
