#pragma once
// The virtual machine: the state of one run of a compiled program and the
// operations that execute it. A VM is driven by one thread at a time;
// parallel work runs on further VMs built from the same shared artefacts.
//
// Files: vm.cpp (construction, namespaces, services, failures), run_loop.cpp
// (the run loop, instruction ranges, function bodies), dispatch.cpp (the
// step), one file per instruction group, and one per call mechanism.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "kiv/lang/bytecode/program.hpp"
#include "kiv/lang/compiler/type_implementations.hpp"
#include "kiv/lang/emitter/emitter.hpp"
#include "kiv/lang/event/execution_context.hpp"
#include "kiv/lang/vm/call_record.hpp"
#include "kiv/lang/vm/failure_state.hpp"
#include "kiv/lang/vm/flow_context.hpp"
#include "kiv/lang/vm/scope_frame.hpp"
#include "kiv/lang/vm/vm_error.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::ast {
struct AstVarIndex;
struct FnCall;
class Value;
}  // namespace kiv::lang::ast

namespace kiv::lang::core_registry {
class CoreRegistry;
}

// Services the machine only stores for the natives; their issues define them.
namespace kiv::db {
class DbPool;
}
namespace kiv::storage {
class FileStorage;
}
namespace kiv::lang::event {
class EventPublisher;
}
namespace kiv::stream {
class StreamPublisher;
}
namespace kiv::lang::kiv::io {
class OutputCapture;
}

namespace kiv::lang::vm {

using val::Val;
using Args = std::span<const Val>;
using FunctionMapping = bytecode::TextOrderedMap<std::uint32_t>;
// The function names of a mapping's keys: "::m/f" for "::m/f", "::m/f/2" and
// "::m/f/2:Int,Str". A name outside it has no compiled function by any key.
using FunctionBases = std::unordered_set<std::string, bytecode::TextHash, std::equal_to<>>;

// What every VM of one compiled program shares, read-only.
struct Artefacts {
    std::shared_ptr<const bytecode::BytecodeProgram> program;
    std::shared_ptr<const ast::AstVarIndex> ast_var_index;  // may be empty
    std::shared_ptr<const FunctionMapping> function_mapping;
    std::shared_ptr<const FunctionMapping> core_functions;
    std::shared_ptr<const compiler::TypeImplementations> type_implementations;
    std::shared_ptr<const core_registry::CoreRegistry> core_registry;
    // Derived from function_mapping when absent.
    std::shared_ptr<const FunctionBases> function_bases;
};

// The function names of every key of a mapping.
std::shared_ptr<const FunctionBases> index_function_bases(const FunctionMapping& mapping);

// How a function body ended: with its value, or asking its caller to run
// another call in its place.
struct TailCallRequest {
    std::uint32_t function_id = 0;
    std::vector<Val> args;
};
using FunctionOutcome = std::variant<Val, TailCallRequest>;

// The limits every runner enforces.
inline constexpr std::uint64_t kInstructionLimit = 10'000'000;
inline constexpr std::uint32_t kCallDepthLimit = 256;     // the 257th nested call is the last
inline constexpr std::uint32_t kTemplateDepthLimit = 16;
inline constexpr std::uint32_t kMaxRegisters = 1u << 20;  // a bigger register number is refused

class VM {
public:
    // Options: a Map with "threads" (default 4, below 2 gives 1) and
    // "isolation" (default false); absent options mean {"threads": 4}.
    VM(Artefacts artefacts, std::optional<Val> options = std::nullopt);
    VM(const VM&) = delete;
    VM& operator=(const VM&) = delete;
    ~VM();

