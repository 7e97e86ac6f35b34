#include "kiv/lang/bytecode/used_registers.hpp"

#include <algorithm>

namespace kiv::lang::bytecode {

std::vector<std::uint32_t> collect_index_set(std::span<const Instruction> instructions) {
    std::vector<std::uint32_t> registers;
    for (const Instruction& instruction : instructions) {
        if (!instruction.info().writes_dest) continue;
        instruction.visit([&](const auto& record) {
            if constexpr (requires { record.dest; }) registers.push_back(record.dest);
        });
    }
    std::ranges::sort(registers);
    const auto duplicates = std::ranges::unique(registers);
    registers.erase(duplicates.begin(), duplicates.end());
    return registers;
}

}  // namespace kiv::lang::bytecode
