#pragma once
// The natives of ::kiv::hmac: HMAC tags over SHA-1, SHA-256 and SHA-512, and
// their verification against an expected tag in constant time.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::hmac {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::hmac
