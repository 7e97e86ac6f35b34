// The runners: the top-level run loop with its run events, instruction
// ranges (the REPL) and compiled function bodies. All of them count every
// instruction against one budget per run.

#include <array>

#include "kiv/lang/emitter/engine_event.hpp"
#include "kiv/lang/vm/vm_internal.hpp"

namespace kiv::lang::vm {

namespace op = bytecode::op;
using bytecode::InstructionKind;

namespace {

using KindSet = std::array<bool, bytecode::kInstructionKindCount>;

constexpr KindSet kind_set(std::initializer_list<InstructionKind> kinds) {
    KindSet set{};
    for (InstructionKind kind : kinds) set[static_cast<std::size_t>(kind)] = true;
    return set;
}

constexpr KindSet kBodyValueKinds = kind_set({
    InstructionKind::LoadConst, InstructionKind::Move, InstructionKind::LoadFunctionRef, InstructionKind::EndFlow,
    InstructionKind::Pipe, InstructionKind::DefineFunction, InstructionKind::Add, InstructionKind::Call,
    InstructionKind::CallNative, InstructionKind::CallUserFunction, InstructionKind::TemplateInterpolate,
    InstructionKind::DotAccess, InstructionKind::DotAccessOrDefault, InstructionKind::GetTypePath,
    InstructionKind::CallLibBuiltin, InstructionKind::ExtractInnerVal, InstructionKind::ConstructTyped,
    InstructionKind::IsType, InstructionKind::LoadVar, InstructionKind::LoadVarOrDefault, InstructionKind::LoadScoped,
    InstructionKind::CaptureVar, InstructionKind::WrapOk,
});

constexpr KindSet with(KindSet set, InstructionKind kind) {
    set[static_cast<std::size_t>(kind)] = true;
    return set;
}

constexpr KindSet kLambdaValueKinds = with(kBodyValueKinds, InstructionKind::CallLambda);
constexpr KindSet kRunResultKinds = with(kLambdaValueKinds, InstructionKind::CallWithSpread);

bool in(const KindSet& set, InstructionKind kind) noexcept { return set[static_cast<std::size_t>(kind)]; }

constexpr std::string_view kInstructionLimitMessage = "Instruction limit reached - too many instructions executed";

std::uint64_t namespace_variable_total(const VM& vm) {
    std::uint64_t total = 0;
    for (const auto& [name, variables] : vm.namespaces) total += variables.size();
    return total;
}

// The "run:fail" value of a Result.Err run result.
Val result_fail_value(const Val& result) {
    const Val* payload = result.result_err_payload();
    if (payload == nullptr) return Val::map({{Val::str("$msg"), Val::str("Unknown error")}, {Val::str("$err"), result}});
    if (payload->is_map() && (payload->get("$msg") != nullptr || payload->get("$err") != nullptr)) return *payload;
    return Val::map({{Val::str("$msg"), Val::from_string(payload->to_string())}, {Val::str("$err"), *payload}});
}

std::string fail_value_message(const Val& fail_value) {
    const Val* message = fail_value.get("$msg");
    return message != nullptr ? message->to_string() : fail_value.to_string();
}

}  // namespace

bool is_run_result_kind(InstructionKind kind) noexcept { return in(kRunResultKinds, kind); }
bool is_body_value_kind(InstructionKind kind) noexcept { return in(kBodyValueKinds, kind); }
bool is_lambda_value_kind(InstructionKind kind) noexcept { return in(kLambdaValueKinds, kind); }

std::optional<std::uint32_t> dest_of(const bytecode::Instruction& instruction) noexcept {
    return instruction.visit([](const auto& record) -> std::optional<std::uint32_t> {
        if constexpr (requires { record.dest; }) return record.dest;
        else return std::nullopt;
    });
}

std::unexpected<VMError> VM::instruction_limit_error() const {
    return std::unexpected(VMError::runtime_at(std::string(kInstructionLimitMessage), pc));
}

VmResult<Val> VM::execute() {
    const auto& code = program().entry_point;
    KIV_VM_TRACE("VM starting execution with {} instructions", code.size());
    if (recording()) {
        auto start = emitter::build_run_start_event(*execution_context);
        logger().info("VM: Emitting run:start for run_id={}, event_id={}", execution_context->run_id.to_string(),
                      start.event_id.to_string());
        emitter_->emit(std::move(start));
    } else {
        KIV_VM_TRACE("VM: NOT emitting run:start - emitter={}, execution_context={}", emitter_ ? "Some" : "None",
                     execution_context ? "Some" : "None");
    }
    peak_registers = registers.size();
    peak_namespace_vars = namespace_variable_total(*this);
    instructions_executed = 0;

    std::uint32_t result_register = 0;
    VmResult<Val> outcome = Val();
    while (pc < code.size()) {
        if (auto counted = count_instruction(); !counted) {
            logger().warn("VM instruction limit reached after {} instructions at IP {}", instructions_executed - 1, pc);
            KIV_VM_TRACE("Current instruction: {}", code[pc].to_string());
            outcome = std::unexpected(std::move(counted.error()));
            break;
        }
        const bytecode::Instruction& instruction = code[pc];
        if (is_run_result_kind(instruction.kind())) result_register = *dest_of(instruction);
        if (auto step = execute_instruction(instruction); !step) {
            outcome = std::unexpected(std::move(step.error()));
            break;
        }
    }
    if (outcome) outcome = read_register(result_register);

    if (recording()) {
        const event::ExecutionContext& context = *execution_context;
        if (outcome) {
            const Val& result = *outcome;
            if (failure_state_->is_set()) {
                KIV_VM_TRACE("VM: Execution returned Ok but VM has failure state - skipping run:stop event");
            } else if (cancellation_state_->is_set()) {
                KIV_VM_TRACE("VM: Execution returned Ok but VM has cancellation state - skipping run:stop event");
            } else if (result.is_result_err()) {
                Val fail_value = result_fail_value(result);
                KIV_VM_TRACE("VM: Execution returned Result.Err - emitting run:fail event");
                if (set_failure(fail_value_message(fail_value), fail_value) && claim_run_end())
                    emitter_->emit(emitter::build_run_fail_event(context, std::move(fail_value)));
            } else if (result.is_cancellation()) {
                KIV_VM_TRACE("VM: Execution returned Cancellation - emitting run:cancel event");
                const Val* payload = result.cancellation_payload();
                if (set_cancellation(payload != nullptr ? payload->to_string() : "cancelled", result) &&
                    claim_run_end())
                    emitter_->emit(emitter::build_run_cancel_event(context, result));
            } else {
                const Val* payload = result.is_result_ok() ? result.result_ok_inner() : nullptr;
                emitter_->emit(emitter::build_run_stop_event(context, payload != nullptr ? *payload : result));
            }
        } else if (!failure_state_->is_set() && !cancellation_state_->is_set()) {
            // (A recorded failure or cancellation reported the run's end
            // already; a cancelled run must not end as failed too.)
            Val text = Val::from_string(outcome.error().to_string());
            Val fail_value = Val::map({{Val::str("$msg"), text}, {Val::str("$err"), Val::map({{Val::str("error"), text}})}});
            if (set_failure(std::string(text.as_str()), fail_value) && claim_run_end())
                emitter_->emit(emitter::build_run_fail_event(context, std::move(fail_value)));
        }
    }

    if (registers.size() > base_register_count) registers.resize(base_register_count);
    const std::uint64_t namespace_vars = namespace_variable_total(*this);
    peak_namespace_vars = std::max(peak_namespace_vars, namespace_vars);
    KIV_VM_TRACE("VM instrumentation: resource usage snapshot peak_registers={} current_registers={} "
                 "peak_namespace_vars={} current_namespace_vars={}",
                 peak_registers, registers.size(), peak_namespace_vars, namespace_vars);
    return outcome;
}

VmResult<Val> VM::execute_instruction_range(std::uint64_t start, std::uint64_t end) {
    const auto& code = program().entry_point;
    pc = start;
    KIV_VM_TRACE("VM starting instruction range execution [{}, {})", start, end);
    instructions_executed = 0;
    std::uint32_t result_register = 0;
    while (pc < end && pc < code.size()) {
        if (auto counted = count_instruction(); !counted) return std::unexpected(std::move(counted.error()));
        const bytecode::Instruction& instruction = code[pc];
        if (is_run_result_kind(instruction.kind())) result_register = *dest_of(instruction);
        if (auto step = execute_instruction(instruction); !step) return std::unexpected(std::move(step.error()));
    }
    KIV_VM_TRACE("VM finished instruction range execution, executed {} instructions", instructions_executed);
    return read_register(result_register);
}

namespace {

// Restores pc on every way out of a function body.
class PcRestore {
public:
    explicit PcRestore(VM& vm) : vm_(vm), saved_(vm.pc) {}
    ~PcRestore() { vm_.pc = saved_; }
    PcRestore(const PcRestore&) = delete;
    PcRestore& operator=(const PcRestore&) = delete;

private:
    VM& vm_;
    std::uint64_t saved_;
};

}  // namespace

VmResult<FunctionOutcome> VM::execute_function_instructions(std::span<const bytecode::Instruction> instructions) {
    const std::size_t n = instructions.size();
    if (n == 0) return FunctionOutcome{Val()};
    PcRestore restore(*this);
    Val latest;
    const std::size_t entry_flow_depth = flow_stack.size();
    KIV_VM_TRACE("VM: execute_function_instructions called with {} instructions", n);

    auto value_of = [this](std::uint32_t reg) { return read_register(reg); };
    std::size_t i = 0;
    while (i < n) {
        if (auto counted = count_instruction(); !counted) return std::unexpected(std::move(counted.error()));
        pc = i;
        const bytecode::Instruction& instruction = instructions[i];
        if (skip_branch) {
            const auto* end = instruction.get_if<op::CondBranchEnd>();
            if (end != nullptr && end->branch_name == *skip_branch) {
                KIV_VM_TRACE("VM: [func] Reached end of skipped branch (id={})", *skip_branch);
                skip_branch.reset();
            }
            ++i;
            continue;
        }
        switch (instruction.kind()) {
            case InstructionKind::TailCall: {
                const auto& call = *instruction.get_if<op::TailCall>();
                std::vector<Val> args;
                args.reserve(call.args_count);
                for (std::uint32_t k = 0; k < call.args_count; ++k) {
                    auto value = value_of(call.args_start + k);
                    if (!value) return std::unexpected(std::move(value.error()));
                    auto prepared = fail_on_error_result(*value);
                    if (!prepared) return std::unexpected(std::move(prepared.error()));
                    auto resolved = resolve_deferred_values(*prepared);
                    if (!resolved) return std::unexpected(std::move(resolved.error()));
                    args.push_back(std::move(*resolved));
                }
                return FunctionOutcome{TailCallRequest{call.function_id, std::move(args)}};
            }
            case InstructionKind::Return: {
                const auto& ret = *instruction.get_if<op::Return>();
                KIV_VM_TRACE("VM: Processing Return instruction with register {}", ret.value);
                // A return register outside the file is a fault of the code,
                // not a Null result.
                auto value = value_of(ret.value);
                if (!value) return std::unexpected(std::move(value.error()));
                return FunctionOutcome{std::move(*value)};
            }
            case InstructionKind::ReturnIfErr: {
                auto value = value_of(instruction.get_if<op::ReturnIfErr>()->src);
                if (!value) return std::unexpected(std::move(value.error()));
                if (value->is_result_err()) {
                    KIV_VM_TRACE("VM: ReturnIfErr - value is error, returning immediately");
                    return FunctionOutcome{std::move(*value)};
                }
                ++i;
                continue;
            }
            case InstructionKind::EndFlow:
                if (flow_stack.size() <= entry_flow_depth) {
                    if (auto set = set_register(instruction.get_if<op::EndFlow>()->dest, latest); !set)
                        return std::unexpected(std::move(set.error()));
                    ++i;
                    continue;
                }
                break;
            case InstructionKind::Jump: {
                const std::int32_t target = instruction.get_if<op::Jump>()->offset;
                if (target < 0 || static_cast<std::size_t>(target) >= n) return FunctionOutcome{std::move(latest)};
                i = static_cast<std::size_t>(target);
                continue;
            }
            case InstructionKind::JumpIf:
            case InstructionKind::JumpIfNot: {
                const bool jump_if = instruction.kind() == InstructionKind::JumpIf;
                const auto [condition, target] = jump_if ? std::pair{instruction.get_if<op::JumpIf>()->condition,
                                                                     instruction.get_if<op::JumpIf>()->offset}
                                                         : std::pair{instruction.get_if<op::JumpIfNot>()->condition,
                                                                     instruction.get_if<op::JumpIfNot>()->offset};
                auto value = value_of(condition);
                if (!value) return std::unexpected(std::move(value.error()));
                if (value->is_truthy() != jump_if) {
                    ++i;
                    continue;
                }
                if (target < 0 || static_cast<std::size_t>(target) >= n) return FunctionOutcome{std::move(latest)};
                i = static_cast<std::size_t>(target);
                continue;
            }
            default: break;
        }
        if (auto step = execute_instruction(instruction); !step) {
            logger().debug("[{}] Error during function execution: {}", current_function.value_or("unknown"),
                           step.error().to_string());
            KIV_VM_TRACE("VM: Error during function instruction execution: {}", step.error().debug_string());
            return std::unexpected(std::move(step.error()));
        }
        if (is_body_value_kind(instruction.kind()) ||
            instruction.kind() == InstructionKind::Eq || instruction.kind() == InstructionKind::StrEndsWith ||
            instruction.kind() == InstructionKind::StrStartsWith) {
            const std::uint32_t dest = *dest_of(instruction);
            if (dest < registers.size()) latest = registers[dest];
        }
        ++i;
    }
    return FunctionOutcome{std::move(latest)};
}

}  // namespace kiv::lang::vm
