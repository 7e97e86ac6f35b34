#include "kiv/lang/kiv/run.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/emitter/engine_event.hpp"
#include "kiv/lang/kiv/ctx.hpp"
#include "kiv/lang/vm/vm.hpp"
#include "kiv/log.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::kiv::run {
namespace {

using ::kiv::val::Val;

constexpr std::string_view kFailureType = "::kiv::run/Failure";
constexpr std::string_view kCancellationType = "::kiv::run/Cancellation";

spdlog::logger& logger() {
    static spdlog::logger& target = ::kiv::log::target("kiv::lang::kiv::run");
    return target;
}

// Ends at once, with the output written so far flushed: running static
// destructors while other threads of the run still use them could crash.
[[noreturn]] void end_process(int status) {
    std::fflush(nullptr);
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& target) { target->flush(); });
    std::_Exit(status);
}

std::atomic<ProcessExit> process_exit{end_process};

// --- lazy arguments -------------------------------------------------------------------

// The texts that differ between fail's error and cancel's data argument.
struct LazyWording {
    std::string_view failed_prefix;
};
constexpr LazyWording kFailWording{"Failed to evaluate lazy error argument: "};
constexpr LazyWording kCancelWording{"Failed to evaluate lazy data argument: "};

const bytecode::LambdaInfo* thunk_of(const Val& value) {
    if (!value.is_box()) return nullptr;
    const auto* lambda = value.as_box().as<bytecode::LambdaInfo>();
    return lambda != nullptr && lambda->parameters.empty() ? lambda : nullptr;
}

// A compiled thunk is run and gives its result; anything else, data that
// merely looks like a compiled lambda included, is its own value. A lazy
// parameter's Result.Err must stay a value here, not fail the run.
Val resolve_lazy_argument(vm::VM& machine, const Val& value, const LazyWording& wording) {
    const bytecode::LambdaInfo* thunk = thunk_of(value);
    if (thunk == nullptr) return value;
    const bool remembered = machine.suppress_error_failures;
    if (thunk->is_lazy_param) machine.suppress_error_failures = true;
    auto produced = machine.execute_lambda(value, {});
    machine.suppress_error_failures = remembered;
    if (produced) return std::move(*produced);
    logger().warn("{}{}", wording.failed_prefix, produced.error().to_string());
    return value;
}

// --- typed values and recording -------------------------------------------------------

Val typed_record(std::string_view type, std::string_view message, std::string_view payload_key, Val payload) {
    return Val::typed(type, Val::map({{Val::str("$msg"), Val::str(message)}, {Val::str(payload_key), std::move(payload)}}));
}

// Records the failure; only the winning record reports the run's end, and
// only when the run's end was not reported yet (a cancellation came first).
void record_failure(vm::VM& machine, const std::string& message, const Val& failure, std::string_view emitted_line) {
    if (!machine.set_failure(message, failure) || !machine.recording() || !machine.claim_run_end()) return;
    machine.emitter()->emit(emitter::build_run_fail_event(*machine.execution_context, failure));
    logger().debug("{}", emitted_line);
}

void record_cancellation(vm::VM& machine, const std::string& message, const Val& cancellation) {
    if (!machine.set_cancellation(message, cancellation) || !machine.recording() || !machine.claim_run_end()) return;
    machine.emitter()->emit(emitter::build_run_cancel_event(*machine.execution_context, cancellation));
    logger().debug("VM: Emitted run:cancel event with Cancellation type");
}

// A copy in which every value read under a secret key is "<secret>".
Val redacted(const vm::VM& machine, const Val& value) {
    if (machine.secret_value_hashes.contains(ctx::secret_fingerprint(value))) return Val::str("<secret>");
    if (value.is_vec()) {
        ::kiv::val::ValVec items;
        for (const Val& item : value.as_vec()) items.push_back(redacted(machine, item));
        return Val::vec(std::move(items));
    }
    if (value.is_map()) {
        ::kiv::val::ValMap entries;
        for (const auto& [key, entry] : value.as_map()) entries.insert(key, redacted(machine, entry));
        return Val::map(std::move(entries));
    }
    return value;
}

// The debug form for a log line, which never shows a secret.
std::string loggable(const vm::VM& machine, const Val& value) {
    return machine.secret_value_hashes.empty() ? value.debug_string() : redacted(machine, value).debug_string();
}

