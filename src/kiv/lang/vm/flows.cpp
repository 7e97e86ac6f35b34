// Flows: opening and closing them, conditional branches and pipe steps,
// collecting a flow's result, and recording a flow as a call of its own.

#include <chrono>
#include <limits>

#include "kiv/lang/compiler/flow_elements.hpp"
#include "kiv/lang/emitter/engine_event.hpp"
#include "kiv/lang/vm/call_records.hpp"
#include "kiv/lang/vm/vm_internal.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::vm {

namespace op = bytecode::op;
using bytecode::FlowKind;

namespace {

bool is_first_match_kind(FlowKind kind) { return kind == FlowKind::Cond || kind == FlowKind::Match; }

// A flow without an emitter keeps the nil id where nothing can refer to it.
uuid::Uuid choose_flow_id(FlowKind kind, bool has_emitter) {
    if (has_emitter) return uuid::Uuid::v7();
    const bool nil = kind == FlowKind::Serial || kind == FlowKind::Cond || kind == FlowKind::Match;
    return nil ? uuid::Uuid::nil() : uuid::Uuid::v7();
}

const NamedValues& result_pairs(const FlowContext& flow) {
    switch (flow.flow_type) {
        case FlowKind::Serial:
        case FlowKind::Parallel: return flow.named_results;
        case FlowKind::Pipe: return flow.pipe_steps;
        default: return flow.branch_results;
    }
}

Val combine_pairs(const NamedValues& pairs, ast::ResultModifier modifier, bool first_wins) {
    switch (modifier) {
        case ast::ResultModifier::Map: {
            val::ValMap map;
            for (const auto& [name, value] : pairs) map.insert(name, value);
            return Val::map(std::move(map));
        }
        case ast::ResultModifier::Vec: {
            val::ValVec values;
            values.reserve(pairs.size());
            for (const auto& pair : pairs) values.push_back(pair.second);
            return Val::vec(std::move(values));
        }
        case ast::ResultModifier::One: break;
    }
    if (pairs.empty()) return Val();
    return first_wins ? pairs.front().second : pairs.back().second;
}

std::string_view result_trace_prefix(FlowKind kind) {
    switch (kind) {
        case FlowKind::Serial:
        case FlowKind::Parallel: return "VM: Serial/Parallel flow";
        case FlowKind::Pipe: return "VM: Pipe flow";
        default: return "VM: collect_flow_result";
    }
}

std::string_view modifier_trace_name(ast::ResultModifier modifier) {
    switch (modifier) {
        case ast::ResultModifier::Map: return "map";
        case ast::ResultModifier::Vec: return "vec";
        case ast::ResultModifier::One: break;
    }
    return "one";
}

std::string debug_pairs(const NamedValues& pairs) {
    std::string out = "[";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("({}, {})", Val::str(pairs[i].first).debug_string(), debug(pairs[i].second));
    }
    return out + "]";
}

// Emits the "call:start" of a flow recorded as a call and marks the context.
void record_flow_start(VM& vm, FlowContext& flow, const bytecode::OwnedOptional<bytecode::SourceLocation>& source) {
    const std::string kind_text(flow_event_kind_name(flow.flow_type));
    const std::string display_name = "<" + kind_text + ">";
    flow.call_id = uuid::Uuid::v7();
    flow.start_time = utc_now();
    flow.recorded = true;
    Val flow_info = Val::map({
        {Val::str("type"), Val::str(kind_text)},
        {Val::str("flow_id"), Val::from_string(flow.flow_id.to_string())},
        {Val::str("inline"), Val::boolean(true)},
    });
    emitter::CallStart call{
        .call_id = flow.call_id,
        .parent_call_id = vm.call_stack.empty() ? std::nullopt : std::optional(vm.call_stack.back().call_id),
        .function_name = display_name,
        .static_scope = display_name,
        .runtime_path = vm.runtime_path().value_or(""),
        .call_depth = static_cast<std::int64_t>(vm.call_stack.size()),
        .args = {},
        .start_time = flow.start_time,
        .source = source_position(source ? &*source : nullptr),
        .flow = std::move(flow_info),
    };
    vm.emit_event(emitter::EngineEvent::make(*vm.execution_context, std::string(emitter::kCallStartEvent),
                                             emitter::call_start_data(std::move(call))));
}

void record_flow_stop(VM& vm, const FlowContext& flow, const Val& result) {
    const emitter::UtcTime end_time = utc_now();
    // A clock that went backwards gives no measurement (0).
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(end_time - flow.start_time).count();
    const std::uint64_t duration_us = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
    vm.emit_event(emitter::build_call_stop_event(*vm.execution_context, flow.call_id, result, std::nullopt, end_time,
                                                 duration_us));
}

}  // namespace

Val VM::collect_flow_result(const FlowContext& flow) const {
    KIV_VM_TRACE("VM: collect_flow_result - flow_type: {}, result_modifier: {}, branch_results: {}",
                 bytecode::flow_kind_name(flow.flow_type), ast::result_modifier_name(flow.result_modifier),
                 debug_pairs(flow.branch_results));
    Val result = combine_pairs(result_pairs(flow), flow.result_modifier, is_first_match_kind(flow.flow_type));
    KIV_VM_TRACE("{} |{} -> {}", result_trace_prefix(flow.flow_type), modifier_trace_name(flow.result_modifier),
                 debug(result));
    return result;
}

