// Lambda invocation. A lambda runs on its caller's VM: one Lambda scope
// frame holds its captured values and parameters, it runs in the namespace
// that defined it, on the caller's register file, and everything it
// changed of the caller is put back on every way out. Its body loop carries
// out the common kinds itself and hands the others to the step.
//
// Capture: a lambda value without captured values takes them at each call
// from the caller's context; an inner lambda created in a running body
// takes them from the running lambda's context.

#include <algorithm>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/vm/call_records.hpp"
#include "kiv/lang/vm/vm_internal.hpp"

namespace kiv::lang::vm {

namespace op = bytecode::op;
using bytecode::ClosureEnv;
using bytecode::InstructionKind;
using bytecode::LambdaInfo;

namespace {

// An empty or all-Null environment counts as not yet captured.
bool holds_captured_values(const LambdaInfo& info) {
    return std::ranges::any_of(info.closure_env, [](const auto& entry) { return !entry.second.is_null(); });
}

enum class CaptureMoment { Call, InnerCreation };

// One name, first success wins: a visible variable, a core function, a
// compiled function. A name found nowhere stays out of the environment; the
// body's own lookup may still find it while it runs.
void capture_name(const VM& vm, const std::string& name, CaptureMoment moment, ClosureEnv& env) {
    const bool at_call = moment == CaptureMoment::Call;
    if (auto value = vm.lookup_variable(name)) {
        if (at_call) KIV_VM_TRACE("VM: Captured variable '{}' from lexical scope = {}", name, debug(*value));
        else KIV_VM_TRACE("VM: Captured '{}' at inner lambda creation time", name);
        env.insert_or_assign(name, std::move(*value));
        return;
    }
    if (auto core = vm.find_core_function(name)) {
        KIV_VM_TRACE("VM: Captured '{}' as core function reference '{}' at {}", name, *core,
                     at_call ? "lambda execution" : "inner lambda creation");
        env.insert_or_assign(name, make_function_ref_value(*core));
        return;
    }
    if (auto id = vm.find_function_overload(name, {}); id && *id < vm.program().functions.size()) {
        const std::string& qualified = vm.program().functions[*id].name;
        KIV_VM_TRACE("VM: Captured '{}' as function reference '{}' at {}", name, qualified,
                     at_call ? "lambda execution" : "inner lambda creation");
        env.insert_or_assign(name, make_function_ref_value(qualified));
        return;
    }
    if (at_call)
        KIV_VM_TRACE("VM: Variable '{}' not found in lexical scope or current namespace - will resolve during lambda "
                     "execution",
                     name);
}

ClosureEnv capture_environment(const VM& vm, const LambdaInfo& info, CaptureMoment moment) {
    ClosureEnv env;
    for (const std::string& name : info.capture_vars) capture_name(vm, name, moment, env);
    return env;
}

// The value LoadConst stores for a lambda constant inside a lambda body: a
// copy that captured from the running lambda's context; the constant itself
// is left as it is.
Val create_inner_lambda(const VM& vm, const LambdaInfo& constant) {
    auto inner = std::make_unique<LambdaInfo>(constant);
    inner->closure_env = capture_environment(vm, constant, CaptureMoment::InnerCreation);
    return Val::boxed(std::move(inner));
}

std::string arity_message(std::size_t expected, std::size_t given) {
    return fmt::format("Lambda expects {} argument{}, got {}", expected, expected == 1 ? "" : "s", given);
}

ScopeFrame lambda_frame(const LambdaInfo& info, const ClosureEnv& env, Args args) {
    ScopeFrame frame(ScopeFrame::Kind::Lambda);
    for (const auto& [name, value] : env) {
        KIV_VM_TRACE("VM: Binding captured variable '{}' to {}", name, debug(value));
        frame.variables.insert_or_assign(name, value);
    }
    // A parameter named like a captured variable hides it.
    for (std::size_t i = 0; i < info.parameters.size(); ++i) {
        KIV_VM_TRACE("VM: Binding lambda parameter '{}' to value", info.parameters[i]);
        frame.variables.insert_or_assign(info.parameters[i], i < args.size() ? args[i] : Val());
    }
    return frame;
}

// What one call changes of its caller, put back when it ends, whether the
// body succeeded or not: pc, the registers the body writes, the register
// file's length, the scope stack, the namespace, the skip state and the
// flows a failed body left open.
class LambdaCallScope {
public:
    LambdaCallScope(VM& vm, const LambdaInfo& info, ScopeFrame frame)
        : vm_(vm),
          entry_pc_(vm.pc),
          entry_register_count_(vm.registers.size()),
          entry_scope_depth_(vm.scope_stack.size()),
          entry_flow_depth_(vm.flow_stack.size()),
          entry_skip_branch_(vm.skip_branch),
          entry_namespace_(vm.current_namespace) {
        vm.scope_stack.push_back(std::move(frame));
        vm.current_namespace = info.defining_namespace;
        KIV_VM_TRACE("VM: Switched namespace from '{}' to '{}' for lambda execution", entry_namespace_,
                     vm.current_namespace);
        // The code's register count is not trusted beyond the machine's limit.
        const std::size_t wanted = std::min<std::size_t>(info.register_count, kMaxRegisters);
        if (vm.registers.size() < wanted) {
            vm.registers.resize(wanted);
            vm.peak_registers = std::max<std::uint64_t>(vm.peak_registers, wanted);
        }
        saved_registers_.reserve(info.used_registers.size());
        for (std::uint32_t reg : info.used_registers) {
            if (reg < vm.registers.size()) saved_registers_.emplace_back(reg, vm.registers[reg]);
        }
    }

