#pragma once

// The natives of ::kiv::mime: the parts of a MIME type text, its top-level
// class, and translation between file extensions and MIME types.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::mime {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::mime
