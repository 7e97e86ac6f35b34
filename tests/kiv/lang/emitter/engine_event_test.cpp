#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kiv/lang/emitter/emitter.hpp"
#include "kiv/lang/emitter/engine_event.hpp"
#include "kiv/lang/event/execution_context.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::emitter {
namespace {

using event::ExecutionContext;
using uuid::Uuid;
using val::Val;
using namespace std::chrono;
using namespace std::chrono_literals;

// 2026-05-04T10:11:12 plus the given sub-second part.
UtcTime may_fourth(nanoseconds sub_second) {
    return sys_days{year{2026} / May / 4} + 10h + 11min + 12s + sub_second;
}

std::vector<std::string> keys_of(const Val& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.as_map()) keys.emplace_back(key.as_str());
    return keys;
}

const Val& at(const Val& map, std::string_view key) {
    const Val* value = map.get(key);
    if (value == nullptr) throw std::runtime_error("no key " + std::string(key));
    return *value;
}

bool is_rfc3339_utc(const Val& text) {
    return text.is_str() && text.as_str().size() >= 25 && text.as_str().ends_with("+00:00") &&
           text.as_str()[10] == 'T';
}

ExecutionContext sample_context() {
    ExecutionContext context = ExecutionContext::for_run(Uuid::v7(), Uuid::v7(), 3);
    context.env_id = Uuid::v7();
    context.secret_keys = {"api_key"};
    context.secret_value_hashes = {42, 7};
    return context;
}

