// Lambda invocation: what a call refuses, how the body loop runs and what
// it yields, what the caller gets back on every path, and when captured
// values are taken.

#include <gtest/gtest.h>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/vm/support.hpp"

namespace kiv::lang::vm::test {
namespace {

using bytecode::LambdaInfo;

LambdaInfo lambda(std::vector<std::string> parameters, std::vector<Instruction> code,
                  std::string defining_namespace = "::kiv::main") {
    LambdaInfo info;
    info.parameters = std::move(parameters);
    info.instructions = std::move(code);
    info.defining_namespace = std::move(defining_namespace);
    info.register_count = 8;
    return info;
}

Val boxed(LambdaInfo info) { return Val::boxed(std::make_unique<LambdaInfo>(std::move(info))); }

const LambdaInfo& info_of(const Val& value) { return *value.as_box().as<LambdaInfo>(); }

std::string outcome_text(const VmResult<Val>& outcome) {
    return outcome ? outcome->debug_string() : "error: " + outcome.error().to_string();
}

// The machine's state a lambda call must leave as it found it.
struct CallerState {
    std::size_t registers;
    std::size_t scopes;
    std::string current_namespace;
    std::uint64_t pc;
    std::uint32_t body_depth;

    explicit CallerState(const VM& vm)
        : registers(vm.registers.size()),
          scopes(vm.scope_stack.size()),
          current_namespace(vm.current_namespace),
          pc(vm.pc),
          body_depth(vm.body_depth) {}
    void expect_same(const VM& vm) const {
        EXPECT_EQ(vm.registers.size(), registers);
        EXPECT_EQ(vm.scope_stack.size(), scopes);
        EXPECT_EQ(vm.current_namespace, current_namespace);
        EXPECT_EQ(vm.pc, pc);
        EXPECT_EQ(vm.body_depth, body_depth);
    }
};

TEST(LambdaCall, RefusesWhatIsNotALambdaBeforeTouchingTheMachine) {
    struct Case {
        Val value;
        std::string message;
    };
    const std::vector<Case> cases = {
        {Val::str("f"), "Invalid lambda value type: Str(\"f\")"},
        {Val::integer(3), "Invalid lambda value type: Int(3)"},
        {make_function_ref_value("::m/f"), "Lambda value does not contain LambdaInfo"},
    };
    auto vm = ProgramBuilder{}.vm();
    vm->pc = 5;
    const CallerState before(*vm);
    for (const Case& c : cases) {
        auto outcome = vm->execute_lambda(c.value, {});
        ASSERT_FALSE(outcome);
        ASSERT_NE(outcome.error().runtime_error(), nullptr);
        EXPECT_EQ(outcome.error().runtime_error()->message, c.message);
        EXPECT_FALSE(outcome.error().runtime_error()->instruction_pointer.has_value());
        before.expect_same(*vm);
    }
}

TEST(LambdaCall, ArgumentsMustMatchTheParameters) {
    struct Case {
        std::vector<std::string> parameters;
        std::size_t given;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"a", "b"}, 1, "Lambda expects 2 arguments, got 1"},
        {{"a"}, 2, "Lambda expects 1 argument, got 2"},
        {{"a"}, 0, "Lambda expects 1 argument, got 0"},
        {{}, 1, "Lambda expects 0 arguments, got 1"},
    };
    ProgramBuilder builder;
    const auto one = builder.constant(Val::integer(1));
    auto vm = builder.vm();
    const CallerState before(*vm);
    for (const Case& c : cases) {
        const Val value = boxed(lambda(c.parameters, {op::LoadConst{.dest = 0, .constant = one}}));
        const std::vector<Val> args(c.given, Val::integer(9));
        EXPECT_EQ(outcome_text(vm->execute_lambda(value, args)), "error: Runtime error: " + c.message);
        before.expect_same(*vm);
    }
}

