#pragma once

// The natives of ::kiv::uuid: new version 4 and 7 identifiers as typed
// values {"$type": "::kiv::uuid/Uuid", "$val": text}, the nil identifier, and
// recognising identifiers. (The C++ namespace is not `uuid`, so that it
// cannot hide ::kiv::uuid from code in kiv::lang::kiv.)

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::uuid_natives {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::uuid_natives
