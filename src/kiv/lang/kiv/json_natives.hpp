#pragma once

// The natives of ::kiv::json: any value to compact JSON text and JSON text
// back to a value. Outside text is read as plain data: tagged objects stay
// maps and nothing is revived into a function.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::json_natives {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::json_natives
