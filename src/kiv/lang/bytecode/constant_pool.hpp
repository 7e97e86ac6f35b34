#pragma once
// The constant list of a program. Each distinct constant is held once: a
// hash index over the exact representation finds an equal entry without
// scanning the list. Entries are only ever appended, so an index once
// handed out keeps naming the same constant.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "kiv/lang/bytecode/constant.hpp"
#include "kiv/lang/bytecode/instruction.hpp"

namespace kiv::lang::bytecode {

class ConstantPool {
public:
    // A fresh pool draws a new hash seed; copies keep their source's seed.
    ConstantPool();

    // The index of an equal entry, or of the constant appended.
    std::uint32_t add(Constant constant);
    // The index of an equal entry, if any.
    std::optional<std::uint32_t> find(const Constant& constant) const;
    // Adds a second program's constants in order; returns each one's index
    // here (a constant equal to an earlier one shares its index).
    std::vector<std::uint32_t> merge(std::vector<Constant> constants);

    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    const std::vector<Constant>& entries() const noexcept { return entries_; }
    // Checked access: nullptr for an index at or past the end.
    const Constant* get(std::uint32_t index) const noexcept {
        return index < entries_.size() ? &entries_[index] : nullptr;
    }
    auto begin() const noexcept { return entries_.begin(); }
    auto end() const noexcept { return entries_.end(); }

private:
    std::uint64_t hash_of(const Constant& constant) const;
    std::optional<std::uint32_t> find_hashed(std::uint64_t hash, const Constant& constant) const;

    std::vector<Constant> entries_;
    // Hash of a constant to the positions of the entries with that hash.
    std::unordered_multimap<std::uint64_t, std::uint32_t> index_;
    std::uint64_t key0_;
    std::uint64_t key1_;
};

// Rewrites every constant-index operand (names and loaded constants) of the
// instructions through `table` (a merge's result): an operand below the
// table's length becomes the table's entry, a larger one stays.
void remap_constant_indices(std::span<Instruction> instructions, std::span<const std::uint32_t> table);

}  // namespace kiv::lang::bytecode