    // --- running (run_loop.cpp) -----------------------------------------------------------
    // Runs the entry code from pc to its end, with run events.
    VmResult<Val> execute();
    // Runs entry instructions [start, end): the REPL's new input.
    VmResult<Val> execute_instruction_range(std::uint64_t start, std::uint64_t end);
    // Runs a compiled function's body on this VM (its caller binds the
    // parameters and handles tail calls).
    VmResult<FunctionOutcome> execute_function_instructions(std::span<const bytecode::Instruction> instructions);
    // One instruction at pc (dispatch.cpp). Moves pc itself.
    VmStatus execute_instruction(const bytecode::Instruction& instruction);

    // --- registers and constants (registers.cpp) -----------------------------------------
    VmResult<Val> read_register(std::uint32_t reg) const {
        if (reg < registers.size()) [[likely]]
            return registers[reg];
        return std::unexpected(VMError(InvalidRegister{reg}));
    }
    // Grows the file with Null as needed; fails only past kMaxRegisters.
    VmStatus set_register(std::uint32_t reg, Val value) {
        if (reg < registers.size()) [[likely]] {
            registers[reg] = std::move(value);
            return {};
        }
        return grow_and_set_register(reg, std::move(value));
    }
    VmResult<Val> load_constant(std::uint32_t index);
    // The text of a name operand (StringRef, FunctionRef, Str value).
    VmResult<std::string> get_string_constant(std::uint32_t index) const;
    // The text of any name-carrying constant, without tracing.
    VmResult<std::string> constant_as_string(std::uint32_t index) const;
    // A value constant unchanged; others as a Str of their text.
    VmResult<Val> constant_value(std::uint32_t index) const;
    // LoadConst's extra work on the loaded value: parallel levels and
    // lambda capture (outside lambda bodies).
    Val capture_on_load(Val value);

    // --- failures, cancellation, services (vm.cpp) --------------------------------------
    bool set_failure(std::string message, Val value);
    bool set_cancellation(std::string message, Val value);
    std::optional<Failure> get_failure() const;
    std::optional<Failure> get_cancellation() const;
    // A Result.Ok argument becomes its payload; a Result.Err records the
    // run's failure and fails.
    VmResult<Val> fail_on_error_result(const Val& value);
    void set_emitter(std::shared_ptr<emitter::EngineEventEmitter> emitter);
    void set_db_pool(std::shared_ptr<db::DbPool> pool);
    void set_file_storage(std::shared_ptr<storage::FileStorage> storage);
    void set_event_publisher(std::shared_ptr<event::EventPublisher> publisher);
    void set_stream_publisher(std::shared_ptr<stream::StreamPublisher> publisher);
    // Emits through the emitter when there is one and a context.
    void emit_event(emitter::EngineEvent event);
    bool recording() const noexcept { return emitter_ != nullptr && execution_context.has_value(); }
    // True once per run, across its parallel work, for the caller that
    // reports how the run ended; a winning set_failure or set_cancellation
    // reports only when it also wins this.
    bool claim_run_end() noexcept { return run_end_->claim(); }

    // --- namespaces and variables (variables.cpp) ---------------------------------------
    void ensure_namespace(std::string_view name);
    // `name` absent: the current namespace; "::" is put in front when missing.
    const Variables* get_namespace(std::optional<std::string_view> name) const;
    std::optional<Val> get_namespace_variable(std::optional<std::string_view> name, std::string_view variable) const;
    VmStatus store_variable(std::string_view name, Val value);
    // Sets a variable of the current namespace directly.
    void store_namespace_variable(std::string_view name, Val value);
    VmResult<Val> lookup_variable(std::string_view name) const;
    std::optional<Val> lookup_qualified_variable(std::string_view name) const;
    std::optional<Val> load_scoped_variable(std::string_view name) const;
    VmResult<Val> resolve_qualified_reference(std::string_view name);
    void sync_secret_keys_to_execution_context();

