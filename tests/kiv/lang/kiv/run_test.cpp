#include "kiv/lang/kiv/run.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/emitter/emitter.hpp"
#include "kiv/lang/event/execution_context.hpp"
#include "kiv/lang/kiv/native_call.hpp"
#include "kiv/lang/vm/support.hpp"
#include "kiv/log.hpp"

namespace {

using namespace kiv::lang::kiv::test;
using kiv::lang::bytecode::LambdaInfo;
using kiv::lang::emitter::RecordingEmitter;
using kiv::lang::event::ExecutionContext;
using kiv::lang::kiv::KivlibResult;
using kiv::lang::vm::VM;
using ::kiv::uuid::Uuid;
using ::kiv::val::Val;

KivlibResult call(VM& vm, std::string_view name, const std::vector<Val>& args) {
    const auto* function = kiv::lang::kiv::kivlib_registry().get(name);
    if (function == nullptr) return std::unexpected("no " + std::string(name));
    return function->call(vm, args);
}

Val typed(std::string_view type, std::initializer_list<std::pair<Val, Val>> fields) {
    return Val::typed(type, Val::map(fields));
}

Val failure(std::string_view message, Val error) {
    return typed("::kiv::run/Failure", {{Val::str("$msg"), Val::str(message)}, {Val::str("$err"), std::move(error)}});
}

Val cancellation(std::string_view message, Val data) {
    return typed("::kiv::run/Cancellation", {{Val::str("$msg"), Val::str(message)}, {Val::str("$data"), std::move(data)}});
}

Val exit_failure(std::int64_t code) {
    return failure("Process exited with code " + std::to_string(code),
                   Val::map({{Val::str("exit_code"), int_(code)}}));
}

Uuid id(std::string_view text) { return Uuid::parse(text).value(); }

std::unique_ptr<VM> plain_vm() { return kiv::lang::vm::test::ProgramBuilder{}.vm(); }

std::unique_ptr<VM> isolated_vm() {
    return kiv::lang::vm::test::ProgramBuilder{}.vm(Val::map({{Val::str("isolation"), Val::boolean(true)}}));
}

// A VM that reports run events to the returned emitter.
std::shared_ptr<RecordingEmitter> record_events(VM& vm) {
    auto emitter = std::make_shared<RecordingEmitter>();
    vm.set_emitter(emitter);
    vm.execution_context = ExecutionContext::for_run(id("0190a5b2-0000-7000-8000-000000000001"),
                                                     id("0190a5b2-0000-7000-8000-000000000002"));
    return emitter;
}

std::string recorded(const std::optional<kiv::lang::vm::Failure>& record) {
    return record ? record->message + " | " + record->value.debug_string() : "<none>";
}

// Lambdas as a compiled program makes them. A lambda's code refers to its
// program's constants, so the natives run them on that program's machine.
struct Lambdas {
    kiv::lang::vm::test::Compiled compiled;
    Val get(std::string_view name) const {
        auto value = compiled.vm->get_namespace_variable("::kiv::main", name);
        EXPECT_TRUE(value.has_value()) << name;
        return value.value_or(Val::null());
    }
    // The same lambda as the thunk of a lazy argument.
    Val lazy(std::string_view name) const {
        const auto* lambda = get(name).as_box().as<LambdaInfo>();
        EXPECT_NE(lambda, nullptr) << name;
        auto thunk = std::make_unique<LambdaInfo>(lambda != nullptr ? *lambda : LambdaInfo{});
        thunk->is_lazy_param = true;
        return Val::boxed(std::move(thunk));
    }
    // Fresh failure and cancellation records, as the next case's run has.
    VM& fresh_vm() const {
        compiled.vm->share_failure_state(std::make_shared<kiv::lang::vm::FailureState>());
        compiled.vm->share_cancellation_state(
            std::make_shared<kiv::lang::vm::CancellationState>(kiv::lang::vm::FailureState::Kind::Cancellation));
        return *compiled.vm;
    }
};

Lambdas compile_lambdas() {
    auto compiled = kiv::lang::vm::test::compile_source(
        "seven () { 7 }\n"
        "identity (x) { x }\n"
        "pair (a, b) { a }\n"
        "failing () { pair(1) }\n"
        "gives-err () { !::kiv::math/add(\"a\", 1) }\n");
    EXPECT_TRUE(compiled.vm->execute().has_value());
    return Lambdas{std::move(compiled)};
}

// Replaces the process exit for a test's lifetime and keeps the statuses asked for.
class ExitRecorder {
public:
    ExitRecorder() : previous_(kiv::lang::kiv::run::set_process_exit(record)) { statuses().clear(); }
    ~ExitRecorder() { kiv::lang::kiv::run::set_process_exit(previous_); }
    ExitRecorder(const ExitRecorder&) = delete;
    ExitRecorder& operator=(const ExitRecorder&) = delete;
    static std::vector<int>& statuses() {
        static std::vector<int> seen;
        return seen;
    }

private:
    static void record(int status) { statuses().push_back(status); }
    kiv::lang::kiv::run::ProcessExit previous_;
};

}  // namespace