TEST(LambdaBody, YieldsItsReturnOrItsLatestProducedValue) {
    ProgramBuilder builder;
    const auto seven = builder.constant(Val::integer(7));
    const auto two = builder.constant(Val::integer(2));
    const auto name = builder.text("scratch");
    const auto b = builder.text("b");
    const auto branch = builder.text("skip#1");
    const auto no = builder.constant(Val::boolean(false));
    auto vm = builder.vm();

    struct Case {
        std::string what;
        std::vector<std::string> parameters;
        std::vector<Instruction> code;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"an empty body", {}, {}, "Null"},
        {"no Return", {}, {op::LoadConst{.dest = 0, .constant = seven}}, "Int(7)"},
        {"only a store", {}, {op::StoreVar{.var_name = name, .value = 0}}, "Null"},
        {"Return ends the body",
         {},
         {op::LoadConst{.dest = 0, .constant = seven}, op::Return{.value = 0}, op::Move{.dest = 1, .src = 100000}},
         "Int(7)"},
        {"a stepped producing kind",
         {},
         {op::LoadConst{.dest = 0, .constant = seven}, op::LoadConst{.dest = 1, .constant = two},
          op::Add{.dest = 2, .left = 0, .right = 1}},
         "Int(9)"},
        {"a stepped kind that produces nothing to keep",
         {},
         {op::LoadConst{.dest = 0, .constant = seven}, op::LoadConst{.dest = 1, .constant = seven},
          op::Eq{.dest = 2, .left = 0, .right = 1}},
         "Int(7)"},
        {"a parameter", {"a", "b"}, {op::LoadVar{.dest = 0, .var_name = b}, op::Return{.value = 0}}, "Int(2)"},
        {"a Return in a skipped branch",
         {},
         {op::LoadConst{.dest = 0, .constant = no},
          op::CondBranchStart{.branch_name = branch, .condition = 0, .skip_target = 0},
          op::Return{.value = 100000}, op::CondBranchEnd{.branch_name = branch, .result = 0},
          op::LoadConst{.dest = 1, .constant = two}, op::Return{.value = 1}},
         "Int(2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Val> args;
        for (std::size_t i = 0; i < c.parameters.size(); ++i) args.push_back(Val::integer(static_cast<std::int64_t>(i + 1)));
        EXPECT_EQ(outcome_text(vm->execute_lambda(boxed(lambda(c.parameters, c.code)), args)), c.expected);
        EXPECT_FALSE(vm->skip_branch.has_value());
    }
}

TEST(LambdaCall, GivesTheCallerItsStateBackOnEveryPath) {
    ProgramBuilder builder;
    const auto mine = builder.constant(Val::str("mine"));
    auto vm = builder.vm();
    ASSERT_TRUE(vm->set_register(5, Val::str("caller")));
    vm->pc = 17;
    const CallerState before(*vm);

    struct Case {
        std::string what;
        std::vector<Instruction> code;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a body that returns",
         {op::LoadConst{.dest = 5, .constant = mine}, op::LoadConst{.dest = 399, .constant = mine},
          op::Return{.value = 5}},
         "Str(\"mine\")"},
        {"a body that fails",
         {op::LoadConst{.dest = 5, .constant = mine}, op::LoadConst{.dest = 399, .constant = mine},
          op::Move{.dest = 1, .src = 100000}},
         "error: Invalid register: r100000"},
        {"a body that fails in the step",
         {op::LoadConst{.dest = 5, .constant = mine}, op::EnterScope{}, op::Nop{}},
         "error: Runtime error: Unimplemented: Nop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LambdaInfo info = lambda({}, c.code, "::elsewhere");
        info.register_count = 400;
        info.used_registers = {1, 5, 399};
        EXPECT_EQ(outcome_text(vm->execute_lambda(boxed(std::move(info)), {})), c.expected);
        before.expect_same(*vm);
        EXPECT_EQ(vm->registers[5].debug_string(), "Str(\"caller\")");
        EXPECT_GE(vm->peak_registers, 400U);
    }
}

TEST(LambdaCall, RunsInAFrameOfItsOwn) {
    ProgramBuilder builder;
    const auto one = builder.constant(Val::integer(1));
    const auto x = builder.text("x");
    const auto p = builder.text("p");
    const auto kept = builder.text("kept");
    auto vm = builder.vm();
    vm->store_namespace_variable("x", Val::integer(100));

    // Captured values first, then parameters, which hide a captured name.
    LambdaInfo info = lambda({"p"}, {op::LoadVar{.dest = 0, .var_name = x}, op::LoadVar{.dest = 1, .var_name = p},
                                     op::LoadConst{.dest = 2, .constant = one},
                                     op::StoreVar{.var_name = kept, .value = 2}, op::MakeVec{.dest = 3, .elements_start = 0, .count = 2},
                                     op::Return{.value = 3}});
    info.capture_vars = {"x", "p"};
    info.closure_env = {{"x", Val::integer(10)}, {"p", Val::integer(20)}};
    EXPECT_EQ(outcome_text(vm->execute_lambda(boxed(std::move(info)), std::vector<Val>{Val::integer(30)})),
              "Vec([Int(10), Int(30)])");
    // A store in a lambda body stays in the lambda's frame.
    EXPECT_FALSE(vm->get_namespace_variable("::kiv::main", "kept").has_value());
}

