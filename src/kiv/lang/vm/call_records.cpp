// Call records and the call events of compiled calls, the runtime path, the
// call-function depth of the `call` native, and the code unit a VM runs.

#include "kiv/lang/vm/call_records.hpp"

#include <array>
#include <limits>

#include "kiv/lang/compiler/flow_elements.hpp"
#include "kiv/lang/vm/vm_internal.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::vm {

namespace {

using std::chrono::nanoseconds;


// The time since the run began on the monotonic clock, or 0 when the clock
// reads earlier or the sum would not fit the date arithmetic.
nanoseconds elapsed_since(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now,
                          emitter::UtcTime base) {
    const auto elapsed = std::chrono::duration_cast<nanoseconds>(now - start);
    const auto room = nanoseconds::max() - base.time_since_epoch();
    if (elapsed.count() < 0 || elapsed > room) return nanoseconds::zero();
    return elapsed;
}

std::uint64_t whole_microseconds(emitter::UtcTime from, emitter::UtcTime to) {
    if (to < from) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(to - from).count());
}

}  // namespace

CallRecord CallRecord::make(std::string name, std::string function_name, std::optional<uuid::Uuid> parent_call_id,
                            std::uint64_t call_depth, emitter::UtcTime run_start_time,
                            std::chrono::steady_clock::time_point run_start_instant) {
    const auto now = std::chrono::steady_clock::now();
    return CallRecord{
        .name = std::move(name),
        .function_name = std::move(function_name),
        .parent_call_id = parent_call_id,
        .call_depth = call_depth,
        .call_id = uuid::Uuid::v7(),
        .start_time = run_start_time + elapsed_since(run_start_instant, now, run_start_time),
        .start_instant = now,
    };
}

std::optional<std::string> VM::runtime_path() const {
    if (!execution_context) return std::nullopt;
    std::string path = "run_" + execution_context->run_id.to_string();
    if (!call_stack.empty()) path += "/call_" + call_stack.back().call_id.to_string();
    if (!flow_stack.empty()) path += "/flow_" + flow_stack.back().flow_id.to_string();
    return path;
}

// --- the `call` native's depth ------------------------------------------------------------------

VmStatus VM::increment_call_function_depth() {
    if (call_function_depth > kCallDepthLimit) {
        return fail(
            fmt::format("Call function recursion limit reached (depth {}). This indicates infinite recursion "
                        "in the call function.",
                        call_function_depth));
    }
    ++call_function_depth;
    KIV_VM_TRACE("Call function depth incremented to {}", call_function_depth);
    return {};
}

void VM::decrement_call_function_depth() {
    if (call_function_depth == 0) return;
    --call_function_depth;
    KIV_VM_TRACE("Call function depth decremented to {}", call_function_depth);
}

// --- call events ------------------------------------------------------------------------------

std::string_view flow_event_kind_name(bytecode::FlowKind kind) {
    static constexpr std::array<std::string_view, 7> kNames{"serial",   "parallel", "pipe",     "cond",
                                                            "cond-all", "match",    "match-all"};
    return kNames[static_cast<std::size_t>(kind)];
}

Val call_flow_information(const VM& vm, const bytecode::FunctionInfo& function) {
    using bytecode::FlowKind;
    if (function.flow_type) {
        if (*function.flow_type == FlowKind::Serial) return Val();
        return Val::map({{Val::str("type"), Val::str(flow_event_kind_name(*function.flow_type))},
                         {Val::str("fn"), Val::boolean(true)}});
    }
    if (vm.flow_stack.empty() || vm.flow_stack.back().flow_type == FlowKind::Serial) return Val();
    const FlowContext& flow = vm.flow_stack.back();
    Val info = Val::map({{Val::str("type"), Val::str(flow_event_kind_name(flow.flow_type))},
                         {Val::str("flow_id"), Val::str(flow.flow_id.to_string())}});
    // Branch names carry a program-wide number after their label; events
    // show the label the program wrote.
    if (flow.current_branch) info.map_mut().insert("branch", Val::str(compiler::branch_label(*flow.current_branch)));
    return info;
}

emitter::UtcTime utc_now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

std::optional<emitter::SourcePosition> source_position(const bytecode::SourceLocation* source) {
    if (source == nullptr) return std::nullopt;
    const auto clamp = [](std::uint64_t number) {
        return static_cast<std::int64_t>(std::min<std::uint64_t>(number, std::numeric_limits<std::int64_t>::max()));
    };
    return emitter::SourcePosition{
        .file = source->file,
        .line = clamp(source->line),
        .column = clamp(source->column),
        .position = clamp(source->position),
    };
}

