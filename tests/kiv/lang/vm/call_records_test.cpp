// Call records, the runtime path, the call-function depth of the `call`
// native, and the "call:start" and "call:stop" events of compiled calls.

#include <gtest/gtest.h>

#include <functional>

#include "kiv/lang/emitter/emitter.hpp"
#include "kiv/lang/vm/support.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::vm::test {
namespace {

using bytecode::FlowKind;
using bytecode::FunctionInfo;
using namespace std::chrono_literals;

FunctionInfo function(std::string name, std::vector<std::string> params, std::vector<Instruction> code) {
    FunctionInfo info;
    info.name = std::move(name);
    info.arity = static_cast<std::uint8_t>(params.size());
    info.param_names = std::move(params);
    info.instructions = std::move(code);
    info.register_count = 10;
    return info;
}

// A function whose body answers with a constant.
FunctionInfo constant_function(ProgramBuilder& builder, std::string name, Val value) {
    return function(
        std::move(name), {},
        {op::LoadConst{.dest = 201, .constant = builder.constant(std::move(value))}, op::Return{.value = 201}});
}

// A function whose body calls function `callee` without arguments and answers with its value.
FunctionInfo calling(std::string name, std::uint32_t callee) {
    return function(std::move(name), {},
                    {op::CallUserFunction{.dest = 202, .function_id = callee, .args_start = 0, .args_count = 0},
                     op::Return{.value = 202}});
}

std::shared_ptr<emitter::RecordingEmitter> record(VM& vm) {
    auto recorder = std::make_shared<emitter::RecordingEmitter>();
    vm.set_emitter(recorder);
    vm.execution_context = event::ExecutionContext::for_run(uuid::Uuid::v7(), uuid::Uuid::v7());
    return recorder;
}

std::string field(const emitter::EngineEvent& event, std::string_view key) {
    const Val* value = event.data.get(key);
    return value != nullptr ? value->debug_string() : "<absent>";
}

std::string text(const emitter::EngineEvent& event, std::string_view key) {
    const Val* value = event.data.get(key);
    return value != nullptr && value->is_str() ? std::string(value->as_str()) : "<not text>";
}

std::vector<std::string> keys(const Val& map) {
    std::vector<std::string> out;
    for (const auto& [key, value] : map.as_map()) out.push_back(std::string(key.as_str()));
    return out;
}

// The "call:start" event of `function_name`.
const emitter::EngineEvent* start_of(const std::vector<emitter::EngineEvent>& events, std::string_view function_name) {
    for (const auto& event : events) {
        if (event.event_type == "call:start" && text(event, "function_name") == function_name) return &event;
    }
    return nullptr;
}

// --- records ------------------------------------------------------------------------------------

TEST(CallRecords, StartTimesLieOnTheRunsMonotonicTimeLine) {
    const emitter::UtcTime run_start{std::chrono::sys_days{std::chrono::January / 1 / 2024}};
    const auto run_instant = std::chrono::steady_clock::now() - 5ms;
    const auto parent = uuid::Uuid::v7();
    const auto before = std::chrono::steady_clock::now();
    const CallRecord record = CallRecord::make("f", "g", parent, 3, run_start, run_instant);
    const auto after = std::chrono::steady_clock::now();
    EXPECT_EQ(record.name, "f");
    EXPECT_EQ(record.function_name, "g");
    EXPECT_EQ(record.parent_call_id, parent);
    EXPECT_EQ(record.call_depth, 3U);
    EXPECT_EQ(record.call_id.to_string()[14], '7');
    EXPECT_NE(record.call_id, CallRecord::make("f", "g", parent, 3, run_start, run_instant).call_id);
    EXPECT_GE(record.start_instant, before);
    EXPECT_LE(record.start_instant, after);
    EXPECT_GE(record.start_time - run_start, before - run_instant);
    EXPECT_LE(record.start_time - run_start, after - run_instant);

    // A clock reading before the run's start, or a sum past the date range,
    // counts as no time elapsed.
    const auto now = std::chrono::steady_clock::now();
    EXPECT_EQ(CallRecord::make("f", "f", std::nullopt, 0, run_start, now + 1h).start_time, run_start);
    const emitter::UtcTime last = emitter::UtcTime::max() - 1ns;
    EXPECT_EQ(CallRecord::make("f", "f", std::nullopt, 0, last, now - 1s).start_time, last);
}

TEST(CallRecords, TheRuntimePathNamesOnlyTheInnermostCallAndFlow) {
    auto vm = ProgramBuilder{}.vm();
    EXPECT_EQ(vm->runtime_path(), std::nullopt);
    vm->execution_context = event::ExecutionContext::for_run(uuid::Uuid::v7(), uuid::Uuid::v7());
    const std::string run = "run_" + vm->execution_context->run_id.to_string();
    EXPECT_EQ(vm->runtime_path(), run);

    FlowContext outer_flow;
    outer_flow.flow_id = uuid::Uuid::v7();
    FlowContext inner_flow;
    inner_flow.flow_id = uuid::Uuid::v7();
    vm->flow_stack = {outer_flow, inner_flow};
    EXPECT_EQ(vm->runtime_path(), run + "/flow_" + inner_flow.flow_id.to_string());

    for (int i = 0; i < 2; ++i)
        vm->call_stack.push_back(CallRecord::make("f", "f", std::nullopt, 0, vm->start_time, vm->start_instant));
    EXPECT_EQ(vm->runtime_path(),
              run + "/call_" + vm->call_stack.back().call_id.to_string() + "/flow_" + inner_flow.flow_id.to_string());
    vm->flow_stack.clear();
    EXPECT_EQ(vm->runtime_path(), run + "/call_" + vm->call_stack.back().call_id.to_string());
}

TEST(CallFunctionDepth, AllowsTwoHundredFiftySevenNestedCalls) {
    auto vm = ProgramBuilder{}.vm();
    for (int i = 0; i < 257; ++i) ASSERT_TRUE(vm->increment_call_function_depth()) << i;
    auto refused = vm->increment_call_function_depth();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(),
              "Runtime error: Call function recursion limit reached (depth 257). This indicates infinite recursion in "
              "the call function.");
    EXPECT_EQ(vm->call_function_depth, 257U);
    for (int i = 0; i < 258; ++i) vm->decrement_call_function_depth();
    EXPECT_EQ(vm->call_function_depth, 0U);
}

