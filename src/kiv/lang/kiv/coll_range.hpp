#pragma once

// ::kiv::coll/range: a list of numbers from a start (0 unless given) up to
// an end, by a step (1 unless given). Three Ints give Ints; any Dec makes
// the whole range floating point, handed out as Decs.

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::coll_range {

// The most elements a range may hold; a longer one is an error rather than
// an attempt to fill the memory.
inline constexpr std::size_t max_elements = 100'000'000;

KivlibResult range(KivlibArgs args);

}  // namespace kiv::lang::kiv::coll_range
