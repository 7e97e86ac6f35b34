#pragma once

// The natives of ::kiv::lang: a program looks at its own namespaces and
// functions, turns a name into a function value, and calls a function
// chosen at run time under its own nesting limit.

#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::lang {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::lang