// --- events -------------------------------------------------------------------------------------

TEST(CallEvents, NothingIsSentWithoutAnEmitterAndAContext) {
    ProgramBuilder builder;
    const std::uint32_t inner = builder.function(constant_function(builder, "::m/inner", Val::integer(1)));
    const std::uint32_t outer = builder.function(calling("::m/outer", inner));
    for (const bool with_emitter : {false, true}) {
        auto vm = builder.vm();
        auto recorder = std::make_shared<emitter::RecordingEmitter>();
        if (with_emitter) vm->set_emitter(recorder);
        EXPECT_TRUE(vm->call_function_by_id(outer, {}));
        EXPECT_TRUE(vm->call_stack.empty());
        EXPECT_TRUE(recorder->events().empty());
    }
}

TEST(CallEvents, AnOutermostCallReportsItselfAndItsResult) {
    ProgramBuilder builder;
    FunctionInfo info = constant_function(builder, "::m/f", Val::result_ok(Val::integer(7)));
    info.param_names = {"a"};
    info.arity = 1;
    info.source = bytecode::SourceLocation{.file = "m.kiv", .line = 3, .column = 5, .position = 40, .length = 9};
    const std::uint32_t id = builder.function(std::move(info));
    auto vm = builder.vm();
    auto recorder = record(*vm);
    const std::vector<Val> args = {Val::integer(1)};
    ASSERT_TRUE(vm->call_function_by_id(id, args));
    EXPECT_TRUE(vm->call_stack.empty());

    const auto events = recorder->events();
    ASSERT_EQ(recorder->event_types(), (std::vector<std::string>{"call:start", "call:stop"}));
    const emitter::EngineEvent& start = events[0];
    const emitter::EngineEvent& stop = events[1];
    EXPECT_EQ(start.context, *vm->execution_context);
    EXPECT_EQ(keys(start.data), (std::vector<std::string>{"call_id", "parent_call_id", "function_name", "static_scope",
                                                          "runtime_path", "call_depth", "args", "start_time", "flow",
                                                          "file", "line", "column", "position"}));
    const std::string call_id = text(start, "call_id");
    EXPECT_EQ(call_id.size(), 36U);
    EXPECT_EQ(field(start, "parent_call_id"), "Null");
    EXPECT_EQ(text(start, "function_name"), "::m/f");
    EXPECT_EQ(text(start, "static_scope"), "::m/f");
    EXPECT_EQ(text(start, "runtime_path"), "run_" + vm->execution_context->run_id.to_string() + "/call_" + call_id);
    EXPECT_EQ(field(start, "call_depth"), "Int(0)");
    EXPECT_EQ(field(start, "args"), "Vec([Int(1)])");
    EXPECT_TRUE(text(start, "start_time").ends_with("+00:00"));
    EXPECT_EQ(field(start, "flow"), "Null");
    EXPECT_EQ(field(start, "file"), "Str(\"m.kiv\")");
    EXPECT_EQ(field(start, "line"), "Int(3)");
    EXPECT_EQ(field(start, "column"), "Int(5)");
    EXPECT_EQ(field(start, "position"), "Int(40)");

    EXPECT_EQ(text(stop, "call_id"), call_id);
    // A Result.Ok is recorded as its payload.
    EXPECT_EQ(field(stop, "return_value"), "Int(7)");
    EXPECT_EQ(field(stop, "error"), "Null");
    EXPECT_TRUE(stop.data.get("duration_us")->is_int());
    EXPECT_GE(stop.data.get("duration_us")->as_int(), 0);
}

