#pragma once

// The natives of ::kiv::math: arithmetic over Int and Dec. Two Ints stay
// Ints (add, sub and mul wrap around); an Int meeting a Dec becomes the Dec
// of the same value. Division and modulo by zero, and Int results that do
// not fit 64 bits, are Result.Err values rather than failures.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::math {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::math
