#pragma once

// The natives of ::kiv::lambda: identity, and the banner of a test run.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::lambda {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::lambda