TEST(CallEvents, NestedCallsNameTheirParentAndDepth) {
    ProgramBuilder builder;
    const std::uint32_t g = builder.function(constant_function(builder, "::m/g", Val::integer(7)));
    const std::uint32_t f = builder.function(calling("::m/f", g));
    // A tail call to another function is a nested call as well.
    const std::uint32_t h =
        builder.function(function("::m/h", {}, {op::TailCall{.function_id = g, .args_start = 0, .args_count = 0}}));
    for (const std::uint32_t outer : {f, h}) {
        auto vm = builder.vm();
        auto recorder = record(*vm);
        auto outcome = vm->call_function_by_id(outer, {});
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->debug_string(), "Int(7)");
        EXPECT_EQ(recorder->event_types(),
                  (std::vector<std::string>{"call:start", "call:start", "call:stop", "call:stop"}));
        const auto events = recorder->events();
        const std::string outer_id = text(events[0], "call_id");
        const std::string inner_id = text(events[1], "call_id");
        EXPECT_EQ(text(events[1], "function_name"), "::m/g");
        EXPECT_EQ(text(events[1], "parent_call_id"), outer_id);
        EXPECT_EQ(field(events[1], "call_depth"), "Int(1)");
        EXPECT_EQ(text(events[1], "runtime_path"),
                  "run_" + vm->execution_context->run_id.to_string() + "/call_" + inner_id);
        EXPECT_EQ(text(events[2], "call_id"), inner_id);
        EXPECT_EQ(text(events[3], "call_id"), outer_id);
        EXPECT_EQ(field(events[3], "return_value"), "Int(7)");
    }
}

TEST(CallEvents, TheSourceIsWhereTheFunctionIsDefined) {
    struct Case {
        std::optional<bytecode::SourceLocation> source;
        std::vector<std::string> expected;  // file, line, column, position
    };
    const std::vector<Case> cases = {
        {std::nullopt, {"Null", "Int(0)", "Int(0)", "Int(0)"}},
        {bytecode::SourceLocation{.line = 2, .column = 3, .position = 4},
         {"Str(\"<unknown>\")", "Int(2)", "Int(3)", "Int(4)"}},
        {bytecode::SourceLocation{.file = "x.kiv", .line = 1, .column = 1},
         {"Str(\"x.kiv\")", "Int(1)", "Int(1)", "Int(0)"}},
    };
    for (const Case& c : cases) {
        ProgramBuilder builder;
        FunctionInfo info = constant_function(builder, "::m/f", Val());
        info.source = c.source;
        const std::uint32_t id = builder.function(std::move(info));
        auto vm = builder.vm();
        auto recorder = record(*vm);
        ASSERT_TRUE(vm->call_function_by_id(id, {}));
        const std::vector<emitter::EngineEvent> events = recorder->events();
        const emitter::EngineEvent& start = events.at(0);
        EXPECT_EQ((std::vector<std::string>{field(start, "file"), field(start, "line"), field(start, "column"),
                                            field(start, "position")}),
                  c.expected);
    }
}