emitter::EngineEvent build_call_start_event(const event::ExecutionContext& context, emitter::CallStart call) {
    return emitter::EngineEvent::make(context, std::string(emitter::kCallStartEvent),
                                      emitter::call_start_data(std::move(call)));
}

CallRecording::CallRecording(VM& vm, const bytecode::FunctionInfo& function, Args args) : vm_(vm) {
    if (!vm.emitter()) return;
    const std::size_t depth = vm.call_stack.size();
    std::optional<uuid::Uuid> parent;
    if (depth > 0) parent = vm.call_stack.back().call_id;
    vm.call_stack.push_back(
        CallRecord::make(function.name, function.name, parent, depth, vm.start_time, vm.start_instant));
    entry_depth_ = depth;
    if (!vm.execution_context) return;
    const CallRecord& record = vm.call_stack.back();
    emitter::CallStart start{
        .call_id = record.call_id,
        .parent_call_id = parent,
        .function_name = function.name,
        .static_scope = function.name,
        .runtime_path = vm.runtime_path().value_or(""),
        .call_depth = static_cast<std::int64_t>(depth),
        .args = val::ValVec(args.begin(), args.end()),
        .start_time = record.start_time,
        .source = source_position(function.source ? &*function.source : nullptr),
        .flow = call_flow_information(vm, function),
    };
    vm.emitter()->emit(build_call_start_event(*vm.execution_context, std::move(start)));
}

CallRecording::~CallRecording() { pop(); }

void CallRecording::finish(const Val& result) {
    if (!entry_depth_) return;
    // Nested calls put the stack back, so the innermost record is this call's.
    if (vm_.emitter() && vm_.execution_context && vm_.call_stack.size() > *entry_depth_) {
        const CallRecord& record = vm_.call_stack.back();
        const emitter::UtcTime end = utc_now();
        auto stop = emitter::build_call_stop_event(*vm_.execution_context, record.call_id, result, std::nullopt, end,
                                                   whole_microseconds(record.start_time, end));
        pop();
        vm_.emitter()->emit(std::move(stop));
        return;
    }
    pop();
}

void CallRecording::pop() {
    if (!entry_depth_) return;
    if (vm_.call_stack.size() > *entry_depth_) vm_.call_stack.resize(*entry_depth_);
    entry_depth_.reset();
}

// --- the running code unit ----------------------------------------------------------------------

CodeUnitScope::CodeUnitScope(VM& vm, bytecode::CodeUnit unit)
    : vm_(vm), outer_(vm.code_unit), outer_lambda_(vm.code_lambda) {
    vm_.code_unit = unit;
    vm_.code_lambda = nullptr;
    if (unit.kind != bytecode::CodeUnit::Kind::Function) return;
    if (vm_.running_calls.size() <= unit.id) vm_.running_calls.resize(unit.id + 1, 0);
    ++vm_.running_calls[unit.id];
}

CodeUnitScope::CodeUnitScope(VM& vm, const bytecode::LambdaInfo& lambda)
    : vm_(vm), outer_(vm.code_unit), outer_lambda_(vm.code_lambda) {
    vm_.code_unit = bytecode::CodeUnit{bytecode::CodeUnit::Kind::Lambda, 0};
    vm_.code_lambda = &lambda;
}

CodeUnitScope::~CodeUnitScope() {
    const bytecode::CodeUnit unit = vm_.code_unit;
    if (unit.kind == bytecode::CodeUnit::Kind::Function && unit.id < vm_.running_calls.size())
        --vm_.running_calls[unit.id];
    vm_.code_unit = outer_;
    vm_.code_lambda = outer_lambda_;
}

bool CodeUnitScope::running(const VM& vm, std::uint32_t function_id) {
    return function_id < vm.running_calls.size() && vm.running_calls[function_id] > 0;
}

std::optional<bytecode::SourceLocation> source_location_at(const VM& vm, std::uint64_t instruction_pointer) {
    KIV_VM_TRACE("Looking for source location at instruction pointer {}", instruction_pointer);
    const bytecode::SourceLocation* found =
        vm.program().source_map.location_of(
            vm.code_lambda != nullptr ? bytecode::CodeUnit::lambda(*vm.code_lambda) : vm.code_unit, instruction_pointer);
    if (found == nullptr) {
        KIV_VM_TRACE("No source location found for instruction pointer {}", instruction_pointer);
        return std::nullopt;
    }
    KIV_VM_TRACE("Found source location: {}:{}:{}", found->file.value_or("<unknown>"), found->line, found->column);
    return *found;
}

}  // namespace kiv::lang::vm