std::string count_message(std::string_view prefix, std::size_t count) { return std::string(prefix) + std::to_string(count); }

// --- fail -------------------------------------------------------------------------------

std::string message_of_error(const Val& error) {
    if (error.is_str()) return std::string(error.as_str());
    if (error.is_map()) {
        for (std::string_view key : {"message", "msg", "$msg"}) {
            const Val* found = error.get(key);
            if (found == nullptr) continue;
            return found->is_str() ? std::string(found->as_str()) : "Execution failed";
        }
    }
    return "Execution failed";
}

KivlibResult fail_native(vm::VM& machine, KivlibArgs args) {
    std::string message;
    Val error;
    if (args.size() == 1) {
        error = resolve_lazy_argument(machine, args[0], kFailWording);
        message = message_of_error(error);
    } else if (args.size() == 2) {
        if (!args[0].is_str()) return std::unexpected("fail: first argument must be a string message");
        message = std::string(args[0].as_str());
        error = resolve_lazy_argument(machine, args[1], kFailWording);
    } else {
        return std::unexpected(count_message("fail expects 1 or 2 arguments, got ", args.size()));
    }
    logger().debug("VM: fail called with msg: '{}', err: {}", message, loggable(machine, error));
    const Val failure = typed_record(kFailureType, message, "$err", std::move(error));
    record_failure(machine, message, failure, "VM: Emitted run:fail event with Failure type");
    return std::unexpected(std::move(message));
}

// --- cancel -----------------------------------------------------------------------------

KivlibResult cancel_native(vm::VM& machine, KivlibArgs args) {
    if (args.empty() || args.size() > 2)
        return std::unexpected(count_message("cancel expects 1 or 2 arguments, got ", args.size()));
    if (!args[0].is_str()) return std::unexpected("cancel: first argument must be a string message");
    std::string message(args[0].as_str());
    Val data = args.size() == 2 ? resolve_lazy_argument(machine, args[1], kCancelWording) : Val::null();
    logger().debug("VM: cancel called with msg: '{}', data: {}", message, loggable(machine, data));
    Val cancellation = typed_record(kCancellationType, message, "$data", std::move(data));
    record_cancellation(machine, message, cancellation);
    // The call's value is the cancellation itself: as an error it would
    // reach the next call as an Err and be taken for the run's failure.
    return cancellation;
}

// --- exit -------------------------------------------------------------------------------

KivlibResult exit_native(vm::VM& machine, KivlibArgs args) {
    if (args.size() > 1) return std::unexpected(count_message("::kiv::run/exit expects 1 argument, got ", args.size()));
    if (args.size() == 1 && !args[0].is_int()) return std::unexpected("Exit code must be an integer");
    const std::int32_t code = args.empty() ? 0 : exit_code_of(args[0].as_int());
    if (!machine.isolation()) {
        process_exit.load()(exit_status_for(code));
        return Val::null();  // reached only when a test replaced the process exit
    }
    logger().debug("Isolation mode: exit({}) - harmonizing behavior", code);
    if (code == 0) return Val::null();
    std::string message = "Process exited with code " + std::to_string(code);
    const Val failure =
        typed_record(kFailureType, message, "$err", Val::map({{Val::str("exit_code"), Val::integer(code)}}));
    record_failure(machine, message, failure, "VM: Emitted run:fail event for exit(" + std::to_string(code) + ")");
    return std::unexpected(std::move(message));
}

// --- info -------------------------------------------------------------------------------

Val optional_text_value(const std::optional<std::string>& text) { return text ? Val::str(*text) : Val::null(); }

Val id_record(std::string_view type, Val id) { return Val::typed(type, Val::map({{Val::str("id"), std::move(id)}})); }

Val id_and_record(std::string_view type, Val id, std::string_view key, Val value) {
    return Val::typed(type, Val::map({{Val::str("id"), std::move(id)}, {Val::str(key), std::move(value)}}));
}

// The nested instant form: the count sits under "$val".
Val start_instant(const vm::VM& machine) {
    const std::int64_t nanoseconds = machine.start_time.time_since_epoch().count();
    return Val::typed("::kiv::time/Instant", Val::map({{Val::str("epochNanoseconds"), Val::integer(nanoseconds)}}));
}