    // --- calls (function_call.cpp, function_lookup.cpp, lambda.cpp, ...) ------------------
    VmResult<Val> call_function_by_id(std::uint32_t function_id, Args args);
    // The Call instruction's callee in `function_register`.
    VmResult<Val> execute_function_call(std::uint32_t function_register, Args args);
    VmResult<Val> call_function_by_name(std::string_view name, Args args);
    VmResult<Val> execute_function_call_by_name(std::string_view name, Args args);
    VmResult<Val> execute_function_call_by_qualified_name(std::string_view name, Args args);
    // The engine's direct call of one function.
    VmResult<Val> call_function_unified(std::string_view name, Args args);
    VmResult<Val> call_value(const Val& callee, Args args);
    VmResult<Val> call_boxed_fn_call(const ast::FnCall& node);
    VmResult<Val> execute_lambda(const Val& lambda, Args args);
    VmResult<Val> execute_call_lib(Args args);
    // Natives: CallNative's road (errors fail) and CallLibBuiltin's (errors
    // become Result.Err values).
    VmResult<Val> call_kivlib_function(std::string_view name, Args args);
    VmResult<Val> call_lib_builtin(std::string_view name, Args args);
    std::optional<std::string> resolve_function_name(std::string_view name) const;
    std::optional<std::uint32_t> find_function_overload(std::string_view name, Args args) const;
    std::optional<std::string> find_core_function(std::string_view name) const;
    std::optional<std::string> find_type_implementation(std::string_view source_type, std::string_view target_type) const;
    VmStatus increment_call_function_depth();
    void decrement_call_function_depth();

    // --- typed values and run-time syntax values (construct_typed.cpp, ast_eval.cpp) ------
    VmResult<Val> construct_typed_recursive(const Val& value, const Val& type_info);
    VmResult<Val> evaluate_ast_value(const ast::Value& value);
    VmResult<Val> resolve_deferred_values(const Val& value);

    // --- member access (member_access.cpp) -----------------------------------------------
    VmResult<Val> dot_access(const Val& object, std::string_view name) const;
    VmStatus set_property(Val& target, std::string_view name, Val value) const;

    // --- flows (flows.cpp, parallel_flow.cpp) --------------------------------------------
    Val collect_flow_result(const FlowContext& flow) const;
    VmStatus execute_parallel_flow(ParallelFlowBuffer buffer);
    // "run_<id>[/call_<id>][/flow_<id>]"; nothing without an execution context.
    std::optional<std::string> runtime_path() const;

    // --- read access for natives, the engine and tests -----------------------------------
    const bytecode::BytecodeProgram& program() const noexcept { return *artefacts_.program; }
    const Artefacts& artefacts() const noexcept { return artefacts_; }
    const Val& options() const noexcept { return options_; }
    std::uint32_t thread_count() const noexcept { return thread_count_; }
    bool isolation() const noexcept { return isolation_; }
    const std::shared_ptr<FailureState>& failure_state() const noexcept { return failure_state_; }
    const std::shared_ptr<CancellationState>& cancellation_state() const noexcept { return cancellation_state_; }
    void share_failure_state(std::shared_ptr<FailureState> state) { failure_state_ = std::move(state); }
    void share_cancellation_state(std::shared_ptr<CancellationState> state) { cancellation_state_ = std::move(state); }
    const std::shared_ptr<emitter::EngineEventEmitter>& emitter() const noexcept { return emitter_; }
    const std::shared_ptr<db::DbPool>& db_pool() const noexcept { return db_pool_; }
    const std::shared_ptr<storage::FileStorage>& file_storage() const noexcept { return file_storage_; }
    const std::shared_ptr<event::EventPublisher>& event_publisher() const noexcept { return event_publisher_; }
    const std::shared_ptr<stream::StreamPublisher>& stream_publisher() const noexcept { return stream_publisher_; }
    // The run's output captures, shared with every VM of the run.
    ::kiv::lang::kiv::io::OutputCapture& output_capture() const noexcept { return *output_capture_; }
    // Hands this VM's services and shared records to a VM doing its parallel
    // work (emitter, context, storage, publishers, output capture, failure and
    // cancellation).
    void share_services_with(VM& worker) const;

