// The step: one instruction, dispatched on its kind through the instruction
// table's variant (a single jump), with the skipping of a false branch.

#include "kiv/lang/vm/vm_internal.hpp"

namespace kiv::lang::vm {

namespace op = bytecode::op;

VmStatus VM::execute_instruction(const bytecode::Instruction& instruction) {
    KIV_VM_TRACE("VM: Executing instruction at {}: {}", pc, instruction.to_string());
    if (skip_branch) {
        const auto* end = instruction.get_if<op::CondBranchEnd>();
        if (end == nullptr) {
            KIV_VM_TRACE("VM: Skipping instruction (waiting for CondBranchEnd id={})", *skip_branch);
            ++pc;
            return {};
        }
        if (end->branch_name == *skip_branch) {
            KIV_VM_TRACE("VM: Reached end of skipped branch (id={})", *skip_branch);
            skip_branch.reset();
            ++pc;
            return {};
        }
    }
    return instruction.visit([this](const auto& record) { return exec(record); });
}

// The kinds the compiler never emits: the step refuses them and pc stays.
#define KIV_VM_UNIMPLEMENTED(Name)                                         \
    VmStatus VM::exec(const op::Name& instruction) {                       \
        return fail("Unimplemented: " + bytecode::Instruction(instruction).to_string()); \
    }
KIV_VM_UNIMPLEMENTED(LoadNull)
KIV_VM_UNIMPLEMENTED(Sub)
KIV_VM_UNIMPLEMENTED(Mul)
KIV_VM_UNIMPLEMENTED(Div)
KIV_VM_UNIMPLEMENTED(Gt)
KIV_VM_UNIMPLEMENTED(Lt)
KIV_VM_UNIMPLEMENTED(CallLazy)
KIV_VM_UNIMPLEMENTED(TailCall)
KIV_VM_UNIMPLEMENTED(ReturnNull)
KIV_VM_UNIMPLEMENTED(TypeCheck)
KIV_VM_UNIMPLEMENTED(TypeCast)
KIV_VM_UNIMPLEMENTED(MakeMap)
KIV_VM_UNIMPLEMENTED(GetElement)
KIV_VM_UNIMPLEMENTED(SerialFlow)
KIV_VM_UNIMPLEMENTED(ParallelFlow)
KIV_VM_UNIMPLEMENTED(PipeFlow)
KIV_VM_UNIMPLEMENTED(CondFlow)
KIV_VM_UNIMPLEMENTED(ContextGet)
KIV_VM_UNIMPLEMENTED(ContextSet)
KIV_VM_UNIMPLEMENTED(TryBegin)
KIV_VM_UNIMPLEMENTED(TryEnd)
KIV_VM_UNIMPLEMENTED(Throw)
KIV_VM_UNIMPLEMENTED(Nop)
KIV_VM_UNIMPLEMENTED(Hint)
#undef KIV_VM_UNIMPLEMENTED

}  // namespace kiv::lang::vm
