// Jumps, returns, unwrapping typed values, and the error capture that turns
// a failing call into a Result.Err value.
//
// Jump targets are absolute indexes into the list being run. Only runners
// that continue at pc follow them; a target past the end (a negative
// offset widens to a huge pc) ends such a run.

#include <limits>

#include "kiv/lang/vm/vm_internal.hpp"

namespace kiv::lang::vm {

namespace op = bytecode::op;

namespace {

std::uint64_t jump_target(std::int32_t offset) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(offset)); }

// Beyond every instruction list: a runner that continues at pc stops.
constexpr std::uint64_t kPastEveryList = std::numeric_limits<std::uint64_t>::max();

VmStatus conditional_jump(VM& vm, std::uint32_t condition, std::int32_t offset, bool jump_when) {
    auto value = vm.read_register(condition);
    if (!value) return std::unexpected(std::move(value.error()));
    vm.pc = value->is_truthy() == jump_when ? jump_target(offset) : vm.pc + 1;
    return {};
}

}  // namespace

VmStatus VM::exec(const op::Jump& instruction) {
    pc = jump_target(instruction.offset);
    return {};
}

VmStatus VM::exec(const op::JumpIf& instruction) {
    return conditional_jump(*this, instruction.condition, instruction.offset, true);
}

VmStatus VM::exec(const op::JumpIfNot& instruction) {
    return conditional_jump(*this, instruction.condition, instruction.offset, false);
}

VmStatus VM::exec(const op::Return& instruction) {
    auto value = read_register(instruction.value);
    if (!value) return std::unexpected(std::move(value.error()));
    KIV_VM_TRACE("VM: Return instruction - returning value: {}", debug(*value));
    if (auto set = set_register(0, std::move(*value)); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::ExtractInnerVal& instruction) {
    auto value = read_register(instruction.src);
    if (!value) return std::unexpected(std::move(value.error()));
    Val inner = value->is_typed_map() ? *value->get(val::kValKey) : std::move(*value);
    if (auto set = set_register(instruction.dest, std::move(inner)); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::ReturnIfErr& instruction) {
    auto value = read_register(instruction.src);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!value->is_result_err()) {
        ++pc;
        return {};
    }
    if (auto set = set_register(0, std::move(*value)); !set) return set;
    pc = kPastEveryList;
    return {};
}

VmStatus VM::exec(const op::BeginErrorCapture&) {
    error_capture = true;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::EndErrorCapture&) {
    error_capture = false;
    ++pc;
    return {};
}

// A captured call already left a result (its Result.Err); any other value
// is the expression's success.
VmStatus VM::exec(const op::WrapOk& instruction) {
    auto value = read_register(instruction.src);
    if (!value) return std::unexpected(std::move(value.error()));
    Val result =
        value->is_result_ok() || value->is_result_err() ? std::move(*value) : Val::result_ok(std::move(*value));
    if (auto set = set_register(instruction.dest, std::move(result)); !set) return set;
    ++pc;
    return {};
}

}  // namespace kiv::lang::vm
