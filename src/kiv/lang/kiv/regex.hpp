#pragma once

// The natives of ::kiv::regex: test, search, capture, replace and split text
// with a pattern, and escape text for use inside one. Positions are byte
// offsets into the text's UTF-8 form.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::regex {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::regex
