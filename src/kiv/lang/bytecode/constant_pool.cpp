#include "kiv/lang/bytecode/constant_pool.hpp"

#include "kiv/val/hasher.hpp"

namespace kiv::lang::bytecode {

ConstantPool::ConstantPool() { std::tie(key0_, key1_) = ::kiv::val::next_map_seed(); }

std::uint64_t ConstantPool::hash_of(const Constant& constant) const {
    ::kiv::val::KeyedHasher keyed(key0_, key1_);
    ::kiv::val::HasherRef hasher(keyed);
    constant.hash(hasher);
    return keyed.finish();
}

std::optional<std::uint32_t> ConstantPool::find_hashed(std::uint64_t hash, const Constant& constant) const {
    auto [first, last] = index_.equal_range(hash);
    for (auto it = first; it != last; ++it)
        if (entries_[it->second] == constant) return it->second;
    return std::nullopt;
}

std::optional<std::uint32_t> ConstantPool::find(const Constant& constant) const {
    return find_hashed(hash_of(constant), constant);
}

std::uint32_t ConstantPool::add(Constant constant) {
    const std::uint64_t hash = hash_of(constant);
    if (auto existing = find_hashed(hash, constant)) return *existing;
    // Four billion constants cannot come from any source that fits in memory.
    const auto index = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back(std::move(constant));
    index_.emplace(hash, index);
    return index;
}

std::vector<std::uint32_t> ConstantPool::merge(std::vector<Constant> constants) {
    std::vector<std::uint32_t> table;
    table.reserve(constants.size());
    for (Constant& constant : constants) table.push_back(add(std::move(constant)));
    return table;
}

void remap_constant_indices(std::span<Instruction> instructions, std::span<const std::uint32_t> table) {
    for (Instruction& instruction : instructions) {
        instruction.for_each_operand_mut([&](const OperandInfo& operand, auto& value) {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::uint32_t>) {
                if (is_constant_index(operand.type) && value < table.size()) value = table[value];
            }
        });
    }
}

}  // namespace kiv::lang::bytecode