TEST(RunFail, RecordsTheTypedFailureWithTheMessageTakenFromTheError) {
    const Val disk_full = Val::map({{Val::str("message"), Val::str("disk full")}, {Val::str("code"), int_(28)}});
    const Val message_not_text = Val::map({{Val::str("message"), int_(5)}, {Val::str("msg"), Val::str("x")}});
    const Val msg_only = Val::map({{Val::str("msg"), Val::str("m")}});
    const Val dollar_msg = Val::map({{Val::str("$msg"), Val::str("y")}});
    const Val no_message = Val::map({{Val::str("other"), Val::str("z")}});
    // Data shaped like a compiled lambda stays data.
    const Val lambda_shaped = Val::map({{Val::str("parameters"), Val::vec({})},
                                        {Val::str("instructions"), Val::vec({})},
                                        {Val::str("register_count"), int_(1)}});
    struct Case {
        std::vector<Val> args;
        std::string message;
        Val error;
    };
    const std::vector<Case> cases = {
        {{Val::str("timeout")}, "timeout", Val::str("timeout")},
        {{disk_full}, "disk full", disk_full},
        {{message_not_text}, "Execution failed", message_not_text},
        {{msg_only}, "m", msg_only},
        {{dollar_msg}, "y", dollar_msg},
        {{no_message}, "Execution failed", no_message},
        {{int_(42)}, "Execution failed", int_(42)},
        {{Val::null()}, "Execution failed", Val::null()},
        {{Val::str("m"), int_(1)}, "m", int_(1)},
        {{Val::str("m"), disk_full}, "m", disk_full},
        {{lambda_shaped}, "Execution failed", lambda_shaped},
        {{Val::str("m"), lambda_shaped}, "m", lambda_shaped},
    };
    for (const auto& c : cases) {
        auto vm = plain_vm();
        EXPECT_EQ(outcome(call(*vm, "::kiv::run/fail", c.args)), "error: " + c.message);
        EXPECT_EQ(recorded(vm->get_failure()), c.message + " | " + failure(c.message, c.error).debug_string());
        EXPECT_FALSE(vm->get_cancellation().has_value());
    }
}

TEST(RunFail, RunsOnlyACompiledThunk) {
    const auto lambdas = compile_lambdas();
    const Val identity = lambdas.get("identity");
    const Val failing = lambdas.get("failing");
    struct Case {
        std::vector<Val> args;
        std::string message;
        Val error;
    };
    const std::vector<Case> cases = {
        {{Val::str("m"), lambdas.get("seven")}, "m", int_(7)},
        {{lambdas.get("seven")}, "Execution failed", int_(7)},
        {{Val::str("m"), identity}, "m", identity},
        // A thunk that fails is passed on as it is.
        {{Val::str("m"), failing}, "m", failing},
    };
    for (const auto& c : cases) {
        VM& vm = lambdas.fresh_vm();
        EXPECT_EQ(outcome(call(vm, "::kiv::run/fail", c.args)), "error: " + c.message);
        EXPECT_EQ(recorded(vm.get_failure()), c.message + " | " + failure(c.message, c.error).debug_string());
    }
}

// A lazy argument's Err result is the error value, not the run's failure.
TEST(RunFail, TakesALazyArgumentsErrAsItsValue) {
    const auto lambdas = compile_lambdas();
    VM& vm = lambdas.fresh_vm();
    (void)call(vm, "::kiv::run/fail", {Val::str("m"), lambdas.lazy("gives-err")});
    EXPECT_EQ(recorded(vm.get_failure()),
              "m | " + failure("m", Val::result_err(Val::str("Runtime error: add requires numbers"))).debug_string());
}