TEST(LambdaBody, CountsEveryInstructionAgainstTheBudget) {
    ProgramBuilder builder;
    const auto one = builder.constant(Val::integer(1));
    auto vm = builder.vm();
    const Val value = boxed(lambda({}, {op::LoadConst{.dest = 0, .constant = one}, op::LoadConst{.dest = 0, .constant = one},
                                        op::Return{.value = 0}}));
    vm->instructions_executed = kInstructionLimit - 3;
    EXPECT_EQ(outcome_text(vm->execute_lambda(value, {})), "Int(1)");
    auto outcome = vm->execute_lambda(value, {});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().runtime_error()->message, "Instruction limit reached - too many instructions executed");
}

TEST(LambdaCall, NestingIsBounded) {
    auto vm = ProgramBuilder{}.vm();
    const Val value = boxed(lambda({}, {}));
    vm->body_depth = kCallDepthLimit + 1;
    auto outcome = vm->execute_lambda(value, {});
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().to_string().find("recursion limit reached"), std::string::npos);
    EXPECT_EQ(vm->body_depth, kCallDepthLimit + 1);
}

TEST(LambdaCall, RecursionThroughCallsEndsWithAnError) {
    ProgramBuilder builder;
    const auto self = builder.text("self");
    LambdaInfo info = lambda({}, {op::LoadVar{.dest = 0, .var_name = self}, op::Call{.dest = 1, .function = 0, .args_start = 2, .args_count = 0},
                                  op::Return{.value = 1}});
    info.capture_vars = {"self"};
    const Val value = boxed(std::move(info));
    auto vm = builder.vm();
    vm->store_namespace_variable("self", value);
    const CallerState before(*vm);
    auto outcome = vm->execute_lambda(value, {});
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().to_string().find("recursion limit reached"), std::string::npos)
        << outcome.error().to_string();
    before.expect_same(*vm);
}

TEST(LambdaBody, CallPassesArgumentsAsTheyAre) {
    ProgramBuilder builder;
    const auto v = builder.text("v");
    const auto identity = builder.constant(boxed(lambda({"v"}, {op::LoadVar{.dest = 0, .var_name = v}, op::Return{.value = 0}})));
    const auto err = builder.constant(Val::result_err(Val::str("bad")));
    auto vm = builder.vm();
    const Val value = boxed(lambda({}, {op::LoadConst{.dest = 0, .constant = identity}, op::LoadConst{.dest = 1, .constant = err},
                                        op::Call{.dest = 2, .function = 0, .args_start = 1, .args_count = 1},
                                        op::Return{.value = 2}}));
    auto outcome = vm->execute_lambda(value, {});
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    EXPECT_TRUE(outcome->is_result_err()) << outcome->debug_string();
    EXPECT_FALSE(vm->get_failure().has_value());
}

TEST(LambdaBody, ErrorCaptureTurnsAFailedCallIntoAResult) {
    ProgramBuilder builder;
    const auto failing = builder.constant(boxed(lambda({}, {op::Move{.dest = 0, .src = 100000}})));
    auto vm = builder.vm();
    const Val value = boxed(lambda({}, {op::LoadConst{.dest = 0, .constant = failing},
                                        op::Call{.dest = 1, .function = 0, .args_start = 2, .args_count = 0},
                                        op::Return{.value = 1}}));
    vm->error_capture = true;
    EXPECT_EQ(outcome_text(vm->execute_lambda(value, {})),
              Val::result_err(Val::str("Invalid register: r100000")).debug_string());
    vm->error_capture = false;
    EXPECT_EQ(outcome_text(vm->execute_lambda(value, {})), "error: Invalid register: r100000");
}

// --- capture ---------------------------------------------------------------------------------