    // --- state (public as the machine's parts and natives work on it) --------------------
    std::vector<Val> registers;
    std::uint64_t base_register_count = 256;
    std::uint64_t peak_registers = 256;
    std::uint64_t peak_namespace_vars = 0;
    std::uint64_t pc = 0;
    std::optional<std::uint32_t> skip_branch;
    std::vector<ScopeFrame> scope_stack;
    bytecode::TextOrderedMap<Variables> namespaces;
    std::string current_namespace = "::kiv::main";
    std::optional<std::string> current_function;
    std::vector<FlowContext> flow_stack;
    std::optional<ParallelFlowBuffer> parallel_buffer;
    std::vector<CallRecord> call_stack;
    std::uint32_t user_call_depth = 0;
    std::uint32_t call_function_depth = 0;
    // Nesting of function bodies and lambdas run on this VM's stack, by any
    // road; bounds native stack use.
    std::uint32_t body_depth = 0;
    std::uint32_t template_depth = 0;
    bool error_capture = false;
    // While set, a Result.Err argument passes as it is (lazy arguments of
    // is-ok, is-err, fail, cancel).
    bool suppress_error_failures = false;
    // Instructions run since the current execute or range began, by every
    // runner.
    std::uint64_t instructions_executed = 0;
    // The code whose instructions pc counts (for source locations); for a
    // lambda, the lambda running (its unit key is worked out only when a
    // location is looked up).
    bytecode::CodeUnit code_unit = bytecode::CodeUnit::entry();
    const bytecode::LambdaInfo* code_lambda = nullptr;
    // Per function id: calls of it in progress on this VM. A call of a
    // function already running must keep its caller's registers.
    std::vector<std::uint32_t> running_calls;
    // Per function id: the registers its body writes, ascending (computed
    // on the first recursive call).
    std::vector<std::optional<std::vector<std::uint32_t>>> written_registers;
    std::optional<event::ExecutionContext> execution_context;
    bytecode::TextHashMap<Val> context_storage;
    std::unordered_set<std::string> secret_keys;
    std::unordered_set<std::uint64_t> secret_value_hashes;
    const std::chrono::steady_clock::time_point start_instant;
    const emitter::UtcTime start_time;

    // Counts one instruction against the budget of the current run; every
    // runner calls it once per instruction.
    VmStatus count_instruction() {
        if (++instructions_executed <= kInstructionLimit) [[likely]]
            return {};
        return instruction_limit_error();
    }

private:
    VmStatus grow_and_set_register(std::uint32_t reg, Val value);
    std::unexpected<VMError> instruction_limit_error() const;

    Artefacts artefacts_;
    Val options_;
    std::uint32_t thread_count_ = 4;
    bool isolation_ = false;
    std::shared_ptr<FailureState> failure_state_;
    std::shared_ptr<CancellationState> cancellation_state_;
    std::shared_ptr<RunEndClaim> run_end_ = std::make_shared<RunEndClaim>();
    std::shared_ptr<emitter::EngineEventEmitter> emitter_;
    std::shared_ptr<db::DbPool> db_pool_;
    std::shared_ptr<storage::FileStorage> file_storage_;
    std::shared_ptr<event::EventPublisher> event_publisher_;
    std::shared_ptr<stream::StreamPublisher> stream_publisher_;
    std::shared_ptr<::kiv::lang::kiv::io::OutputCapture> output_capture_;

public:
    // The step's handlers, one per instruction kind (expanded from the
    // instruction table; the kinds the compiler never emits share one
    // "Unimplemented" handler).
#define KIV_VM_HANDLER(Name, ...) VmStatus exec(const bytecode::op::Name& instruction);
    KIV_INSTRUCTION_SET(KIV_VM_HANDLER)
#undef KIV_VM_HANDLER
};

// A Box holding a FunctionRef with the name and no arity.
Val make_function_ref_value(std::string_view name);

}  // namespace kiv::lang::vm
