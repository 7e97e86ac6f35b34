// Flows: results by kind and shape, conditional branches and their
// short-circuit, pipe steps, flow ids, and flows recorded as calls.

#include <gtest/gtest.h>

#include "kiv/lang/emitter/emitter.hpp"
#include "kiv/lang/vm/support.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::vm::test {
namespace {

using ast::ResultModifier;
using bytecode::FlowKind;

std::string text_of(const VmResult<Val>& result) {
    return result ? result->debug_string() : "error: " + result.error().to_string();
}

// --- collecting ----------------------------------------------------------------------------------

TEST(FlowResults, CollectByKindAndShape) {
    const NamedValues pairs = {{"a", Val::integer(1)}, {"b", Val::integer(2)}, {"a", Val::integer(3)}};
    struct Case {
        FlowKind kind;
        ResultModifier shape;
        std::string expected;
    };
    const Case cases[] = {
        {FlowKind::Serial, ResultModifier::One, "Int(3)"},
        {FlowKind::Serial, ResultModifier::Map, "Map({Str(\"a\"): Int(3), Str(\"b\"): Int(2)})"},
        {FlowKind::Serial, ResultModifier::Vec, "Vec([Int(1), Int(2), Int(3)])"},
        {FlowKind::Parallel, ResultModifier::One, "Int(3)"},
        {FlowKind::Pipe, ResultModifier::One, "Int(3)"},
        {FlowKind::CondAll, ResultModifier::One, "Int(3)"},
        {FlowKind::MatchAll, ResultModifier::One, "Int(3)"},
        // The first branch that ran is a cond's or match's value.
        {FlowKind::Cond, ResultModifier::One, "Int(1)"},
        {FlowKind::Match, ResultModifier::One, "Int(1)"},
        {FlowKind::Cond, ResultModifier::Vec, "Vec([Int(1), Int(2), Int(3)])"},
    };
    auto vm = ProgramBuilder{}.vm();
    for (const Case& c : cases) {
        FlowContext flow;
        flow.flow_type = c.kind;
        flow.result_modifier = c.shape;
        // Each kind reads its own list; the others hold noise.
        NamedValues noise = {{"noise", Val::str("x")}};
        flow.named_results = flow.pipe_steps = flow.branch_results = noise;
        if (c.kind == FlowKind::Serial || c.kind == FlowKind::Parallel) flow.named_results = pairs;
        else if (c.kind == FlowKind::Pipe) flow.pipe_steps = pairs;
        else flow.branch_results = pairs;
        EXPECT_EQ(vm->collect_flow_result(flow).debug_string(), c.expected)
            << bytecode::flow_kind_name(c.kind) << " " << ast::result_modifier_name(c.shape);
    }
    for (ResultModifier shape : {ResultModifier::One, ResultModifier::Map, ResultModifier::Vec}) {
        FlowContext empty;
        empty.result_modifier = shape;
        const std::string expected[] = {"Null", "Map({})", "Vec([])"};
        EXPECT_EQ(vm->collect_flow_result(empty).debug_string(), expected[static_cast<int>(shape)]);
    }
}

// --- serial flows --------------------------------------------------------------------------------

TEST(FlowInstructions, SerialFlowCollectsAssignments) {
    const std::pair<ResultModifier, std::string> cases[] = {
        {ResultModifier::One, "Int(3)"},
        {ResultModifier::Map, "Map({Str(\"a\"): Int(3), Str(\"b\"): Int(2)})"},
        {ResultModifier::Vec, "Vec([Int(1), Int(2), Int(3)])"},
    };
    for (const auto& [shape, expected] : cases) {
        ProgramBuilder b;
        const auto a = b.text("a");
        const auto bn = b.text("b");
        b.code({op::BeginFlow{.flow_type = FlowKind::Serial, .result_modifier = shape},
                op::LoadConst{.dest = 1, .constant = b.constant(Val::integer(1))}, op::StoreVar{.var_name = a, .value = 1},
                op::LoadConst{.dest = 2, .constant = b.constant(Val::integer(2))}, op::StoreVar{.var_name = bn, .value = 2},
                op::LoadConst{.dest = 3, .constant = b.constant(Val::integer(3))}, op::StoreVar{.var_name = a, .value = 3},
                op::EndFlow{.dest = 0}});
        auto vm = b.vm();
        EXPECT_EQ(text_of(vm->execute()), expected);
        EXPECT_TRUE(vm->flow_stack.empty());
    }
}

TEST(FlowInstructions, EndFlowWithoutAFlowFails) {
    ProgramBuilder b;
    b.code({op::EndFlow{.dest = 0}});
    auto vm = b.vm();
    EXPECT_EQ(text_of(vm->execute()), "error: Runtime error: No flow context to end");
    EXPECT_EQ(vm->pc, 0U);
}

// --- conditional flows ---------------------------------------------------------------------------

// Three branches "first" (false), "second" (true), "third" (true) with the
// values 10, 20 and 30.
ProgramBuilder three_branches(FlowKind kind, ResultModifier shape) {
    ProgramBuilder b;
    const auto no = b.constant(Val::boolean(false));
    const auto yes = b.constant(Val::boolean(true));
    std::vector<Instruction> code = {op::BeginFlow{.flow_type = kind, .result_modifier = shape},
                                     op::LoadConst{.dest = 0, .constant = b.constant(Val::str("before"))},
                                     op::LoadConst{.dest = 1, .constant = no}, op::LoadConst{.dest = 2, .constant = yes}};
    const std::tuple<const char*, std::uint32_t, std::int64_t> branches[] = {
        {"first#0", 1, 10}, {"second#1", 2, 20}, {"third#2", 2, 30}};
    for (const auto& [name, condition, value] : branches) {
        const auto id = b.text(name);
        code.push_back(op::CondBranchStart{.branch_name = id, .condition = condition});
        code.push_back(op::LoadConst{.dest = 3, .constant = b.constant(Val::integer(value))});
        code.push_back(op::CondBranchEnd{.branch_name = id, .result = 3});
    }
    code.push_back(op::EndFlow{.dest = 0});
    b.code(std::move(code));
    return b;
}

TEST(FlowInstructions, CondFlowsRunTheirTrueBranches) {
    struct Case {
        FlowKind kind;
        ResultModifier shape;
        std::string expected;
    };
    const Case cases[] = {
        // The first true branch runs; the later true one short-circuits.
        {FlowKind::Cond, ResultModifier::One, "Int(20)"},
        {FlowKind::Cond, ResultModifier::Map, "Map({Str(\"second\"): Int(20)})"},
        {FlowKind::Match, ResultModifier::Vec, "Vec([Int(20)])"},
        // Every true branch runs.
        {FlowKind::CondAll, ResultModifier::One, "Int(30)"},
        {FlowKind::CondAll, ResultModifier::Vec, "Vec([Int(20), Int(30)])"},
        {FlowKind::MatchAll, ResultModifier::Map, "Map({Str(\"second\"): Int(20), Str(\"third\"): Int(30)})"},
    };
    for (const Case& c : cases) {
        auto vm = three_branches(c.kind, c.shape).vm();
        EXPECT_EQ(text_of(vm->execute()), c.expected) << bytecode::flow_kind_name(c.kind);
        EXPECT_FALSE(vm->skip_branch.has_value());
    }
}

TEST(FlowInstructions, CondWithoutABranchKeepsTheDestination) {
    ProgramBuilder b;
    const auto id = b.text("only#0");
    b.code({op::BeginFlow{.flow_type = FlowKind::Cond, .result_modifier = ResultModifier::One},
            op::LoadConst{.dest = 0, .constant = b.constant(Val::str("before"))},
            op::LoadConst{.dest = 1, .constant = b.constant(Val())}, op::CondBranchStart{.branch_name = id, .condition = 1},
            op::LoadConst{.dest = 0, .constant = b.constant(Val::str("inside"))},
            op::CondBranchEnd{.branch_name = id, .result = 0}, op::EndFlow{.dest = 0}});
    EXPECT_EQ(text_of(b.vm()->execute()), "Str(\"before\")");
}

TEST(FlowInstructions, BranchStartSetsTheBranchOrTheSkip) {
    ProgramBuilder b;
    const auto id = b.text("label#7");
    const auto truthy = b.constant(Val::integer(1));
    b.code({op::LoadConst{.dest = 1, .constant = truthy}, op::CondBranchStart{.branch_name = id, .condition = 1}});
    auto vm = b.vm();
    vm->flow_stack.emplace_back().flow_type = FlowKind::CondAll;
    ASSERT_TRUE(vm->execute());
    EXPECT_EQ(vm->flow_stack.back().current_branch, "label#7");
    EXPECT_FALSE(vm->skip_branch.has_value());
    // Its end records the value under the label and leaves the branch.
    ASSERT_TRUE(vm->execute_instruction(op::CondBranchEnd{.branch_name = id, .result = 1}));
    const FlowContext& flow = vm->flow_stack.back();
    EXPECT_FALSE(flow.current_branch.has_value());
    ASSERT_EQ(flow.branch_results.size(), 1U);
    EXPECT_EQ(flow.branch_results.front().first, "label");
    EXPECT_FALSE(flow.branch_executed) << "only cond and match flows short-circuit";

    // A false condition skips up to the branch end with the same constant.
    auto skipped = b.vm();
    skipped->pc = 4;
    ASSERT_TRUE(skipped->execute_instruction(op::CondBranchStart{.branch_name = id, .condition = 0}));
    EXPECT_EQ(skipped->skip_branch, id);
    EXPECT_EQ(skipped->pc, 5U);
    auto unnamed = b.vm();
    unnamed->pc = 4;
    auto step = unnamed->execute_instruction(op::CondBranchStart{.branch_name = 99, .condition = 0});
    ASSERT_FALSE(step);
    EXPECT_EQ(step.error().to_string(), "Invalid constant: c99");
    EXPECT_EQ(unnamed->pc, 4U);

    // A cond flow whose branch ran skips without reading the condition.
    auto short_circuit = ProgramBuilder{}.vm();
    short_circuit->flow_stack.emplace_back().flow_type = FlowKind::Cond;
    short_circuit->flow_stack.back().branch_executed = true;
    ASSERT_TRUE(short_circuit->execute_instruction(op::CondBranchStart{.branch_name = 3, .condition = 999999}));
    EXPECT_EQ(short_circuit->skip_branch, 3U);
}

TEST(FlowInstructions, CondBranchJumpsRelative) {
    struct Case {
        Val condition;
        std::int32_t target;
        std::uint64_t pc_after;
    };
    const Case cases[] = {
        {Val::boolean(true), -3, 7},
        {Val::boolean(false), -3, 11},
        {Val(), 5, 11},
        {Val::integer(0), 5, 15},
        // Before the start of the list: the list ends.
        {Val::boolean(true), -20, std::numeric_limits<std::uint64_t>::max()},
    };
    for (const Case& c : cases) {
        auto vm = ProgramBuilder{}.vm();
        ASSERT_TRUE(vm->set_register(1, c.condition));
        vm->pc = 10;
        ASSERT_TRUE(vm->execute_instruction(op::CondBranch{.condition = 1, .target = c.target}));
        EXPECT_EQ(vm->pc, c.pc_after) << c.condition.debug_string() << " " << c.target;
    }
}

// --- pipes ---------------------------------------------------------------------------------------

TEST(FlowInstructions, PipeStepsAreNumbered) {
    ProgramBuilder b;
    std::vector<Instruction> code = {op::BeginFlow{.flow_type = FlowKind::Pipe, .result_modifier = ResultModifier::Map}};
    for (std::int64_t step = 0; step < 3; ++step) {
        code.push_back(op::LoadConst{.dest = 1, .constant = b.constant(Val::integer(step * 10))});
        code.push_back(op::Pipe{.dest = 2, .src = 1});
    }
    code.push_back(op::EndFlow{.dest = 0});
    b.code(std::move(code));
    EXPECT_EQ(text_of(b.vm()->execute()),
              "Map({Str(\"$pipe_0\"): Int(0), Str(\"$pipe_1\"): Int(10), Str(\"$pipe_2\"): Int(20)})");

    // Outside a pipe flow a step only copies.
    auto vm = ProgramBuilder{}.vm();
    vm->flow_stack.emplace_back().flow_type = FlowKind::Serial;
    ASSERT_TRUE(vm->set_register(1, Val::integer(4)));
    ASSERT_TRUE(vm->execute_instruction(op::Pipe{.dest = 2, .src = 1}));
    EXPECT_EQ(vm->registers[2].debug_string(), "Int(4)");
    EXPECT_TRUE(vm->flow_stack.back().pipe_steps.empty());
    EXPECT_EQ(vm->execute_instruction(op::Pipe{.dest = 2, .src = 5000}).error().to_string(), "Invalid register: r5000");
}

// --- ids and recording ---------------------------------------------------------------------------

std::shared_ptr<emitter::RecordingEmitter> record(VM& vm) {
    auto recorder = std::make_shared<emitter::RecordingEmitter>();
    vm.set_emitter(recorder);
    vm.execution_context = event::ExecutionContext::for_run(uuid::Uuid::v7(), uuid::Uuid::v7());
    return recorder;
}

TEST(FlowIds, NilOnlyWhereNothingRefersToTheFlow) {
    const std::pair<FlowKind, bool> kinds[] = {
        {FlowKind::Serial, true},    {FlowKind::Cond, true},    {FlowKind::Match, true},
        {FlowKind::Parallel, false}, {FlowKind::Pipe, false},   {FlowKind::CondAll, false},
        {FlowKind::MatchAll, false},
    };
    for (const auto& [kind, nil_without_emitter] : kinds) {
        for (bool with_emitter : {false, true}) {
            auto vm = ProgramBuilder{}.vm();
            if (with_emitter) vm->set_emitter(std::make_shared<emitter::RecordingEmitter>());
            ASSERT_TRUE(vm->execute_instruction(op::BeginFlow{.flow_type = kind}));
            const uuid::Uuid id = vm->flow_stack.back().flow_id;
            if (nil_without_emitter && !with_emitter) EXPECT_TRUE(id.is_nil()) << bytecode::flow_kind_name(kind);
            else EXPECT_EQ(id.version(), 7) << bytecode::flow_kind_name(kind) << " emitter " << with_emitter;
            EXPECT_EQ(vm->parallel_buffer.has_value(), kind == FlowKind::Parallel);
        }
    }
}

TEST(FlowRecording, FlowsButSerialAreRecordedAsCalls) {
    const std::pair<FlowKind, std::string> kinds[] = {
        {FlowKind::Parallel, "parallel"}, {FlowKind::Pipe, "pipe"},   {FlowKind::Cond, "cond"},
        {FlowKind::CondAll, "cond-all"},  {FlowKind::Match, "match"}, {FlowKind::MatchAll, "match-all"},
    };
    for (const auto& [kind, text] : kinds) {
        ProgramBuilder b;
        bytecode::SourceLocation at{.file = "app.kiv", .line = 3, .column = 4, .position = 20, .length = 5};
        b.code({op::BeginFlow{.flow_type = kind, .result_modifier = ResultModifier::Vec, .source = at},
                op::EndFlow{.dest = 1}});
        auto vm = b.vm();
        auto recorder = record(*vm);
        ASSERT_TRUE(vm->execute()) << text;
        const auto events = recorder->events();
        ASSERT_EQ(recorder->event_types(),
                  (std::vector<std::string>{"run:start", "call:start", "call:stop", "run:stop"}))
            << text;
        const Val& start = events[1].data;
        EXPECT_EQ(start.get("function_name")->debug_string(), "Str(\"<" + text + ">\")");
        EXPECT_EQ(start.get("static_scope")->debug_string(), "Str(\"<" + text + ">\")");
        EXPECT_EQ(start.get("call_depth")->debug_string(), "Int(0)");
        EXPECT_TRUE(start.get("parent_call_id")->is_null());
        EXPECT_EQ(start.get("line")->debug_string(), "Int(3)");
        const Val* flow = start.get("flow");
        ASSERT_NE(flow, nullptr);
        EXPECT_EQ(flow->get("type")->debug_string(), "Str(\"" + text + "\")");
        EXPECT_EQ(flow->get("inline")->debug_string(), "Bool(true)");
        EXPECT_EQ(flow->as_map().size(), 3U);
        const Val* call_id = start.get("call_id");
        ASSERT_NE(call_id, nullptr);
        EXPECT_EQ(events[2].data.get("call_id")->debug_string(), call_id->debug_string());
        EXPECT_NE(flow->get("flow_id")->debug_string(), call_id->debug_string());
    }

    ProgramBuilder serial;
    serial.code({op::BeginFlow{.flow_type = FlowKind::Serial}, op::EndFlow{.dest = 1}});
    auto vm = serial.vm();
    auto recorder = record(*vm);
    ASSERT_TRUE(vm->execute());
    EXPECT_EQ(recorder->event_types(), (std::vector<std::string>{"run:start", "run:stop"}));
}

TEST(FlowRecording, UnfinishedFlowHasNoStop) {
    ProgramBuilder b;
    b.code({op::BeginFlow{.flow_type = FlowKind::Pipe}, op::LoadVar{.dest = 1, .var_name = b.text("missing")},
            op::EndFlow{.dest = 1}});
    auto vm = b.vm();
    auto recorder = record(*vm);
    ASSERT_FALSE(vm->execute());
    EXPECT_EQ(recorder->event_types(), (std::vector<std::string>{"run:start", "call:start", "run:fail"}));
}

// --- compiled programs ---------------------------------------------------------------------------

TEST(FlowPrograms, SourceFlows) {
    struct Case {
        std::string source;
        std::string expected;
    };
    const Case cases[] = {
        {"result serial | map { a 1\n b 2\n a 3 }", "Map({Str(\"a\"): Int(3), Str(\"b\"): Int(2)})"},
        {"result serial | vec { a 1\n b 2 }", "Vec([Int(1), Int(2)])"},
        {"result cond { false => 1\n true => 2\n true => 3 }", "Int(2)"},
        {"result cond-all | vec { false => 1\n true => 2\n true => 3 }", "Vec([Int(2), Int(3)])"},
        {"result cond { false => 1 }", "Null"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_and_read(c.source), c.expected) << c.source;
}

}  // namespace
}  // namespace kiv::lang::vm::test
