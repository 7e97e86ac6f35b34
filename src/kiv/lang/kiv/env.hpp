#pragma once

// The natives of ::kiv::env.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::env {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::env