TEST(LambdaCapture, WithoutValuesTheCallerContextIsReadAtEachCall) {
    ProgramBuilder builder;
    const auto x = builder.text("x");
    const auto y = builder.text("y");
    auto vm = builder.vm();
    vm->store_namespace_variable("x", Val::integer(1));
    vm->store_namespace_variable("y", Val::integer(2));
    vm->ensure_namespace("::elsewhere");
    vm->namespaces["::elsewhere"].insert_or_assign("x", Val::integer(-1));

    const std::vector<Instruction> read_both = {op::LoadVar{.dest = 0, .var_name = x},
                                                op::LoadVar{.dest = 1, .var_name = y},
                                                op::MakeVec{.dest = 2, .elements_start = 0, .count = 2}, op::Return{.value = 2}};
    struct Case {
        std::string what;
        bytecode::ClosureEnv env;
        std::string first;
        std::string second;
    };
    const std::vector<Case> cases = {
        {"an empty environment", {}, "Vec([Int(1), Int(2)])", "Vec([Int(5), Int(2)])"},
        {"an all-Null environment", {{"x", Val()}, {"y", Val()}}, "Vec([Int(1), Int(2)])", "Vec([Int(5), Int(2)])"},
        // One value is enough to keep the whole map as it is.
        {"one captured value", {{"x", Val()}, {"y", Val::integer(7)}}, "Vec([Null, Int(7)])", "Vec([Null, Int(7)])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LambdaInfo info = lambda({}, read_both, "::elsewhere");
        info.capture_vars = {"x", "y"};
        info.closure_env = c.env;
        const Val value = boxed(std::move(info));
        vm->store_namespace_variable("x", Val::integer(1));
        EXPECT_EQ(outcome_text(vm->execute_lambda(value, {})), c.first);
        vm->store_namespace_variable("x", Val::integer(5));
        EXPECT_EQ(outcome_text(vm->execute_lambda(value, {})), c.second);
        EXPECT_EQ(info_of(value).closure_env.size(), c.env.size());
    }
}

TEST(LambdaCapture, NamesResolveToVariablesThenCoreFunctionsThenProgramFunctions) {
    ProgramBuilder builder;
    builder.core_functions.insert_or_assign("::kiv::core/both", 0);
    builder.core_functions.insert_or_assign("::kiv::core/corefn", 0);
    builder.function_mapping.insert_or_assign("corefn/0", 0);
    builder.function_mapping.insert_or_assign("progfn/0", 0);
    bytecode::FunctionInfo function;
    function.name = "::app/progfn";
    builder.program.functions.push_back(function);
    struct Case {
        std::string name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"both", "Int(1)"},
        {"corefn", make_function_ref_value("::kiv::core/corefn").debug_string()},
        {"progfn", make_function_ref_value("::app/progfn").debug_string()},
        {"nowhere", "error: Runtime error: Variable 'nowhere' not found (unified lookup)"},
    };
    std::vector<std::uint32_t> names;
    for (const Case& c : cases) names.push_back(builder.text(c.name));
    auto vm = builder.vm();
    vm->store_namespace_variable("both", Val::integer(1));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        LambdaInfo info = lambda({}, {op::LoadVar{.dest = 0, .var_name = names[i]}, op::Return{.value = 0}}, "::other");
        info.capture_vars = {cases[i].name, cases[i].name};
        EXPECT_EQ(outcome_text(vm->execute_lambda(boxed(std::move(info)), {})), cases[i].expected);
    }
}

TEST(LambdaCapture, InnerLambdasCaptureFromTheRunningLambda) {
    ProgramBuilder builder;
    LambdaInfo inner = lambda({}, {});
    inner.capture_vars = {"p", "q", "p"};
    inner.closure_env = {{"p", Val::integer(99)}};
    const auto inner_constant = builder.constant(boxed(inner));
    auto vm = builder.vm();
    vm->store_namespace_variable("p", Val::str("namespace"));
    const Val outer = boxed(lambda({"p"}, {op::LoadConst{.dest = 0, .constant = inner_constant}, op::Return{.value = 0}}));

    for (std::string_view argument : {"first", "second"}) {
        auto made = vm->execute_lambda(outer, std::vector<Val>{Val::str(argument)});
        ASSERT_TRUE(made) << made.error().to_string();
        const auto& env = info_of(*made).closure_env;
        ASSERT_EQ(env.size(), 1U);
        EXPECT_EQ(env.at("p").debug_string(), Val::str(argument).debug_string());
    }
    auto constant = vm->load_constant(inner_constant);
    ASSERT_TRUE(constant);
    EXPECT_EQ(info_of(*constant).closure_env.at("p").debug_string(), "Int(99)");
}

// --- whole programs --------------------------------------------------------------------------

TEST(LambdaSource, ClosuresThroughCallsAndNamespaces) {
    struct Case {
        std::string what;
        std::string source;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a lambda passed as an argument and called by its parameter's name",
         "add ::kiv::math/add\ntwice fn (g, v) { g(g(v)) }\nresult twice((x) { add(x, 1) }, 1)", "Int(3)"},
        {"lambdas made inside lambda bodies keep what they captured",
         "add ::kiv::math/add\nouter fn (a) { (b) { (c) { add(add(a, b), c) } } }\ng outer(1)\nh g(2)\nresult h(3)",
         "Int(6)"},
        {"a lambda made in another namespace runs there",
         "::app ns\nadd ::kiv::math/add\nbase 7\nmk fn () { (x) { add(x, base) } }\n::kiv::main ns\nf ::app/mk()\n"
         "result f(1)",
         "Int(8)"},
        {"a lambda body calls a function by name",
         "add ::kiv::math/add\ndouble fn (x) add(x, x)\nf (v) { double(v) }\nresult f(4)", "Int(8)"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_and_read(c.source), c.expected) << c.what;
}

}  // namespace
}  // namespace kiv::lang::vm::test