TEST(CallEvents, FlowInformationComesFromTheFunctionOrTheFlowInProgress) {
    struct Flow {
        FlowKind kind;
        std::optional<std::string> branch;
    };
    using Expected = std::function<Val(const std::string& innermost_flow_id)>;
    const auto flow_function = [](std::string_view type) -> Expected {
        return [type](const std::string&) {
            return Val::map({{Val::str("type"), Val::str(type)}, {Val::str("fn"), Val::boolean(true)}});
        };
    };
    const auto in_flow = [](std::string_view type, std::optional<std::string> branch) -> Expected {
        return [type, branch](const std::string& id) {
            Val info = Val::map({{Val::str("type"), Val::str(type)}, {Val::str("flow_id"), Val::str(id)}});
            if (branch) info.map_mut().insert("branch", Val::str(*branch));
            return info;
        };
    };
    const Expected none = [](const std::string&) { return Val(); };
    struct Case {
        std::optional<FlowKind> function_flow;
        std::vector<Flow> flows;
        Expected expected;
    };
    const std::vector<Case> cases = {
        {FlowKind::Parallel, {}, flow_function("parallel")},
        {FlowKind::Pipe, {}, flow_function("pipe")},
        {FlowKind::Cond, {}, flow_function("cond")},
        {FlowKind::CondAll, {}, flow_function("cond-all")},
        {FlowKind::Match, {}, flow_function("match")},
        {FlowKind::MatchAll, {}, flow_function("match-all")},
        {FlowKind::Pipe, {{FlowKind::Parallel, "yes#3"}}, flow_function("pipe")},
        {FlowKind::Serial, {{FlowKind::Parallel, std::nullopt}}, none},
        {std::nullopt, {}, none},
        // Branch names show their label, without the program-wide number.
        {std::nullopt, {{FlowKind::Parallel, "yes#3"}}, in_flow("parallel", "yes")},
        {std::nullopt,
         {{FlowKind::Serial, std::nullopt}, {FlowKind::Cond, std::nullopt}},
         in_flow("cond", std::nullopt)},
        {std::nullopt, {{FlowKind::Parallel, std::nullopt}, {FlowKind::Serial, std::nullopt}}, none},
    };
    for (const Case& c : cases) {
        ProgramBuilder builder;
        FunctionInfo info = constant_function(builder, "::m/f", Val());
        info.flow_type = c.function_flow;
        const std::uint32_t id = builder.function(std::move(info));
        auto vm = builder.vm();
        auto recorder = record(*vm);
        for (const Flow& flow : c.flows) {
            FlowContext context;
            context.flow_id = uuid::Uuid::v7();
            context.flow_type = flow.kind;
            context.current_branch = flow.branch;
            vm->flow_stack.push_back(std::move(context));
        }
        const std::string innermost = c.flows.empty() ? "" : vm->flow_stack.back().flow_id.to_string();
        ASSERT_TRUE(vm->call_function_by_id(id, {}));
        const std::vector<emitter::EngineEvent> events = recorder->events();
        const emitter::EngineEvent& start = events.at(0);
        EXPECT_EQ(field(start, "flow"), c.expected(innermost).debug_string());
        if (!c.flows.empty()) {
            EXPECT_TRUE(text(start, "runtime_path").ends_with("/flow_" + innermost));
        }
    }
}