TEST(EmitterTimeText, FewestFractionDigitsThatKeepEveryDigit) {
    struct Case {
        UtcTime time;
        const char* text;
    };
    const Case cases[] = {
        {may_fourth(0ns), "2026-05-04T10:11:12+00:00"},
        {may_fourth(120ms), "2026-05-04T10:11:12.120+00:00"},
        {may_fourth(1ms), "2026-05-04T10:11:12.001+00:00"},
        {may_fourth(500us), "2026-05-04T10:11:12.000500+00:00"},
        {may_fourth(123456us), "2026-05-04T10:11:12.123456+00:00"},
        {may_fourth(123456700ns), "2026-05-04T10:11:12.123456700+00:00"},
        {may_fourth(1ns), "2026-05-04T10:11:12.000000001+00:00"},
        {may_fourth(999999999ns), "2026-05-04T10:11:12.999999999+00:00"},
        {UtcTime{}, "1970-01-01T00:00:00+00:00"},
        // Before the epoch the date and seconds round down, the fraction stays positive.
        {UtcTime{} - 1ns, "1969-12-31T23:59:59.999999999+00:00"},
        {UtcTime{} - 1500ms, "1969-12-31T23:59:58.500+00:00"},
        {sys_days{year{2024} / February / 29} + 23h + 59min + 59s, "2024-02-29T23:59:59+00:00"},
        {sys_days{year{2000} / January / 1} + 7h + 5min + 9s + 10ms, "2000-01-01T07:05:09.010+00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(rfc3339_text(c.time), c.text);
}

TEST(EmitterRunEvents, PayloadKeysTypeAndContextCopy) {
    const ExecutionContext context = sample_context();
    const Val failure = Val::str("boom");
    const Val cancellation = Val::typed(val::kCancellationType, Val::str("stop"));
    struct Case {
        EngineEvent event;
        const char* type;
        std::vector<std::string> keys;
        Val value;  // under the second key, when there is one
    };
    const Case cases[] = {
        {build_run_start_event(context), "run:start", {"start_time"}, Val::null()},
        {build_run_stop_event(context, Val::null()), "run:stop", {"stop_time", "result"}, Val::null()},
        {build_run_stop_event(context, Val::integer(5)), "run:stop", {"stop_time", "result"}, Val::integer(5)},
        {build_run_fail_event(context, failure), "run:fail", {"stop_time", "failure"}, failure},
        {build_run_cancel_event(context, cancellation), "run:cancel", {"stop_time", "cancellation"}, cancellation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.event.event_type, c.type);
        EXPECT_EQ(c.event.context, context);
        ASSERT_TRUE(c.event.data.is_map());
        EXPECT_EQ(keys_of(c.event.data), c.keys);
        EXPECT_TRUE(is_rfc3339_utc(at(c.event.data, c.keys[0])));
        if (c.keys.size() > 1) {
            const Val& value = at(c.event.data, c.keys[1]);
            EXPECT_EQ(value.kind(), c.value.kind());
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(EmitterCallStopEvent, ReturnValueAndErrorRecording) {
    const Val ok_five = Val::result_ok(Val::integer(5));
    const Val err = Val::result_err(Val::str("bad"));
    // A Result.Ok map without its payload is kept whole.
    const Val bare_ok = Val::map({{Val::str("$type"), Val::str(val::kResultOkType)}});
    struct Case {
        const char* name;
        std::optional<Val> return_value;
        std::optional<std::string> error;
        Val recorded_return;
        Val recorded_error;
    };
    const Case cases[] = {
        {"no return value", std::nullopt, std::nullopt, Val::null(), Val::null()},
        {"Ok unwrapped", ok_five, std::nullopt, Val::integer(5), Val::null()},
        {"only one Ok layer", Val::result_ok(ok_five), std::nullopt, ok_five, Val::null()},
        {"Err kept whole", err, std::string("bad"), err, Val::str("bad")},
        {"Ok without payload", bare_ok, std::nullopt, bare_ok, Val::null()},
        {"plain value", Val::str("x"), std::nullopt, Val::str("x"), Val::null()},
        {"empty error text is kept", std::nullopt, std::string(), Val::null(), Val::str("")},
    };
    const ExecutionContext context = sample_context();
    const Uuid call_id = Uuid::v7();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EngineEvent event =
            build_call_stop_event(context, call_id, c.return_value, c.error, may_fourth(120ms), 1500);
        EXPECT_EQ(event.event_type, "call:stop");
        EXPECT_EQ(keys_of(event.data),
                  (std::vector<std::string>{"call_id", "return_value", "error", "end_time", "duration_us"}));
        EXPECT_EQ(at(event.data, "call_id"), Val::str(call_id.to_string()));
        EXPECT_EQ(at(event.data, "return_value").kind(), c.recorded_return.kind());
        EXPECT_EQ(at(event.data, "return_value"), c.recorded_return);
        EXPECT_EQ(at(event.data, "error").kind(), c.recorded_error.kind());
        EXPECT_EQ(at(event.data, "error"), c.recorded_error);
        EXPECT_EQ(at(event.data, "end_time"), Val::str("2026-05-04T10:11:12.120+00:00"));
        EXPECT_EQ(at(event.data, "duration_us"), Val::integer(1500));
    }
}

TEST(EmitterCallStopEvent, DurationBeyondIntRangeStaysPositive) {
    const EngineEvent event = build_call_stop_event(sample_context(), Uuid::v7(), std::nullopt, std::nullopt,
                                                    may_fourth(0ns), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(at(event.data, "duration_us"), Val::integer(std::numeric_limits<std::int64_t>::max()));
}

TEST(EmitterCallStartData, KeysInOrderWithSourceKeysLast) {
    const Uuid call_id = Uuid::v7();
    const Uuid parent_id = Uuid::v7();
    struct Case {
        const char* name;
        std::optional<Uuid> parent;
        std::optional<SourcePosition> source;
        std::optional<Val> flow;
        Val parent_text;
        Val file;
        std::int64_t line, column, position;
        Val recorded_flow;
    };
    const Case cases[] = {
        {"top call without source", std::nullopt, std::nullopt, std::nullopt, Val::null(), Val::null(), 0, 0, 0,
         Val::null()},
        {"position without file", parent_id, SourcePosition{std::nullopt, 3, 4, 25}, std::nullopt,
         Val::str(parent_id.to_string()), Val::str("<unknown>"), 3, 4, 25, Val::null()},
        {"full source and flow", parent_id, SourcePosition{"main.kiv", 12, 1, 200}, Val::str("flow-1"),
         Val::str(parent_id.to_string()), Val::str("main.kiv"), 12, 1, 200, Val::str("flow-1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Val data = call_start_data(CallStart{
            .call_id = call_id,
            .parent_call_id = c.parent,
            .function_name = "::app/greet",
            .static_scope = "::app",
            .runtime_path = "main/greet",
            .call_depth = 2,
            .args = {Val::str("Ada"), Val::integer(1)},
            .start_time = may_fourth(123456700ns),
            .source = c.source,
            .flow = c.flow,
        });
        EXPECT_EQ(keys_of(data),
                  (std::vector<std::string>{"call_id", "parent_call_id", "function_name", "static_scope",
                                            "runtime_path", "call_depth", "args", "start_time", "flow", "file",
                                            "line", "column", "position"}));
        EXPECT_EQ(at(data, "call_id"), Val::str(call_id.to_string()));
        EXPECT_EQ(at(data, "parent_call_id").kind(), c.parent_text.kind());
        EXPECT_EQ(at(data, "parent_call_id"), c.parent_text);
        EXPECT_EQ(at(data, "function_name"), Val::str("::app/greet"));
        EXPECT_EQ(at(data, "static_scope"), Val::str("::app"));
        EXPECT_EQ(at(data, "runtime_path"), Val::str("main/greet"));
        EXPECT_EQ(at(data, "call_depth"), Val::integer(2));
        EXPECT_EQ(at(data, "args"), Val::vec({Val::str("Ada"), Val::integer(1)}));
        EXPECT_EQ(at(data, "start_time"), Val::str("2026-05-04T10:11:12.123456700+00:00"));
        EXPECT_EQ(at(data, "flow").kind(), c.recorded_flow.kind());
        EXPECT_EQ(at(data, "flow"), c.recorded_flow);
        EXPECT_EQ(at(data, "file").kind(), c.file.kind());
        EXPECT_EQ(at(data, "file"), c.file);
        EXPECT_EQ(at(data, "line"), Val::integer(c.line));
        EXPECT_EQ(at(data, "column"), Val::integer(c.column));
        EXPECT_EQ(at(data, "position"), Val::integer(c.position));
    }
}

TEST(EmitterEngineEvent, MakeKeepsItsInputsAndStampsIdAndTime) {
    const ExecutionContext context = sample_context();
    const UtcTime before = system_clock::now();
    const EngineEvent event = EngineEvent::make(context, "stream:data", Val::vec({Val::integer(1)}));
    const UtcTime after = system_clock::now();
    EXPECT_EQ(event.event_type, "stream:data");
    EXPECT_EQ(event.context, context);
    EXPECT_EQ(event.data, Val::vec({Val::integer(1)}));
    EXPECT_NE(event.event_id, Uuid::nil());
    EXPECT_LE(before, event.timestamp);
    EXPECT_LE(event.timestamp, after);
}

TEST(EmitterEngineEvent, LaterEventsGetLaterIds) {
    const ExecutionContext context = sample_context();
    const EngineEvent first = build_run_start_event(context);
    const EngineEvent second = build_run_stop_event(context, Val::null());
    const std::string first_text = first.event_id.to_string();
    const std::string second_text = second.event_id.to_string();
    EXPECT_EQ(first.event_id.version(), 7);
    EXPECT_EQ(first_text.size(), 36u);
    EXPECT_LT(first_text, second_text);
    EXPECT_LT(first.event_id.bytes(), second.event_id.bytes());
    EXPECT_LE(first.timestamp, second.timestamp);
}

TEST(EmitterEngineEvent, CarriesASnapshotOfTheContext) {
    ExecutionContext context = sample_context();
    const EngineEvent event = build_run_start_event(context);
    context.secret_value_hashes.insert(99);
    context.run_id = Uuid::v7();
    EXPECT_EQ(event.context.secret_value_hashes, (std::unordered_set<std::uint64_t>{42, 7}));
    EXPECT_EQ(event.context.secret_keys, (std::unordered_set<std::string>{"api_key"}));
    EXPECT_NE(event.context.run_id, context.run_id);
}

TEST(EmitterRecording, KeepsEventsAndAnswersFlushAndShutdown) {
    const auto recorder = std::make_shared<RecordingEmitter>();
    const std::shared_ptr<EngineEventEmitter> emitter = recorder;
    const ExecutionContext context = sample_context();
    emitter->emit(build_run_start_event(context));
    EXPECT_TRUE(emitter->flush().has_value());
    emitter->emit(build_run_stop_event(context, Val::integer(1)));
    EXPECT_FALSE(recorder->was_shut_down());
    EXPECT_TRUE(emitter->shutdown().has_value());
    EXPECT_TRUE(recorder->was_shut_down());
    EXPECT_EQ(recorder->flush_count(), 1u);
    EXPECT_EQ(recorder->event_types(), (std::vector<std::string>{"run:start", "run:stop"}));
    EXPECT_EQ(at(recorder->events()[1].data, "result"), Val::integer(1));
}

TEST(EmitterRecording, ConcurrentEmitsAreAllKeptInPerThreadOrder) {
    RecordingEmitter recorder;
    constexpr int kThreads = 4;
    constexpr std::int64_t kPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&recorder, t] {
            const ExecutionContext context = ExecutionContext::for_run(Uuid::v7(), Uuid::nil(), std::int16_t(t));
            for (std::int64_t i = 0; i < kPerThread; ++i)
                recorder.emit(EngineEvent::make(context, "stream:data", Val::integer(i)));
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::vector<EngineEvent> events = recorder.events();
    ASSERT_EQ(events.size(), std::size_t(kThreads * kPerThread));
    std::vector<std::int64_t> next(kThreads, 0);
    for (const EngineEvent& event : events) {
        std::int64_t& expected = next[std::size_t(event.context.run_type_id)];
        EXPECT_EQ(event.data.as_int(), expected);
        ++expected;
    }
}

TEST(ExecutionContextRecord, DefaultsOfAFirstAttempt) {
    const Uuid run_id = Uuid::v7();
    const Uuid stream_id = Uuid::v7();
    const ExecutionContext context = ExecutionContext::for_run(run_id, stream_id, -2);
    EXPECT_EQ(context.run_id, run_id);
    EXPECT_EQ(context.stream_id, stream_id);
    EXPECT_EQ(context.run_type_id, -2);
    EXPECT_EQ(context.max_retries, 0);
    EXPECT_EQ(context.retry_delay_ms, 1000);
    EXPECT_EQ(context.retry_attempt, 0);
    EXPECT_FALSE(context.env_id || context.env_name || context.user_id || context.org_id || context.build_id ||
                 context.build_hash || context.project_id || context.project_name || context.event_id ||
                 context.origin_run_id);
    EXPECT_TRUE(context.secret_keys.empty());
    EXPECT_TRUE(context.secret_value_hashes.empty());
    EXPECT_EQ(ExecutionContext{}.run_id, Uuid::nil());
}

TEST(ExecutionContextRecord, CopiesAreIndependent) {
    const ExecutionContext original = sample_context();
    ExecutionContext copy = original;
    EXPECT_EQ(copy, original);
    copy.secret_keys.insert("token");
    copy.project_name = "shop";
    EXPECT_NE(copy, original);
    EXPECT_EQ(original.secret_keys.size(), 1u);
    EXPECT_FALSE(original.project_name);
}

}  // namespace
}  // namespace kiv::lang::emitter
