#pragma once
// The natives of ::kiv::bytes: single bytes, integers of 1 to 8 bytes in
// either byte order, byte lists and CRC-32 checksums.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::bytes {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::bytes