TEST(RunFail, LeavesTheErrorSuppressionAsItFoundIt) {
    const auto lambdas = compile_lambdas();
    for (const char* name : {"seven", "gives-err", "failing"}) {
        for (bool before : {false, true}) {
            VM& vm = lambdas.fresh_vm();
            vm.suppress_error_failures = before;
            (void)call(vm, "::kiv::run/fail", {Val::str("m"), lambdas.lazy(name)});
            (void)call(vm, "::kiv::run/cancel", {Val::str("m"), lambdas.lazy(name)});
            EXPECT_EQ(vm.suppress_error_failures, before) << name;
        }
    }
}


TEST(RunControl, RejectsBadArgumentsWithoutRecording) {
    struct Case {
        std::string_view native;
        std::vector<Val> args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"::kiv::run/fail", {}, "error: fail expects 1 or 2 arguments, got 0"},
        {"::kiv::run/fail", {Val::str("a"), int_(1), int_(2)}, "error: fail expects 1 or 2 arguments, got 3"},
        {"::kiv::run/fail", {int_(1), Val::str("x")}, "error: fail: first argument must be a string message"},
        {"::kiv::run/cancel", {}, "error: cancel expects 1 or 2 arguments, got 0"},
        {"::kiv::run/cancel", {Val::str("a"), int_(1), int_(2)}, "error: cancel expects 1 or 2 arguments, got 3"},
        {"::kiv::run/cancel", {int_(5)}, "error: cancel: first argument must be a string message"},
        {"::kiv::run/cancel", {int_(5), Val::str("d")}, "error: cancel: first argument must be a string message"},
        {"::kiv::run/exit", {int_(1), int_(2)}, "error: ::kiv::run/exit expects 1 argument, got 2"},
        {"::kiv::run/exit", {Val::str("1")}, "error: Exit code must be an integer"},
    };
    ExitRecorder exits;
    for (bool isolation : {false, true}) {
        for (const auto& c : cases) {
            auto vm = isolation ? isolated_vm() : plain_vm();
            const auto events = record_events(*vm);
            EXPECT_EQ(outcome(call(*vm, c.native, c.args)), c.expected);
            EXPECT_FALSE(vm->get_failure().has_value()) << c.expected;
            EXPECT_FALSE(vm->get_cancellation().has_value()) << c.expected;
            EXPECT_TRUE(events->event_types().empty()) << c.expected;
        }
    }
    EXPECT_TRUE(ExitRecorder::statuses().empty());
}

// A run reports one end: the first record of either kind reports it, a
// later one of the other kind is recorded but not reported.
TEST(RunControl, OnlyTheFirstRecordReportsTheRunsEnd) {
    for (bool fail_first : {true, false}) {
        auto vm = plain_vm();
        const auto events = record_events(*vm);
        const auto fail = [&](std::string_view message) {
            EXPECT_EQ(outcome(call(*vm, "::kiv::run/fail", {Val::str(message)})), "error: " + std::string(message));
        };
        const auto cancel = [&](std::string_view message) {
            EXPECT_EQ(outcome(call(*vm, "::kiv::run/cancel", {Val::str(message)})),
                      cancellation(message, Val::null()).debug_string());
        };
        if (fail_first) {
            fail("first");
            cancel("stop");
        } else {
            cancel("stop");
            fail("first");
        }
        fail("second");
        cancel("again");
        EXPECT_EQ(recorded(vm->get_failure()), "first | " + failure("first", Val::str("first")).debug_string());
        EXPECT_EQ(recorded(vm->get_cancellation()), "stop | " + cancellation("stop", Val::null()).debug_string());
        const auto reported = events->events();
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].event_type, fail_first ? "run:fail" : "run:cancel");
        const Val* value = reported[0].data.get(fail_first ? "failure" : "cancellation");
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, fail_first ? failure("first", Val::str("first")) : cancellation("stop", Val::null()));
    }
}

// Flows failing and cancelling at once on their own threads: whichever
// records first reports the run's end, and nothing else does.
TEST(RunControl, ParallelFlowsReportOneEnd) {
    auto compiled = kiv::lang::vm::test::compile_source(
        "result parallel {\n"
        "  a ::kiv::run/fail(\"boom\")\n"
        "  b ::kiv::run/cancel(\"stop\")\n"
        "  c ::kiv::run/fail(\"bang\")\n"
        "  d ::kiv::run/cancel(\"halt\")\n"
        "}\n");
    const auto events = record_events(*compiled.vm);
    (void)compiled.vm->execute();
    std::vector<std::string> ends;
    for (const auto& type : events->event_types())
        if (type.starts_with("run:") && type != "run:start") ends.push_back(type);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_TRUE(ends[0] == "run:fail" || ends[0] == "run:cancel") << ends[0];
}


