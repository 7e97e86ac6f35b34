#pragma once
// The recording of compiled calls for the run's call events, and the code
// unit a VM is running, which places its errors in the source.

#include <cstddef>
#include <optional>
#include <string_view>

#include "kiv/lang/bytecode/function_info.hpp"
#include "kiv/lang/bytecode/source_map.hpp"
#include "kiv/lang/emitter/engine_event.hpp"
#include "kiv/lang/vm/vm.hpp"

namespace kiv::lang::vm {

// The name call events give a flow kind: "serial", "parallel", "pipe",
// "cond", "cond-all", "match", "match-all".
std::string_view flow_event_kind_name(bytecode::FlowKind kind);

// The "flow" of a compiled call's "call:start": {"type", "fn": true} for a
// flow function, {"type", "flow_id", "branch"?} for a call made inside a
// flow, Null otherwise (Serial counts as no flow).
Val call_flow_information(const VM& vm, const bytecode::FunctionInfo& function);

// Where a definition is, as call events report it.
std::optional<emitter::SourcePosition> source_position(const bytecode::SourceLocation* source);
// The wall clock, as run events carry it.
emitter::UtcTime utc_now();

// A "call:start" event of the run named by `context`.
emitter::EngineEvent build_call_start_event(const event::ExecutionContext& context, emitter::CallStart call);

// One compiled call's record on the call stack while it runs. Made before
// the parameters are bound: with an emitter it pushes a record, and with a
// context as well it sends "call:start". `finish` (after a successful call
// and its restoration) sends "call:stop" and pops; a call that ends without
// `finish` pops its record silently. Without an emitter nothing is done.
class CallRecording {
public:
    CallRecording(VM& vm, const bytecode::FunctionInfo& function, Args args);
    ~CallRecording();
    CallRecording(const CallRecording&) = delete;
    CallRecording& operator=(const CallRecording&) = delete;

    void finish(const Val& result);

private:
    void pop();

    VM& vm_;
    // The call stack's length before the push; absent when nothing was pushed.
    std::optional<std::size_t> entry_depth_;
};

// Marks the code unit (entry code, a function or a lambda) that `vm` runs on
// this thread for the life of the scope: instruction numbers are local to
// their unit, so the source map needs both. Scopes nest like the calls.
// Makes `unit` the code pc counts in for the life of the scope, and counts
// a function's calls in progress.
class CodeUnitScope {
public:
    CodeUnitScope(VM& vm, bytecode::CodeUnit unit);
    CodeUnitScope(VM& vm, const bytecode::LambdaInfo& lambda);
    ~CodeUnitScope();
    CodeUnitScope(const CodeUnitScope&) = delete;
    CodeUnitScope& operator=(const CodeUnitScope&) = delete;

    // Whether a call of the function is in progress on `vm`.
    static bool running(const VM& vm, std::uint32_t function_id);

private:
    VM& vm_;
    bytecode::CodeUnit outer_;
    const bytecode::LambdaInfo* outer_lambda_;
};

// The source location of instruction `instruction_pointer` of the unit `vm`
// runs, when the program's source map has one.
std::optional<bytecode::SourceLocation> source_location_at(const VM& vm, std::uint64_t instruction_pointer);

}  // namespace kiv::lang::vm