    ~LambdaCallScope() {
        vm_.pc = entry_pc_;
        for (auto& [reg, value] : saved_registers_) {
            if (reg < vm_.registers.size()) vm_.registers[reg] = std::move(value);
        }
        if (vm_.registers.size() > entry_register_count_) vm_.registers.resize(entry_register_count_);
        if (vm_.scope_stack.size() > entry_scope_depth_) vm_.scope_stack.resize(entry_scope_depth_);
        if (vm_.flow_stack.size() > entry_flow_depth_) vm_.flow_stack.resize(entry_flow_depth_);
        vm_.skip_branch = entry_skip_branch_;
        vm_.current_namespace = std::move(entry_namespace_);
        KIV_VM_TRACE("VM: Restored namespace to '{}' after lambda execution", vm_.current_namespace);
    }

    LambdaCallScope(const LambdaCallScope&) = delete;
    LambdaCallScope& operator=(const LambdaCallScope&) = delete;

    std::uint64_t entry_pc() const noexcept { return entry_pc_; }

private:
    VM& vm_;
    std::uint64_t entry_pc_;
    std::size_t entry_register_count_;
    std::size_t entry_scope_depth_;
    std::size_t entry_flow_depth_;
    std::optional<std::uint32_t> entry_skip_branch_;
    std::string entry_namespace_;
    std::vector<std::pair<std::uint32_t, Val>> saved_registers_;
};

// The body loop: its own index over the lambda's code; jumps made by the
// step do not move it.
class LambdaBody {
public:
    LambdaBody(VM& vm, const LambdaInfo& info, std::uint64_t entry_pc) : vm_(vm), info_(info), entry_pc_(entry_pc) {}

    VmResult<Val> run() {
        const auto& code = info_.instructions;
        for (std::size_t index = 0; index < code.size(); ++index) {
            const bytecode::Instruction& instruction = code[index];
            KIV_VM_TRACE("VM: Lambda instruction {}: {}", index, instruction.to_string());
            if (auto counted = vm_.count_instruction(); !counted) return std::unexpected(std::move(counted.error()));
            if (vm_.skip_branch && !ends_skipped_branch(instruction)) continue;
            if (const auto* ret = instruction.get_if<op::Return>()) return vm_.read_register(ret->value);
            if (auto done = execute(instruction, index); !done) return std::unexpected(std::move(done.error()));
        }
        return latest_;
    }

private:
    bool ends_skipped_branch(const bytecode::Instruction& instruction) const {
        const auto* end = instruction.get_if<op::CondBranchEnd>();
        return end != nullptr && end->branch_name == *vm_.skip_branch;
    }

