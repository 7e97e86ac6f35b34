#pragma once

// The natives of ::kiv::str: trimming, prefix, suffix and part tests,
// joining, splitting, replacing, case mapping and padding of text. Every
// length and position counts bytes of UTF-8.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::str {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::str
