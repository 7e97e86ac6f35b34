// Parallel flows: levels, lone thunks on the calling VM, threaded levels on
// worker VMs, what workers see, and how a level fails.

#include <gtest/gtest.h>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/emitter/emitter.hpp"
#include "kiv/lang/vm/support.hpp"

namespace kiv::lang::vm::test {
namespace {

using Names = std::vector<std::string>;

Val thunk_of(std::vector<Instruction> instructions, std::uint32_t registers) {
    bytecode::LambdaInfo thunk;
    thunk.instructions = std::move(instructions);
    thunk.register_count = registers;
    thunk.defining_namespace = "::kiv::main";
    for (std::uint32_t r = 0; r < registers; ++r) thunk.used_registers.push_back(r);
    return Val::boxed(std::make_unique<bytecode::LambdaInfo>(std::move(thunk)));
}

// Thunks over the constants of one program.
struct Thunks {
    ProgramBuilder builder;

    Val constant(Val value) {
        return thunk_of({op::LoadConst{.dest = 0, .constant = builder.constant(std::move(value))}, op::Return{.value = 0}},
                        1);
    }
    Val read(std::string_view name) {
        return thunk_of({op::LoadVar{.dest = 0, .var_name = builder.text(name)}, op::Return{.value = 0}}, 1);
    }
    // A Vec of the named variables' values.
    Val gather(const Names& names) {
        std::vector<Instruction> code;
        const auto count = static_cast<std::uint32_t>(names.size());
        for (std::uint32_t k = 0; k < count; ++k)
            code.push_back(op::LoadVar{.dest = 1 + k, .var_name = builder.text(names[k])});
        code.push_back(op::MakeVec{.dest = 0, .elements_start = 1, .count = static_cast<std::uint16_t>(count)});
        code.push_back(op::Return{.value = 0});
        return thunk_of(std::move(code), count + 1);
    }
    // Records a run failure: an error result reaching a template.
    Val failing_run() {
        return thunk_of({op::LoadConst{.dest = 1, .constant = builder.constant(Val::result_err(Val::str("broken")))},
                         op::TemplateInterpolate{.dest = 0, .parts_start = 1, .parts_count = 1}, op::Return{.value = 0}},
                        2);
    }
};

// A VM inside an open parallel flow (|vec), as EndFlow leaves it.
std::unique_ptr<VM> flow_vm(const Thunks& thunks, std::optional<Val> options = std::nullopt) {
    auto vm = thunks.builder.vm(std::move(options));
    vm->flow_stack.emplace_back().flow_type = bytecode::FlowKind::Parallel;
    return vm;
}

std::string flow_results(const VM& vm) {
    std::string out;
    for (const auto& [name, value] : vm.flow_stack.back().named_results) out += name + "=" + value.debug_string() + " ";
    return out;
}

std::string variable(const VM& vm, std::string_view name) {
    auto value = vm.get_namespace_variable(std::nullopt, name);
    return value ? value->debug_string() : "<unset>";
}

Val options_with_threads(std::int64_t threads) { return Val::map({{Val::str("threads"), Val::integer(threads)}}); }

TEST(ParallelFlow, LevelsAndThunkSelection) {
    struct Case {
        std::string label;
        std::vector<std::pair<std::string, std::int64_t>> thunks;
        std::vector<Names> levels;
        std::string results;
    };
    const Case cases[] = {
        {"no levels", {{"a", 1}}, {}, ""},
        {"a thunk in no level never runs", {{"a", 1}, {"b", 2}}, {{"b"}}, "b=Int(2) "},
        {"a name without a thunk is passed over", {{"a", 1}}, {{"outside", "a"}}, "a=Int(1) "},
        {"the later of two thunks with one name", {{"a", 1}, {"a", 2}}, {{"a"}}, "a=Int(2) "},
        {"empty levels", {{"a", 1}, {"b", 2}}, {{}, {"a"}, {}, {"b"}}, "a=Int(1) b=Int(2) "},
        {"thunk order within a level", {{"a", 1}, {"b", 2}, {"c", 3}}, {{"c", "a", "b"}}, "c=Int(3) a=Int(1) b=Int(2) "},
    };
    for (const Case& c : cases) {
        Thunks t;
        ParallelFlowBuffer buffer;
        for (const auto& [name, value] : c.thunks) buffer.thunks.emplace_back(name, t.constant(Val::integer(value)));
        buffer.levels = c.levels;
        auto vm = flow_vm(t);
        ASSERT_TRUE(vm->execute_parallel_flow(std::move(buffer))) << c.label;
        EXPECT_EQ(flow_results(*vm), c.results) << c.label;
        EXPECT_EQ(vm->scope_stack.size(), 1U) << c.label;
    }
}

TEST(ParallelFlow, TracesOfLevels) {
    Thunks t;
    ParallelFlowBuffer buffer;
    buffer.thunks = {{"a", t.constant(Val::integer(1))}};
    buffer.levels = {{}, {"x"}, {"a"}};
    auto vm = flow_vm(t);
    VmLogCapture log(spdlog::level::trace);
    ASSERT_TRUE(vm->execute_parallel_flow(std::move(buffer)));
    EXPECT_TRUE(log.contains("VM: execute_parallel_flow starting with 1 thunks across 3 levels"));
    EXPECT_FALSE(log.contains("dependency level 0"));
    EXPECT_TRUE(log.contains("VM: Executing dependency level 1 with 1 variables: [x]"));
    EXPECT_TRUE(log.contains("VM: No thunks to execute at level 1 (variables from outer scope)"));
    EXPECT_TRUE(log.contains("VM: Single thunk at level 2, executing sequentially: 'a'"));
    EXPECT_TRUE(log.contains("VM: execute_parallel_flow completed with TRUE parallel execution"));
}

TEST(ParallelFlow, LaterLevelsSeeEarlierValues) {
    // Level 0 runs on workers, level 1 alone on the calling VM, level 2 on
    // workers again: each sees what the levels before it produced.
    Thunks t;
    ParallelFlowBuffer buffer;
    buffer.thunks = {{"a", t.constant(Val::integer(1))},
                     {"b", t.constant(Val::integer(2))},
                     {"c", t.gather({"a", "b"})},
                     {"d", t.gather({"c", "a"})},
                     {"e", t.gather({"b"})}};
    buffer.levels = {{"a", "b"}, {"c"}, {"d", "e"}};
    auto vm = flow_vm(t);
    auto ran = vm->execute_parallel_flow(std::move(buffer));
    ASSERT_TRUE(ran) << ran.error().to_string();
    EXPECT_EQ(flow_results(*vm),
              "a=Int(1) b=Int(2) c=Vec([Int(1), Int(2)]) d=Vec([Vec([Int(1), Int(2)]), Int(1)]) e=Vec([Int(2)]) ");
    EXPECT_EQ(variable(*vm, "c"), "Vec([Int(1), Int(2)])");
    EXPECT_EQ(vm->scope_stack.size(), 1U);
}

TEST(ParallelFlow, EveryThunkRunsWhateverTheThreadCount) {
    for (std::int64_t threads : {1, 3, 64}) {
        Thunks t;
        ParallelFlowBuffer buffer;
        Names level;
        std::string expected;
        for (int k = 0; k < 9; ++k) {
            const std::string name = "v" + std::to_string(k);
            buffer.thunks.emplace_back(name, t.constant(Val::integer(k)));
            level.push_back(name);
            expected += name + "=Int(" + std::to_string(k) + ") ";
        }
        buffer.levels = {level};
        auto vm = flow_vm(t, options_with_threads(threads));
        VmLogCapture log(spdlog::level::trace);
        ASSERT_TRUE(vm->execute_parallel_flow(std::move(buffer))) << threads;
        EXPECT_EQ(flow_results(*vm), expected) << threads;
        EXPECT_TRUE(log.contains(fmt::format("VM: TRUE parallel execution of 9 thunks using up to {} threads", threads)));
    }
}

TEST(ParallelFlow, WorkersSeeTheVisibleVariables) {
    Thunks t;
    ParallelFlowBuffer buffer;
    buffer.thunks = {{"r", t.gather({"n", "p", "q"})}, {"h", t.read("hidden")}};
    buffer.levels = {{"r"}};
    auto setup = [](VM& vm) {
        vm.store_namespace_variable("n", Val::integer(1));
        vm.store_namespace_variable("q", Val::integer(0));
        vm.scope_stack.emplace_back(ScopeFrame::Kind::Block).variables.insert_or_assign("hidden", Val::integer(9));
        vm.scope_stack.emplace_back(ScopeFrame::Kind::Function).variables.insert_or_assign("p", Val::integer(2));
        vm.scope_stack.emplace_back(ScopeFrame::Kind::Block).variables.insert_or_assign("q", Val::integer(3));
    };
    // Alone on the calling VM and on a worker, the thunk sees the same.
    for (bool threaded : {false, true}) {
        ParallelFlowBuffer copy = buffer;
        if (threaded) {
            copy.levels = {{"r", "extra"}};
            copy.thunks.emplace_back("extra", t.constant(Val()));
        }
        auto vm = flow_vm(t);
        setup(*vm);
        auto ran = vm->execute_parallel_flow(std::move(copy));
        ASSERT_TRUE(ran) << threaded << " " << ran.error().to_string();
        EXPECT_EQ(vm->flow_stack.back().named_results.front().second.debug_string(), "Vec([Int(1), Int(2), Int(3)])")
            << threaded;
        // Inside a function the values land in its innermost frame.
        EXPECT_EQ(vm->scope_stack.size(), 4U);
        EXPECT_NE(vm->scope_stack.back().variables.find("r"), vm->scope_stack.back().variables.end());
        EXPECT_EQ(variable(*vm, "r"), "<unset>");
    }
    // Frames below the function frame are not visible to a worker either.
    ParallelFlowBuffer hidden = buffer;
    hidden.levels = {{"h", "r"}};
    auto vm = flow_vm(t);
    setup(*vm);
    auto outcome = vm->execute_parallel_flow(std::move(hidden));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().to_string(),
              "Runtime error: Parallel execution of 'h' failed: Runtime error: Variable 'hidden' not found (unified lookup)");
}

TEST(ParallelFlow, FailingThunks) {
    Thunks t;
    auto vm_probe = t.builder.vm();
    const std::string lambda_error = vm_probe->execute_lambda(Val::integer(5), {}).error().to_string();
    struct Case {
        std::string label;
        std::vector<std::pair<std::string, Val>> thunks;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a lone thunk's error is unchanged", {{"x", t.read("nope")}},
         "Runtime error: Variable 'nope' not found (unified lookup)"},
        {"a lone thunk that is no lambda", {{"x", Val::integer(5)}}, lambda_error},
        {"a worker's error names its thunk", {{"ok", t.constant(Val::integer(1))}, {"bad", t.read("nope")}},
         "Runtime error: Parallel execution of 'bad' failed: Runtime error: Variable 'nope' not found (unified lookup)"},
        {"a worker's thunk that is no lambda", {{"ok", t.constant(Val::integer(1))}, {"x", Val::integer(5)}},
         "Runtime error: Parallel execution of 'x' failed: " + lambda_error},
    };
    for (const Case& c : cases) {
        ParallelFlowBuffer buffer;
        buffer.thunks = c.thunks;
        Names level;
        for (const auto& entry : c.thunks) level.push_back(entry.first);
        buffer.levels = {level};
        auto vm = flow_vm(t);
        auto outcome = vm->execute_parallel_flow(std::move(buffer));
        ASSERT_FALSE(outcome) << c.label;
        EXPECT_EQ(outcome.error().to_string(), c.error) << c.label;
        EXPECT_EQ(flow_results(*vm), "") << c.label << ": no value of a failed level is stored";
        EXPECT_EQ(variable(*vm, "ok"), "<unset>") << c.label;
        EXPECT_EQ(vm->scope_stack.size(), 1U) << c.label;
    }
}

