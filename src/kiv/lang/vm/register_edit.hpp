#pragma once
// Changing the list or map held by a register, for the member-access and
// collection instructions.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "kiv/lang/vm/vm.hpp"

namespace kiv::lang::vm {

// The longest list an instruction may make by padding or splicing: the
// program chooses the index or the spread lists, so growth is bounded.
inline constexpr std::size_t kMaxListLength = std::size_t{1} << 26;

// Lets `edit` change the value of register `reg` and keeps the result.
// The value is taken out of the register while `edit` runs, so a list or
// map that only the register holds is changed without a copy; a value
// shared with other holders is copied by its first change, as usual. On
// failure `edit` must leave the value as it was. Read every other operand
// before calling this: meanwhile the register holds Null.
template <class Edit>
VmStatus edit_register(VM& vm, std::uint32_t reg, Edit&& edit) {
    if (reg >= vm.registers.size()) return std::unexpected(VMError(InvalidRegister{reg}));
    Val value = std::exchange(vm.registers[reg], Val());
    VmStatus status = std::forward<Edit>(edit)(value);
    vm.registers[reg] = std::move(value);
    return status;
}

}  // namespace kiv::lang::vm