TEST(RunControl, LogsNoSecretValue) {
    auto vm = plain_vm();
    ASSERT_TRUE(call(*vm, "::kiv::ctx/set-secret", {Val::str("token"), Val::str("hunter2")}).has_value());
    const auto secret = call(*vm, "::kiv::ctx/get", {Val::str("token")});
    ASSERT_TRUE(secret.has_value());
    kiv::lang::vm::test::VmLogCapture log(spdlog::level::debug, ::kiv::log::target("kiv::lang::kiv::run"));
    (void)call(*vm, "::kiv::run/fail", {Val::str("m"), Val::map({{Val::str("token"), *secret}})});
    (void)call(*vm, "::kiv::run/cancel", {Val::str("m"), Val::vec({*secret})});
    EXPECT_FALSE(log.contains("hunter2"));
    EXPECT_TRUE(log.contains("<secret>"));
    // The recorded failure keeps the value; the run recording masks it.
    EXPECT_EQ(*vm->get_failure()->value.get("$val")->get("$err")->get("token"), *secret);
}

TEST(RunControl, RecordsWithoutReportingWhenNothingListens) {
    auto without_context = plain_vm();
    const auto events = std::make_shared<RecordingEmitter>();
    without_context->set_emitter(events);
    auto without_emitter = plain_vm();
    without_emitter->execution_context = ExecutionContext::for_run(Uuid::v4(), Uuid::v4());
    for (VM* vm : {without_context.get(), without_emitter.get()}) {
        (void)call(*vm, "::kiv::run/fail", {Val::str("boom")});
        (void)call(*vm, "::kiv::run/cancel", {Val::str("stop"), int_(3)});
        EXPECT_EQ(recorded(vm->get_failure()), "boom | " + failure("boom", Val::str("boom")).debug_string());
        EXPECT_EQ(recorded(vm->get_cancellation()), "stop | " + cancellation("stop", int_(3)).debug_string());
    }
    EXPECT_TRUE(events->event_types().empty());
}

TEST(RunCancel, RecordsTheTypedCancellationAndGivesItAsTheValue) {
    const auto lambdas = compile_lambdas();
    const Val why = Val::map({{Val::str("why"), Val::str("user")}});
    // Data shaped like a compiled lambda stays data.
    const Val lambda_shaped = Val::map({{Val::str("parameters"), Val::vec({})},
                                        {Val::str("instructions"), Val::vec({})},
                                        {Val::str("register_count"), int_(1)}});
    struct Case {
        std::vector<Val> args;
        Val data;
    };
    const std::vector<Case> cases = {
        {{Val::str("stop")}, Val::null()},
        {{Val::str("stop"), why}, why},
        {{Val::str("stop"), lambdas.get("seven")}, int_(7)},
        {{Val::str("stop"), lambdas.get("identity")}, lambdas.get("identity")},
        {{Val::str("stop"), lambdas.get("failing")}, lambdas.get("failing")},
        {{Val::str("stop"), lambda_shaped}, lambda_shaped},
    };
    for (const auto& c : cases) {
        VM& vm = lambdas.fresh_vm();
        EXPECT_EQ(outcome(call(vm, "::kiv::run/cancel", c.args)), cancellation("stop", c.data).debug_string());
        EXPECT_EQ(recorded(vm.get_cancellation()), "stop | " + cancellation("stop", c.data).debug_string());
        EXPECT_FALSE(vm.get_failure().has_value());
    }
}

TEST(RunExit, EndsTheProcessWithAStatusThatKeepsFailureVisible) {
    struct Case {
        std::vector<Val> args;
        int status;
    };
    const std::vector<Case> cases = {
        {{}, 0},
        {{int_(0)}, 0},
        {{int_(3)}, 3},
        {{int_((std::int64_t{1} << 32) + 3)}, 3},
        {{int_(std::int64_t{1} << 32)}, 0},
        {{int_(-1)}, -1},
        // Low byte 0 would read as success to the parent.
        {{int_(256)}, 1},
        {{int_(-256)}, 1},
        {{int_(257)}, 257},
    };
    for (const auto& c : cases) {
        ExitRecorder exits;
        auto vm = plain_vm();
        const auto events = record_events(*vm);
        (void)call(*vm, "::kiv::run/exit", c.args);
        EXPECT_EQ(ExitRecorder::statuses(), std::vector<int>{c.status}) << c.status;
        EXPECT_FALSE(vm->get_failure().has_value());
        EXPECT_TRUE(events->event_types().empty());
    }
}

