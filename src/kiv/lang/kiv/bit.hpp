#pragma once
// The natives of ::kiv::bit: shifts and bitwise operations on Int (64-bit
// two's complement) and Byte values. The result kind follows the first
// operand.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::bit {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::bit