    VmStatus execute(const bytecode::Instruction& instruction, std::size_t index) {
        switch (instruction.kind()) {
            case InstructionKind::LoadConst: {
                const auto& load = *instruction.get_if<op::LoadConst>();
                return produce(load.dest, load_constant(load.constant));
            }
            case InstructionKind::Move: {
                const auto& move = *instruction.get_if<op::Move>();
                return produce(move.dest, vm_.read_register(move.src));
            }
            case InstructionKind::Call: {
                const auto& call = *instruction.get_if<op::Call>();
                return produce(call.dest, call_callee(call));
            }
            case InstructionKind::LoadVar: {
                const auto& load = *instruction.get_if<op::LoadVar>();
                auto name = vm_.get_string_constant(load.var_name);
                if (!name) return std::unexpected(std::move(name.error()));
                return produce(load.dest, vm_.lookup_variable(*name));
            }
            default: return step(instruction, index);
        }
    }

    // Writes a carried-out kind's value; it becomes the latest value.
    VmStatus produce(std::uint32_t dest, VmResult<Val> value) {
        if (!value) return std::unexpected(std::move(value.error()));
        latest_ = *value;
        return vm_.set_register(dest, std::move(*value));
    }

    VmResult<Val> load_constant(std::uint32_t constant) {
        auto value = vm_.load_constant(constant);
        if (!value) return value;
        if (value->is_box()) {
            if (const auto* lambda = value->as_box().as<LambdaInfo>()) return create_inner_lambda(vm_, *lambda);
        }
        // Not a lambda: only a parallel flow's levels are taken from it.
        return vm_.capture_on_load(std::move(*value));
    }

    // Arguments pass as they are: no result unwrapping, no deferred values.
    VmResult<Val> call_callee(const op::Call& instruction) {
        auto args = read_register_window(vm_, instruction.args_start, instruction.args_count);
        if (!args) return std::unexpected(std::move(args.error()));
        auto result = vm_.execute_function_call(instruction.function, *args);
        if (!result && vm_.error_capture) return Val::result_err(Val::from_string(result.error().to_string()));
        return result;
    }

    VmStatus step(const bytecode::Instruction& instruction, std::size_t index) {
        vm_.pc = index;
        auto stepped = vm_.execute_instruction(instruction);
        vm_.pc = entry_pc_;
        if (!stepped) return stepped;
        if (is_lambda_value_kind(instruction.kind())) {
            const std::uint32_t dest = *dest_of(instruction);
            if (dest < vm_.registers.size()) latest_ = vm_.registers[dest];
        }
        return {};
    }

    VM& vm_;
    const LambdaInfo& info_;
    std::uint64_t entry_pc_;
    Val latest_;
};

}  // namespace

VmResult<Val> VM::execute_lambda(const Val& lambda, Args args) {
    if (!lambda.is_box()) return fail(fmt::format("Invalid lambda value type: {}", debug(lambda)));
    // Held for the whole call: the body may overwrite where `lambda` lives.
    const Val held = lambda;
    const LambdaInfo* info = held.as_box().as<LambdaInfo>();
    if (info == nullptr) return fail("Lambda value does not contain LambdaInfo");
    KIV_VM_TRACE("VM: Executing lambda with {} parameters, {} args, {} captured vars, is_lazy_param: {}",
                 info->parameters.size(), args.size(), info->capture_vars.size(), info->is_lazy_param);
    if (args.size() != info->parameters.size()) return fail(arity_message(info->parameters.size(), args.size()));
    BodyDepthGuard guard(*this);
    if (!guard.ok()) return std::unexpected(guard.error());

    // Captured at this call when the value brings nothing; the value itself
    // is never changed, so the next call captures again.
    ClosureEnv captured_now;
    const ClosureEnv* env = &info->closure_env;
    if (holds_captured_values(*info)) {
        KIV_VM_TRACE("VM: Using {} pre-captured closure variables (no clone)", info->closure_env.size());
    } else {
        captured_now = capture_environment(*this, *info, CaptureMoment::Call);
        env = &captured_now;
    }

    VmResult<Val> result = Val();
    {
        LambdaCallScope call(*this, *info, lambda_frame(*info, *env, args));
        const CodeUnitScope unit(*this, *info);
        result = LambdaBody(*this, *info, call.entry_pc()).run();
    }
    if (result) KIV_VM_TRACE("VM: Lambda execution completed with result: {}", debug(*result));
    return result;
}

}  // namespace kiv::lang::vm
