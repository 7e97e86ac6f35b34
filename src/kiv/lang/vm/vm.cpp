// Construction of a VM, its registers, its failure and cancellation records
// and its service slots.

#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/emitter/engine_event.hpp"
#include "kiv/lang/kiv/output_capture.hpp"
#include "kiv/lang/vm/call_records.hpp"
#include "kiv/lang/vm/vm_internal.hpp"

namespace kiv::lang::vm {

namespace {

Val default_options() { return Val::map({{Val::str("threads"), Val::integer(4)}}); }

}  // namespace

VM::VM(Artefacts artefacts, std::optional<Val> options)
    : start_instant(std::chrono::steady_clock::now()),
      start_time(utc_now()),
      artefacts_(std::move(artefacts)),
      options_(options ? std::move(*options) : default_options()),
      failure_state_(std::make_shared<FailureState>(FailureState::Kind::Failure)),
      cancellation_state_(std::make_shared<CancellationState>(FailureState::Kind::Cancellation)),
      output_capture_(std::make_shared<::kiv::lang::kiv::io::OutputCapture>()) {
    if (!artefacts_.function_bases && artefacts_.function_mapping)
        artefacts_.function_bases = index_function_bases(*artefacts_.function_mapping);
    const std::int64_t threads = options_.get_path_i64_or("threads", 4);
    thread_count_ = threads < 2 ? 1u : static_cast<std::uint32_t>(std::min<std::int64_t>(threads, 1 << 16));
    isolation_ = options_.get_bool_or("isolation", false);
    logger().debug("VM: Initializing with thread_count = {}", thread_count_);
    logger().debug("VM: Isolation mode enabled = {}", isolation_);
    const std::uint32_t entry_registers = artefacts_.program ? artefacts_.program->entry_register_count : 0;
    base_register_count = std::min<std::uint64_t>(std::max<std::uint64_t>(256, entry_registers), kMaxRegisters);
    registers.assign(base_register_count, Val());
    peak_registers = base_register_count;
    scope_stack.emplace_back();
    ensure_namespace("::kiv::main");
}

VM::~VM() = default;

// --- registers ------------------------------------------------------------------------------

VmStatus VM::grow_and_set_register(std::uint32_t reg, Val value) {
    // A register number no compiled program uses: refuse rather than
    // allocate on the word of the code.
    if (reg >= kMaxRegisters) return std::unexpected(VMError(InvalidRegister{reg}));
    registers.resize(static_cast<std::size_t>(reg) + 1);
    peak_registers = std::max<std::uint64_t>(peak_registers, registers.size());
    registers[reg] = std::move(value);
    return {};
}

VmResult<std::vector<Val>> read_register_window(const VM& vm, std::uint32_t start, std::uint32_t count) {
    std::vector<Val> values;
    values.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        auto value = vm.read_register(start + k);
        if (!value) return std::unexpected(std::move(value.error()));
        values.push_back(std::move(*value));
    }
    return values;
}

// --- depth ------------------------------------------------------------------------------------

std::string recursion_limit_message(std::uint32_t depth) {
    return fmt::format(
        "Function call recursion limit reached (depth {}). This usually indicates a circular dependency in function "
        "calls.",
        depth);
}

BodyDepthGuard::BodyDepthGuard(VM& vm) : vm_(vm) {
    if (vm_.body_depth > kCallDepthLimit) return;
    ++vm_.body_depth;
    raised_ = true;
}

BodyDepthGuard::~BodyDepthGuard() {
    if (raised_) --vm_.body_depth;
}

VMError BodyDepthGuard::error() const {
    logger().debug("Function call recursion limit reached at depth {}", vm_.body_depth);
    return VMError::runtime(recursion_limit_message(vm_.body_depth));
}

// --- failures and cancellation ------------------------------------------------------------

bool VM::set_failure(std::string message, Val value) { return failure_state_->record(std::move(message), std::move(value)); }

bool VM::set_cancellation(std::string message, Val value) {
    return cancellation_state_->record(std::move(message), std::move(value));
}

std::optional<Failure> VM::get_failure() const { return failure_state_->get(); }
std::optional<Failure> VM::get_cancellation() const { return cancellation_state_->get(); }

VmResult<Val> VM::fail_on_error_result(const Val& value) {
    if (value.is_box() || suppress_error_failures || !value.is_map()) return value;
    if (value.is_result_ok()) {
        const Val* payload = value.get("$val");
        return payload != nullptr ? *payload : Val();
    }
    if (!value.is_result_err()) return value;
    const Val* stored = value.get("$val");
    Val payload = stored != nullptr ? *stored : Val();
    std::string message = "Error Result encountered";
    if (payload.is_str()) {
        message = payload.as_str();
    } else if (const Val* text = payload.is_map() ? payload.get("$msg") : nullptr; text != nullptr && text->is_str()) {
        message = text->as_str();
    }
    // Only the recording that wins reports the run's end.
    if (set_failure(message, payload) && recording() && claim_run_end()) {
        Val failure = Val::map({{Val::str("$msg"), Val::str(message)}, {Val::str("$err"), payload}});
        emitter_->emit(emitter::build_run_fail_event(*execution_context, std::move(failure)));
    }
    return std::unexpected(VMError::runtime("Result error: " + message));
}

// --- services ----------------------------------------------------------------------------------

void VM::set_emitter(std::shared_ptr<emitter::EngineEventEmitter> emitter) { emitter_ = std::move(emitter); }
void VM::set_db_pool(std::shared_ptr<db::DbPool> pool) { db_pool_ = std::move(pool); }
void VM::set_file_storage(std::shared_ptr<storage::FileStorage> storage) { file_storage_ = std::move(storage); }
void VM::set_event_publisher(std::shared_ptr<event::EventPublisher> publisher) {
    event_publisher_ = std::move(publisher);
}
void VM::set_stream_publisher(std::shared_ptr<stream::StreamPublisher> publisher) {
    stream_publisher_ = std::move(publisher);
}

void VM::emit_event(emitter::EngineEvent event) {
    if (emitter_) emitter_->emit(std::move(event));
}

void VM::share_services_with(VM& worker) const {
    worker.emitter_ = emitter_;
    worker.execution_context = execution_context;
    worker.db_pool_ = db_pool_;
    worker.file_storage_ = file_storage_;
    worker.event_publisher_ = event_publisher_;
    worker.stream_publisher_ = stream_publisher_;
    worker.output_capture_ = output_capture_;
    worker.context_storage = context_storage;
    worker.secret_keys = secret_keys;
    worker.secret_value_hashes = secret_value_hashes;
    worker.failure_state_ = failure_state_;
    worker.cancellation_state_ = cancellation_state_;
    worker.run_end_ = run_end_;
}

void VM::sync_secret_keys_to_execution_context() {
    if (!execution_context) {
        KIV_VM_TRACE("sync_secret_keys_to_execution_context: no execution_context to sync to");
        return;
    }
    execution_context->secret_keys = secret_keys;
    KIV_VM_TRACE("sync_secret_keys_to_execution_context: synced {} secret keys", secret_keys.size());
}

Val make_function_ref_value(std::string_view name) {
    return Val::boxed(std::make_unique<function_ref::FunctionRef>(std::string(name), std::nullopt));
}

}  // namespace kiv::lang::vm