TEST(ParallelFlow, FirstOfTwoErrorsWins) {
    Thunks t;
    ParallelFlowBuffer buffer;
    buffer.thunks = {{"one", t.read("nope1")}, {"two", t.read("nope2")}};
    buffer.levels = {{"one", "two"}};
    auto vm = flow_vm(t);
    auto outcome = vm->execute_parallel_flow(std::move(buffer));
    ASSERT_FALSE(outcome);
    const std::string text = outcome.error().to_string();
    EXPECT_TRUE(text == "Runtime error: Parallel execution of 'one' failed: Runtime error: Variable 'nope1' not found (unified lookup)" ||
                text == "Runtime error: Parallel execution of 'two' failed: Runtime error: Variable 'nope2' not found (unified lookup)")
        << text;
}

TEST(ParallelFlow, RecordedFailures) {
    // A failure recorded before the flow: lone thunks still run, the first
    // threaded level does not.
    {
        Thunks t;
        ParallelFlowBuffer buffer;
        buffer.thunks = {{"a", t.constant(Val::integer(1))}, {"b", t.constant(Val::integer(2))},
                         {"c", t.constant(Val::integer(3))}};
        buffer.levels = {{"a"}, {"b", "c"}};
        auto vm = flow_vm(t);
        vm->set_failure("earlier", Val());
        auto outcome = vm->execute_parallel_flow(std::move(buffer));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().to_string(), "Runtime error: Parallel execution failed: earlier");
        EXPECT_EQ(flow_results(*vm), "a=Int(1) ");
    }
    // A worker whose thunk records a failure fails its level.
    {
        Thunks t;
        ParallelFlowBuffer buffer;
        buffer.thunks = {{"ok", t.constant(Val::integer(1))}, {"bad", t.failing_run()}};
        buffer.levels = {{"ok", "bad"}};
        auto vm = flow_vm(t);
        auto outcome = vm->execute_parallel_flow(std::move(buffer));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().to_string(), "Runtime error: Parallel execution failed: broken");
        EXPECT_EQ(flow_results(*vm), "");
    }
}

