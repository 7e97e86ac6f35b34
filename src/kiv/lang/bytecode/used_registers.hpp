#pragma once
// The registers a list of instructions writes.

#include <cstdint>
#include <span>
#include <vector>

#include "kiv/lang/bytecode/instruction.hpp"

namespace kiv::lang::bytecode {

// The `dest` register of every instruction whose kind writes one (the
// instruction table's `writes_dest`), ascending, each once. Stored as a
// compiled lambda's `used_registers`.
std::vector<std::uint32_t> collect_index_set(std::span<const Instruction> instructions);

}  // namespace kiv::lang::bytecode