VmStatus VM::exec(const op::BeginFlow& instruction) {
    KIV_VM_TRACE("VM: Beginning flow execution (type: {}, result_modifier: {})",
                 bytecode::flow_kind_name(instruction.flow_type), ast::result_modifier_name(instruction.result_modifier));
    FlowContext flow;
    flow.flow_id = choose_flow_id(instruction.flow_type, emitter() != nullptr);
    flow.flow_type = instruction.flow_type;
    flow.result_modifier = instruction.result_modifier;
    if (instruction.flow_type == FlowKind::Parallel) {
        KIV_VM_TRACE("VM: Initializing TRUE parallel flow execution context");
        parallel_buffer = ParallelFlowBuffer{};
    }
    // The runtime path is the one around the flow, so it is taken before the
    // flow's context is pushed.
    if (instruction.flow_type != FlowKind::Serial && recording()) record_flow_start(*this, flow, instruction.source);
    flow_stack.push_back(std::move(flow));
    ++pc;
    return {};
}

VmStatus VM::exec(const op::EndFlow& instruction) {
    if (parallel_buffer) {
        ParallelFlowBuffer buffer = std::move(*parallel_buffer);
        parallel_buffer.reset();
        KIV_VM_TRACE("VM: EndFlow for parallel flow - executing {} deferred thunks in {} levels", buffer.thunks.size(),
                     buffer.levels.size());
        if (auto ran = execute_parallel_flow(std::move(buffer)); !ran) return ran;
    }
    if (flow_stack.empty()) return fail("No flow context to end");
    FlowContext flow = std::move(flow_stack.back());
    flow_stack.pop_back();
    VmResult<Val> result = (is_first_match_kind(flow.flow_type) && flow.result_modifier == ast::ResultModifier::One &&
                            flow.branch_results.empty())
                               ? read_register(instruction.dest)
                               : VmResult<Val>(collect_flow_result(flow));
    if (!result) return std::unexpected(std::move(result.error()));
    if (flow.recorded && recording()) record_flow_stop(*this, flow, *result);
    if (auto set = set_register(instruction.dest, std::move(*result)); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::CondBranch& instruction) {
    auto condition = read_register(instruction.condition);
    if (!condition) return std::unexpected(std::move(condition.error()));
    if (!condition->is_truthy()) {
        ++pc;
        return {};
    }
    const std::int64_t target = static_cast<std::int64_t>(pc) + instruction.target;
    // A target before the start lies outside the list: the list ends.
    pc = target < 0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(target);
    return {};
}

VmStatus VM::exec(const op::CondBranchStart& instruction) {
    if (!flow_stack.empty() && is_first_match_kind(flow_stack.back().flow_type) && flow_stack.back().branch_executed) {
        KIV_VM_TRACE("VM: Skipping branch '{}' due to cond short-circuiting (previous branch already executed)",
                     instruction.branch_name);
        skip_branch = instruction.branch_name;
        ++pc;
        return {};
    }
    auto condition = read_register(instruction.condition);
    if (!condition) return std::unexpected(std::move(condition.error()));
    const bool truthy = condition->is_truthy();
    auto name = constant_as_string(instruction.branch_name);
    if (!name) return std::unexpected(std::move(name.error()));
    KIV_VM_TRACE("VM: CondBranchStart '{}' - condition: {}, is_truthy: {}", *name, debug(*condition), truthy);
    if (truthy) {
        KIV_VM_TRACE("VM: Executing branch '{}' (condition is true)", *name);
        // The full name: whoever shows the branch takes its label.
        if (!flow_stack.empty()) flow_stack.back().current_branch = *name;
    } else {
        KIV_VM_TRACE("VM: Skipping branch '{}' (condition is false)", *name);
        skip_branch = instruction.branch_name;
    }
    ++pc;
    return {};
}

VmStatus VM::exec(const op::CondBranchEnd& instruction) {
    auto value = read_register(instruction.result);
    if (!value) return std::unexpected(std::move(value.error()));
    auto name = constant_as_string(instruction.branch_name);
    if (!name) return std::unexpected(std::move(name.error()));
    KIV_VM_TRACE("VM: CondBranchEnd '{}' - collecting result: {}", *name, debug(*value));
    if (!flow_stack.empty()) {
        FlowContext& flow = flow_stack.back();
        flow.branch_results.emplace_back(std::string(compiler::branch_label(*name)), std::move(*value));
        flow.current_branch.reset();
        if (is_first_match_kind(flow.flow_type)) {
            flow.branch_executed = true;
            KIV_VM_TRACE("VM: cond/match flow - marking branch as executed, will short-circuit");
        }
    }
    ++pc;
    return {};
}

VmStatus VM::exec(const op::Pipe& instruction) {
    auto value = read_register(instruction.src);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!flow_stack.empty() && flow_stack.back().flow_type == FlowKind::Pipe) {
        NamedValues& steps = flow_stack.back().pipe_steps;
        std::string step = fmt::format("$pipe_{}", steps.size());
        KIV_VM_TRACE("VM: Tracking pipe step '{}' = {}", step, debug(*value));
        steps.emplace_back(std::move(step), *value);
    }
    if (auto set = set_register(instruction.dest, std::move(*value)); !set) return set;
    ++pc;
    return {};
}

}  // namespace kiv::lang::vm