TEST(CallEvents, AFailedCallSendsNoStop) {
    ProgramBuilder builder;
    const std::uint32_t broken = builder.function(function(
        "::m/broken", {}, {op::LoadVar{.dest = 200, .var_name = builder.text("missing")}, op::Return{.value = 200}}));
    const std::uint32_t outer = builder.function(calling("::m/outer", broken));
    auto vm = builder.vm();
    auto recorder = record(*vm);
    EXPECT_FALSE(vm->call_function_by_id(outer, {}));
    EXPECT_EQ(recorder->event_types(), (std::vector<std::string>{"call:start", "call:start"}));
    EXPECT_TRUE(vm->call_stack.empty());
}

TEST(CallEvents, AnErrResultIsRecordedWhole) {
    ProgramBuilder builder;
    const Val failed = Val::result_err(Val::str("e"));
    const std::uint32_t id = builder.function(constant_function(builder, "::m/f", failed));
    auto vm = builder.vm();
    auto recorder = record(*vm);
    ASSERT_TRUE(vm->call_function_by_id(id, {}));
    EXPECT_EQ(field(recorder->events().at(1), "return_value"), failed.debug_string());
}

TEST(CallEvents, ACallInsideAFlowHasTheEnclosingCallAsParent) {
    ProgramBuilder builder;
    const std::uint32_t g = builder.function(constant_function(builder, "::m/g", Val::integer(1)));
    const std::uint32_t f = builder.function(
        function("::m/f", {},
                 {op::BeginFlow{.flow_type = FlowKind::Pipe, .result_modifier = ast::ResultModifier::One},
                  op::CallUserFunction{.dest = 202, .function_id = g, .args_start = 0, .args_count = 0},
                  op::EndFlow{.dest = 203}, op::Return{.value = 203}}));
    auto vm = builder.vm();
    auto recorder = record(*vm);
    ASSERT_TRUE(vm->call_function_by_id(f, {}));
    const auto events = recorder->events();
    const emitter::EngineEvent* outer = start_of(events, "::m/f");
    const emitter::EngineEvent* inner = start_of(events, "::m/g");
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(text(*inner, "parent_call_id"), text(*outer, "call_id"));
    EXPECT_EQ(field(*inner, "call_depth"), "Int(1)");
    const Val* flow = inner->data.get("flow");
    ASSERT_TRUE(flow != nullptr && flow->is_map());
    EXPECT_EQ(flow->get("type")->debug_string(), "Str(\"pipe\")");
    EXPECT_EQ(text(*inner, "runtime_path"), "run_" + vm->execution_context->run_id.to_string() + "/call_" +
                                                text(*inner, "call_id") + "/flow_" +
                                                std::string(flow->get("flow_id")->as_str()));
}

TEST(CallEvents, EachPassOfASelfTailCallStartsWithoutTheFlowsOfTheLast) {
    // f(open): a pass with `open` opens a flow and tail-calls f(false) from
    // inside it; the next pass calls g, which must see no flow.
    ProgramBuilder builder;
    const std::uint32_t g = builder.function(constant_function(builder, "::m/g", Val::integer(1)));
    const auto f = static_cast<std::uint32_t>(builder.program.functions.size());
    builder.function(function(
        "::m/f", {"open"},
        {op::LoadVar{.dest = 201, .var_name = builder.text("open")}, op::JumpIfNot{.condition = 201, .offset = 5},
         op::BeginFlow{.flow_type = FlowKind::Pipe, .result_modifier = ast::ResultModifier::One},
         op::LoadConst{.dest = 202, .constant = builder.constant(Val::boolean(false))},
         op::TailCall{.function_id = f, .args_start = 202, .args_count = 1},
         op::CallUserFunction{.dest = 203, .function_id = g, .args_start = 0, .args_count = 0},
         op::Return{.value = 203}}));
    auto vm = builder.vm();
    auto recorder = record(*vm);
    ASSERT_TRUE(vm->call_function_by_id(f, std::vector<Val>{Val::boolean(true)}));
    const auto events = recorder->events();
    const emitter::EngineEvent* inner = start_of(events, "::m/g");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(field(*inner, "flow"), "Null");
    EXPECT_EQ(text(*inner, "runtime_path").find("/flow_"), std::string::npos);
    EXPECT_TRUE(vm->flow_stack.empty());
}

}  // namespace
}  // namespace kiv::lang::vm::test