TEST(ParallelFlow, WorkersCarryTheBodyDepth) {
    // Parallel flows nested through thunks are bounded like recursion.
    Thunks t;
    ParallelFlowBuffer buffer;
    buffer.thunks = {{"a", t.constant(Val::integer(1))}, {"b", t.constant(Val::integer(2))}};
    buffer.levels = {{"a", "b"}};
    auto vm = flow_vm(t);
    vm->body_depth = kCallDepthLimit + 1;
    auto outcome = vm->execute_parallel_flow(std::move(buffer));
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().to_string().find("failed: Runtime error: Function call recursion limit reached"),
              std::string::npos)
        << outcome.error().to_string();
}

TEST(ParallelFlow, WorkersShareTheRunsServices) {
    Thunks t;
    std::vector<Instruction> pipe = {op::BeginFlow{.flow_type = bytecode::FlowKind::Pipe},
                                     op::LoadConst{.dest = 1, .constant = t.builder.constant(Val::integer(1))},
                                     op::Pipe{.dest = 0, .src = 1}, op::EndFlow{.dest = 0}, op::Return{.value = 0}};
    ParallelFlowBuffer buffer;
    buffer.thunks = {{"a", thunk_of(pipe, 2)}, {"b", thunk_of(pipe, 2)}};
    buffer.levels = {{"a", "b"}};
    auto vm = flow_vm(t);
    auto recorder = std::make_shared<emitter::RecordingEmitter>();
    vm->set_emitter(recorder);
    vm->execution_context = event::ExecutionContext::for_run(uuid::Uuid::v7(), uuid::Uuid::v7());
    ASSERT_TRUE(vm->execute_parallel_flow(std::move(buffer)));
    EXPECT_EQ(flow_results(*vm), "a=Int(1) b=Int(1) ");
    auto types = recorder->event_types();
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (Names{"call:start", "call:start", "call:stop", "call:stop"}));
}

// --- compiled programs ---------------------------------------------------------------------------

TEST(ParallelFlowPrograms, ThunksSeeOuterVariablesAndEarlierLevels) {
    const std::string source =
        "add ::kiv::math/add\n"
        "outer 5\n"
        "result parallel | vec {\n"
        "  a add(outer, 1)\n"
        "  b add(outer, 2)\n"
        "  c add(a, b)\n"
        "}\n";
    EXPECT_EQ(run_and_read(source), "Vec([Int(6), Int(7), Int(13)])");
    EXPECT_EQ(run_and_read(source, "c"), "Int(13)");
}

}  // namespace
}  // namespace kiv::lang::vm::test