// The real end of the process, in a child process.
TEST(RunExitDeathTest, EndsTheProcessWithTheStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::pair<std::int64_t, int>> cases = {{3, 3}, {256, 1}, {0, 0}};
    for (const auto& [code, status] : cases) {
        EXPECT_EXIT((void)call(*plain_vm(), "::kiv::run/exit", {int_(code)}), ::testing::ExitedWithCode(status), "")
            << code;
    }
}

TEST(RunExit, TurnsANonZeroCodeIntoAFailureWhenIsolated) {
    struct Case {
        std::vector<Val> args;
        std::optional<std::int64_t> failed_with;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{int_(0)}, std::nullopt},
        {{int_(std::int64_t{1} << 32)}, std::nullopt},
        {{int_(3)}, 3},
        {{int_((std::int64_t{1} << 32) + 3)}, 3},
        {{int_((std::int64_t{1} << 32) - 1)}, -1},
        {{int_(-1)}, -1},
        {{int_(256)}, 256},
    };
    ExitRecorder exits;
    for (const auto& c : cases) {
        auto vm = isolated_vm();
        const auto events = record_events(*vm);
        const auto result = call(*vm, "::kiv::run/exit", c.args);
        if (!c.failed_with) {
            EXPECT_EQ(outcome(result), Val::null().debug_string());
            EXPECT_FALSE(vm->get_failure().has_value());
            EXPECT_TRUE(events->event_types().empty());
            continue;
        }
        const std::string message = "Process exited with code " + std::to_string(*c.failed_with);
        EXPECT_EQ(outcome(result), "error: " + message);
        EXPECT_EQ(recorded(vm->get_failure()), message + " | " + exit_failure(*c.failed_with).debug_string());
        EXPECT_EQ(events->event_types(), std::vector<std::string>{"run:fail"});
    }
    EXPECT_TRUE(ExitRecorder::statuses().empty());
}

TEST(RunExit, AnIsolatedExitAfterAFailureKeepsTheFirst) {
    auto vm = isolated_vm();
    const auto events = record_events(*vm);
    (void)call(*vm, "::kiv::run/fail", {Val::str("first")});
    EXPECT_EQ(outcome(call(*vm, "::kiv::run/exit", {int_(2)})), "error: Process exited with code 2");
    EXPECT_EQ(vm->get_failure()->message, "first");
    EXPECT_EQ(events->event_types(), std::vector<std::string>{"run:fail"});
}

TEST(RunControl, AFailingProgramReportsOneFailure) {
    auto compiled = kiv::lang::vm::test::compile_source("result ::kiv::run/fail(\"boom\", 5)");
    const auto events = record_events(*compiled.vm);
    const auto outcome_of_run = compiled.vm->execute();
    ASSERT_FALSE(outcome_of_run.has_value());
    EXPECT_EQ(recorded(compiled.vm->get_failure()), "boom | " + failure("boom", int_(5)).debug_string());
    std::size_t fails = 0;
    for (const auto& type : events->event_types()) fails += type == "run:fail" ? 1 : 0;
    EXPECT_EQ(fails, 1u);
}

