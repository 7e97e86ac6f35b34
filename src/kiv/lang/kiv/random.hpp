#pragma once

// The natives of ::kiv::random: cryptographically strong random bytes and
// text, and a comparison of secrets whose time does not depend on where
// they differ.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::random {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::random