// What a run record reads from a context; the defaults stand in without one.
struct RunFields {
    Val id;
    std::string_view type = "cli";
    std::int64_t retry_attempt = 0;
    std::int64_t max_retries = 0;
    std::int64_t retry_delay = 0;
    Val origin_run_id;
};

Val run_record(const RunFields& fields, Val start_time) {
    return Val::typed("::kiv::run/Run", Val::map({
                                            {Val::str("id"), fields.id},
                                            {Val::str("type"), Val::str(fields.type)},
                                            {Val::str("status"), Val::str("running")},
                                            {Val::str("start-time"), std::move(start_time)},
                                            {Val::str("retry-attempt"), Val::integer(fields.retry_attempt)},
                                            {Val::str("max-retries"), Val::integer(fields.max_retries)},
                                            {Val::str("retry-delay"), Val::integer(fields.retry_delay)},
                                            {Val::str("origin-run-id"), fields.origin_run_id},
                                        }));
}

KivlibResult info_native(vm::VM& machine, KivlibArgs) {
    // An empty context gives every optional field as absent, so one road
    // serves both cases; only the run's own fields differ.
    static const event::ExecutionContext kNoContext;
    const auto& context = machine.execution_context ? *machine.execution_context : kNoContext;
    const bool present = machine.execution_context.has_value();
    RunFields fields;
    if (present) {
        fields = RunFields{
            .id = Val::str(context.run_id.to_string()),
            .type = run_type_name(context.run_type_id),
            .retry_attempt = context.retry_attempt,
            .max_retries = context.max_retries,
            .retry_delay = context.retry_delay_ms,
            .origin_run_id = optional_id_value(context.origin_run_id),
        };
    }
    Val run = run_record(fields, start_instant(machine));
    Val stream = id_record("::kiv::run/Stream", present ? Val::str(context.stream_id.to_string()) : Val::null());
    Val build = id_and_record("::kiv::run/Build", optional_id_value(context.build_id), "hash",
                              optional_text_value(context.build_hash));
    Val project = id_and_record("::kiv::run/Project", optional_id_value(context.project_id), "name",
                                optional_text_value(context.project_name));
    Val env = id_and_record("::kiv::run/Env", optional_id_value(context.env_id), "name",
                            optional_text_value(context.env_name));
    Val user = id_record("::kiv::run/User", optional_id_value(context.user_id));
    Val org = id_record("::kiv::run/Org", optional_id_value(context.org_id));
    return Val::typed("::kiv::run/RunInfo", Val::map({
                                                {Val::str("run"), std::move(run)},
                                                {Val::str("stream"), std::move(stream)},
                                                {Val::str("build"), std::move(build)},
                                                {Val::str("project"), std::move(project)},
                                                {Val::str("env"), std::move(env)},
                                                {Val::str("user"), std::move(user)},
                                                {Val::str("org"), std::move(org)},
                                            }));
}

}  // namespace

std::int32_t exit_code_of(std::int64_t value) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

int exit_status_for(std::int32_t code) noexcept {
    if (code != 0 && (static_cast<std::uint32_t>(code) & 0xFFu) == 0) return 1;
    return code;
}

ProcessExit set_process_exit(ProcessExit exit_function) noexcept { return process_exit.exchange(exit_function); }

Val optional_id_value(const std::optional<uuid::Uuid>& id) { return id ? Val::str(id->to_string()) : Val::null(); }

std::string_view run_type_name(std::int16_t run_type_id) noexcept {
    static constexpr std::array<std::string_view, 6> kNames = {"call", "event", "schedule", "run", "eval", "repl"};
    if (run_type_id < 1 || run_type_id > static_cast<std::int16_t>(kNames.size())) return "unknown";
    return kNames[static_cast<std::size_t>(run_type_id - 1)];
}

std::vector<NativeImplementation> natives() {
    return {
        {"::kiv::run/fail", KivlibFunction::VmAware{fail_native}},
        {"::kiv::run/cancel", KivlibFunction::VmAware{cancel_native}},
        {"::kiv::run/exit", KivlibFunction::VmAware{exit_native}},
        {"::kiv::run/info", KivlibFunction::VmAware{info_native}},
    };
}

}  // namespace kiv::lang::kiv::run