TEST(RunInfo, GivesDefaultsWithoutAContext) {
    auto vm = plain_vm();
    const Val start = typed("::kiv::time/Instant",
                            {{Val::str("epochNanoseconds"), int_(vm->start_time.time_since_epoch().count())}});
    const Val null_id = Val::map({{Val::str("id"), Val::null()}});
    const Val expected = typed(
        "::kiv::run/RunInfo",
        {
            {Val::str("run"), typed("::kiv::run/Run", {{Val::str("id"), Val::null()},
                                                       {Val::str("type"), Val::str("cli")},
                                                       {Val::str("status"), Val::str("running")},
                                                       {Val::str("start-time"), start},
                                                       {Val::str("retry-attempt"), int_(0)},
                                                       {Val::str("max-retries"), int_(0)},
                                                       {Val::str("retry-delay"), int_(0)},
                                                       {Val::str("origin-run-id"), Val::null()}})},
            {Val::str("stream"), Val::typed("::kiv::run/Stream", null_id)},
            {Val::str("build"), typed("::kiv::run/Build", {{Val::str("id"), Val::null()}, {Val::str("hash"), Val::null()}})},
            {Val::str("project"),
             typed("::kiv::run/Project", {{Val::str("id"), Val::null()}, {Val::str("name"), Val::null()}})},
            {Val::str("env"), typed("::kiv::run/Env", {{Val::str("id"), Val::null()}, {Val::str("name"), Val::null()}})},
            {Val::str("user"), Val::typed("::kiv::run/User", null_id)},
            {Val::str("org"), Val::typed("::kiv::run/Org", null_id)},
        });
    EXPECT_EQ(outcome(call(*vm, "::kiv::run/info", {})), expected.debug_string());
    // Arguments are ignored, and the start stays the VM's own.
    EXPECT_EQ(outcome(call(*vm, "::kiv::run/info", {int_(1), Val::str("x"), Val::null()})), expected.debug_string());
    const Val* start_time = expected.get("$val")->get("run")->get("$val")->get("start-time");
    EXPECT_EQ(start_time->get("epochNanoseconds"), nullptr);
}

TEST(RunInfo, ReadsTheExecutionContext) {
    auto vm = plain_vm();
    ExecutionContext context = ExecutionContext::for_run(id("0190A5B2-AAAA-7000-8000-00000000000A"),
                                                         id("0190a5b2-bbbb-7000-8000-00000000000b"), 2);
    context.build_id = id("0190a5b2-cccc-7000-8000-00000000000c");
    context.project_id = id("0190a5b2-dddd-7000-8000-00000000000d");
    context.project_name = "shop";
    context.env_name = "";
    context.user_id = id("0190a5b2-eeee-7000-8000-00000000000e");
    context.origin_run_id = id("0190a5b2-ffff-7000-8000-00000000000f");
    context.retry_attempt = 2;
    context.max_retries = 3;
    context.retry_delay_ms = -250;
    context.event_id = Uuid::v4();
    vm->execution_context = context;
    const auto result = call(*vm, "::kiv::run/info", {});
    ASSERT_TRUE(result.has_value());
    const Val& info = *result->get("$val");
    const auto field = [&](std::string_view record, std::string_view key) {
        const Val* value = info.get(record)->get("$val")->get(key);
        return value != nullptr ? value->debug_string() : "<absent>";
    };
    const auto text = [](std::string_view value) { return Val::str(value).debug_string(); };
    EXPECT_EQ(field("run", "id"), text("0190a5b2-aaaa-7000-8000-00000000000a"));
    EXPECT_EQ(field("run", "type"), text("event"));
    EXPECT_EQ(field("run", "retry-attempt"), int_(2).debug_string());
    EXPECT_EQ(field("run", "max-retries"), int_(3).debug_string());
    EXPECT_EQ(field("run", "retry-delay"), int_(-250).debug_string());
    EXPECT_EQ(field("run", "origin-run-id"), text("0190a5b2-ffff-7000-8000-00000000000f"));
    EXPECT_EQ(field("stream", "id"), text("0190a5b2-bbbb-7000-8000-00000000000b"));
    EXPECT_EQ(field("build", "id"), text("0190a5b2-cccc-7000-8000-00000000000c"));
    EXPECT_EQ(field("build", "hash"), Val::null().debug_string());
    EXPECT_EQ(field("project", "name"), text("shop"));
    EXPECT_EQ(field("env", "id"), Val::null().debug_string());
    EXPECT_EQ(field("env", "name"), text(""));
    EXPECT_EQ(field("user", "id"), text("0190a5b2-eeee-7000-8000-00000000000e"));
    EXPECT_EQ(field("org", "id"), Val::null().debug_string());
    EXPECT_EQ(outcome(call(*vm, "::kiv::run/info", {})), result->debug_string());
}

TEST(RunInfo, NamesRunTypes) {
    const std::vector<std::pair<std::int16_t, std::string_view>> cases = {
        {1, "call"}, {2, "event"},   {3, "schedule"}, {4, "run"}, {5, "eval"},
        {6, "repl"}, {0, "unknown"}, {7, "unknown"},  {-1, "unknown"},
    };
    for (const auto& [type_id, name] : cases) EXPECT_EQ(kiv::lang::kiv::run::run_type_name(type_id), name) << type_id;
}
