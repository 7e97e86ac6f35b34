// Flows: serial and pipe shapes, local definitions, tail positions, cond
// flows, and parallel flows with their dependency levels and thunks.

#include <gtest/gtest.h>

#include <set>

#include "kiv/lang/ast/ast_node.hpp"
#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/compiler/flow_elements.hpp"
#include "kiv/lang/compiler/parallel_dependencies.hpp"
#include "support.hpp"

namespace {

using namespace kiv::lang;
using namespace kiv::lang::compiler::test;
using compiler::Compiler;
using Val = ::kiv::val::Val;
using Names = std::vector<std::string>;

void compile_ok(Compiler& compiler, const std::string& source) {
    auto result = compile(compiler, source);
    ASSERT_TRUE(result) << source << ": " << result.error().errors.front().to_string();
}

// The entry code after the namespace declaration's three instructions.
Lines entry_after_ns(const Compiler& compiler) {
    Lines lines = entry_listing(compiler);
    lines.erase(lines.begin(), lines.begin() + 3);
    return lines;
}

ast::Value ref(const std::string& name) {
    return ast::Value{ast::Ref{ast::VarRef{ast::Var::named(name), std::nullopt, std::nullopt}}};
}
ast::Value lit(std::int64_t n) { return ast::Value::literal(Val::integer(n)); }
ast::Flow flow_of(ast::FlowType type, std::vector<ast::Value> elements,
                  std::optional<ast::ResultModifier> modifier = std::nullopt) {
    return ast::Flow{type, std::move(elements), modifier, std::nullopt};
}
ast::Value call(const std::string& name, std::vector<ast::Value> args) {
    std::vector<ast::FnCallArg> call_args;
    for (auto& arg : args) call_args.push_back(ast::FnCallArg{std::move(arg), false, false, std::nullopt});
    return ast::Value{ast::FnCall{ref(name), std::move(call_args), std::nullopt, std::nullopt}};
}

// The listing of the code one flow node compiles to on a fresh compiler.
struct Direct {
    Compiler compiler;
    compiler::CompileResult result;
    Lines code;
};
std::unique_ptr<Direct> compile_direct(const ast::Flow& flow) {
    auto direct = std::make_unique<Direct>();
    direct->result = direct->compiler.compile_flow(flow);
    direct->code = entry_listing(direct->compiler);
    return direct;
}

const bytecode::op::BeginFlow* first_begin_flow(const std::vector<bytecode::Instruction>& code) {
    for (const auto& instruction : code) {
        if (const auto* begin = instruction.get_if<bytecode::op::BeginFlow>()) return begin;
    }
    return nullptr;
}

const bytecode::LambdaInfo& lambda_constant(const Compiler& compiler, std::uint32_t index) {
    return *compiler.program.constant(index)->get_if<Val>()->as_box().as<bytecode::LambdaInfo>();
}

// The thunks a listing loads, in order.
std::vector<const bytecode::LambdaInfo*> thunks_of(const Compiler& compiler, const std::vector<bytecode::Instruction>& code) {
    std::vector<const bytecode::LambdaInfo*> out;
    for (const auto& instruction : code) {
        const auto* load = instruction.get_if<bytecode::op::LoadConst>();
        if (load == nullptr) continue;
        const auto* val = compiler.program.constant(load->constant)->get_if<Val>();
        if (val != nullptr && val->is_box() && val->as_box().as<bytecode::LambdaInfo>() != nullptr)
            out.push_back(val->as_box().as<bytecode::LambdaInfo>());
    }
    return out;
}

// --- serial flows --------------------------------------------------------------------------------

TEST(CompilerFlows, SerialShapes) {
    struct Case {
        std::string source;
        Lines code;
    };
    const std::vector<Case> cases = {
        // The value of a plain serial flow is its last value; no context.
        {"x serial { a 1\n b 2 }",
         {"LoadConst 2 Int(1)", "StoreVar Str(\"a\") 2", "LoadConst 3 Int(2)", "StoreVar Str(\"b\") 3", "StoreVar Str(\"x\") 3"}},
        {"x serial { }", {"LoadConst 1 Null", "StoreVar Str(\"x\") 1"}},
        // With a result shape the machine collects the named values.
        {"x serial | map { a 1\n b 2 }",
         {"BeginFlow", "LoadConst 2 Int(1)", "StoreVar Str(\"a\") 2", "LoadConst 3 Int(2)", "StoreVar Str(\"b\") 3",
          "EndFlow 1", "StoreVar Str(\"x\") 1"}},
        {"x serial | vec { }", {"BeginFlow", "EndFlow 1", "StoreVar Str(\"x\") 1"}},
        {"x parallel { }", {"BeginFlow", "LoadConst 2 Vec([])", "EndFlow 1", "StoreVar Str(\"x\") 1"}},
    };
    for (const Case& c : cases) {
        Compiler compiler;
        compile_ok(compiler, "::app ns\n" + c.source);
        EXPECT_EQ(entry_after_ns(compiler), c.code) << c.source;
    }
}

TEST(CompilerFlows, BeginFlowCarriesKindAndShape) {
    using bytecode::FlowKind;
    using ast::ResultModifier;
    struct Case {
        std::string source;
        FlowKind kind;
        ResultModifier shape;
    };
    const std::vector<Case> cases = {
        {"x serial | one { 1 }", FlowKind::Serial, ResultModifier::One},
        {"x parallel { a 1 }", FlowKind::Parallel, ResultModifier::Map},
        {"x parallel | vec { a 1 }", FlowKind::Parallel, ResultModifier::Vec},
        {"x cond { 1 => 2 }", FlowKind::Cond, ResultModifier::One},
        {"x cond | vec { 1 => 2 }", FlowKind::Cond, ResultModifier::Vec},
        {"x cond-all { 1 => 2 }", FlowKind::CondAll, ResultModifier::Map},
        {"x cond-all | one { 1 => 2 }", FlowKind::CondAll, ResultModifier::One},
    };
    for (const Case& c : cases) {
        Compiler compiler;
        compile_ok(compiler, "::app ns\n" + c.source);
        const auto* begin = first_begin_flow(compiler.program.entry_point);
        ASSERT_NE(begin, nullptr) << c.source;
        EXPECT_EQ(begin->flow_type, c.kind) << c.source;
        EXPECT_EQ(begin->result_modifier, c.shape) << c.source;
    }
}

TEST(CompilerFlows, ShortKindsWithoutContext) {
    using ast::FlowType;
    // The three short kinds compile to Null whatever they hold, with a warning.
    for (FlowType type : {FlowType::SerialShort, FlowType::CondShort, FlowType::CondAllShort}) {
        LogCapture log(spdlog::level::warn);
        auto direct = compile_direct(flow_of(type, {ref("a"), lit(1), call("f", {})}));
        ASSERT_TRUE(direct->result);
        EXPECT_EQ(direct->code, (Lines{"LoadConst 0 Null"}));
        EXPECT_EQ(log.lines(), (Lines{"warning Compiler: Unhandled flow type: " + std::string(ast::flow_type_name(type))}));
    }
    // A short parallel flow without a shape runs its elements in order, without a context.
    LogCapture log(spdlog::level::warn);
    auto direct = compile_direct(flow_of(FlowType::ParallelShort, {ref("a"), lit(1), lit(2)}));
    ASSERT_TRUE(direct->result);
    EXPECT_EQ(direct->code, (Lines{"LoadConst 1 Int(1)", "StoreVar Str(\"a\") 1", "LoadConst 2 Int(2)"}));
    EXPECT_EQ(*direct->result, 2u);
    EXPECT_EQ(log.lines(), (Lines{"warning Compiler: ParallelShort without result modifier - falling back to serial"}));
    // With a shape it is a parallel flow.
    auto shaped = compile_direct(flow_of(FlowType::ParallelShort, {ref("a"), lit(1)}, ast::ResultModifier::Vec));
    const auto* begin = first_begin_flow(shaped->compiler.program.entry_point);
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(begin->flow_type, bytecode::FlowKind::Parallel);
}

TEST(CompilerFlows, Pipes) {
    using ast::FlowType;
    // A stage that is neither a call nor a lambda yields the function to call.
    auto plain = compile_direct(flow_of(FlowType::Pipe, {lit(1), ref("g")}));
    ASSERT_TRUE(plain->result) << plain->result.error();
    EXPECT_EQ(plain->code, (Lines{"LoadConst 0 Int(1)", "LoadVar 1 Str(\"g\")", "Move 3 0", "Call 2 1 3 1"}));
    EXPECT_EQ(*plain->result, 2u);

    // With a shape every stage, the first included, is recorded as a step.
    auto shaped = compile_direct(flow_of(FlowType::Pipe, {lit(1), ref("g"), ref("h")}, ast::ResultModifier::Vec));
    ASSERT_TRUE(shaped->result) << shaped->result.error();
    EXPECT_EQ(shaped->code, (Lines{"BeginFlow", "LoadConst 1 Int(1)", "Pipe 2 1", "LoadVar 3 Str(\"g\")", "Move 5 1",
                                   "Call 4 3 5 1", "Pipe 6 4", "LoadVar 7 Str(\"h\")", "Move 9 4", "Call 8 7 9 1",
                                   "Pipe 10 8", "EndFlow 0"}));

    for (auto modifier : {std::optional<ast::ResultModifier>{}, std::optional(ast::ResultModifier::One)}) {
        for (std::size_t count : {0u, 1u}) {
            std::vector<ast::Value> elements;
            if (count == 1) elements.push_back(lit(1));
            auto short_pipe = compile_direct(flow_of(FlowType::Pipe, std::move(elements), modifier));
            ASSERT_FALSE(short_pipe->result);
            EXPECT_EQ(short_pipe->result.error(), "Pipe flow requires at least 2 expressions");
            EXPECT_TRUE(short_pipe->code.empty());
        }
    }
}

TEST(CompilerFlows, SourceLocationOfAFlow) {
    Compiler compiler;
    EXPECT_FALSE(compiler.flow_source_location(std::nullopt));
    const ast::Source own{"lib.kiv", 3, 4, 20, 5};
    EXPECT_EQ(compiler.flow_source_location(own), (bytecode::SourceLocation{"lib.kiv", 3, 4, 20, 5}));
    const ast::Source bare{std::nullopt, 2, 1, 9, 0};
    EXPECT_EQ(compiler.flow_source_location(bare), (bytecode::SourceLocation{std::nullopt, 2, 1, 9, 0}));
    compiler.set_current_file("app.kiv", "");
    EXPECT_EQ(compiler.flow_source_location(bare), (bytecode::SourceLocation{"app.kiv", 2, 1, 9, 0}));
    compiler.set_current_file("bad\xff.kiv", "");
    EXPECT_EQ(compiler.flow_source_location(bare), (bytecode::SourceLocation{std::nullopt, 2, 1, 9, 0}));
}

// --- local definitions and tail positions ---------------------------------------------------------

TEST(CompilerFlows, LocalFunctionCompilesEveryArity) {
    Compiler compiler;
    compile_ok(compiler, "::app ns\nf fn (n) { fact fn (k) fact(k), (k, m) m\n fact(n, 1) }");
    ASSERT_EQ(compiler.program.functions.size(), 3u);
    EXPECT_EQ(compiler.function_mapping.at("::app/fact/1"), 1u);
    EXPECT_EQ(compiler.function_mapping.at("::app/fact/2"), 2u);
    // The keys are in place while the body compiles: the self call is a tail call.
    EXPECT_EQ(function_listing(compiler, 1), (Lines{"LoadVar 4 Str(\"k\")", "Move 3 4", "TailCall 1 3 1", "Return 2"}));
    EXPECT_EQ(function_listing(compiler, 2), (Lines{"LoadVar 5 Str(\"m\")", "Return 5"}));
    // The variable holds the first definition as a lambda; calls by name reach each arity.
    const auto& body = compiler.program.functions[0].instructions;
    const auto* load = body.front().get_if<bytecode::op::LoadConst>();
    ASSERT_NE(load, nullptr);
    const auto& lambda = lambda_constant(compiler, load->constant);
    EXPECT_EQ(lambda.parameters, (Names{"k"}));
    EXPECT_EQ(lambda.instructions, compiler.program.functions[1].instructions);
    EXPECT_EQ(lambda.defining_namespace, "::app");
    EXPECT_EQ(function_listing(compiler, 0)[1], "StoreVar Str(\"fact\") 6");
    const Lines outer = function_listing(compiler, 0);
    EXPECT_NE(std::ranges::find(outer, std::string("CallUserFunction 7 2 8 2")), outer.end()) << ::testing::PrintToString(outer);
}

TEST(CompilerFlows, LocalDefinitionsWithoutBodyOrOfTypes) {
    Compiler compiler;
    compiler.current_namespace = "::app";
    ast::Value::Fn no_definitions;
    auto direct = compiler.compile_flow(flow_of(ast::FlowType::Serial, {ref("g"), ast::Value{no_definitions}, lit(1)}));
    ASSERT_TRUE(direct);
    EXPECT_EQ(entry_listing(compiler), (Lines{"LoadConst 1 Null", "StoreVar Str(\"g\") 1", "LoadConst 2 Int(1)"}));
}

TEST(CompilerFlows, TailPositionInsideFlows) {
    struct Case {
        std::string body;
        Lines calls;  // the self calls of the body, in order
    };
    const std::vector<Case> cases = {
        {"{ f(n)\n f(n) }", {"CallUserFunction", "TailCall"}},
        {"{ a f(n)\n a }", {"CallUserFunction"}},
        // A stored result is not the last thing the body does.
        {"{ 1\n a f(n) }", {"CallUserFunction"}},
        {"{ serial { a f(n)\n a } }", {"CallUserFunction"}},
        {"{ serial { b 1\n a f(n) } }", {"CallUserFunction"}},
        {"{ 1\n f(n) }", {"TailCall"}},
        // The shaped result is the flow's value, not the call's.
        {"{ serial | vec { f(n) } }", {"CallUserFunction"}},
        {"{ cond { f(n) => f(n) } }", {"CallUserFunction", "TailCall"}},
        {"{ 1 |> f() }", {"CallUserFunction"}},
        // A thunk has no current function and is never in tail position.
        {"{ parallel { a f(n) } }", {"CallUserFunction"}},
    };
    for (const Case& c : cases) {
        Compiler compiler;
        compile_ok(compiler, "::app ns\nf fn (n) " + c.body);
        Lines calls;
        const auto collect = [&](const std::vector<bytecode::Instruction>& code) {
            for (const auto& instruction : code) {
                if (instruction.get_if<bytecode::op::TailCall>() != nullptr) calls.push_back("TailCall");
                if (instruction.get_if<bytecode::op::CallUserFunction>() != nullptr) calls.push_back("CallUserFunction");
            }
        };
        collect(compiler.program.functions.at(0).instructions);
        for (const auto* thunk : thunks_of(compiler, compiler.program.functions.at(0).instructions)) collect(thunk->instructions);
        EXPECT_EQ(calls, c.calls) << c.body;
    }
}

// --- cond flows -------------------------------------------------------------------------------------

ast::Value branch(std::optional<std::string> label, ast::Value condition, std::vector<ast::Value> body,
                  ast::FlowType type = ast::FlowType::Serial) {
    return ast::Value{ast::Value::Cond{std::move(label), std::move(condition), flow_of(type, std::move(body))}};
}
ast::Value default_branch(std::vector<ast::Value> body) {
    return ast::Value{ast::Value::CondDefault{flow_of(ast::FlowType::Serial, std::move(body))}};
}

TEST(CompilerFlows, CondFlowLayout) {
    using ast::FlowType;
    struct Case {
        std::string name;
        ast::Flow flow;
        Lines code;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", flow_of(FlowType::Cond, {}), {"BeginFlow", "LoadConst 0 Null", "EndFlow 0"}});
    cases.push_back({"default first counts in the index; a second default adds nothing",
                     flow_of(FlowType::CondAll, {default_branch({lit(7)}), branch(std::nullopt, lit(1), {lit(2)}),
                                                 default_branch({lit(9)})}),
                     {"BeginFlow", "LoadConst 0 Null", "LoadConst 1 Bool(true)",
                      "CondBranchStart StringRef(\"cond_default#0\") 1 0", "EnterScope", "LoadConst 3 Int(7)",
                      "ExitScope", "CondBranchEnd StringRef(\"cond_default#0\") 3", "LoadConst 4 Int(1)",
                      "CondBranchStart StringRef(\"cond_branch_1#1\") 4 0", "EnterScope", "LoadConst 6 Int(2)",
                      "ExitScope", "CondBranchEnd StringRef(\"cond_branch_1#1\") 6", "EndFlow 0"}});
    cases.push_back({"a named branch keeps its name; a piped body runs as a serial flow",
                     flow_of(FlowType::Cond, {branch("done", lit(1), {lit(2), ref("g")}, FlowType::Pipe)}),
                     {"BeginFlow", "LoadConst 0 Null", "LoadConst 1 Int(1)",
                      "CondBranchStart StringRef(\"done#0\") 1 0", "EnterScope", "LoadConst 3 Int(2)",
                      "LoadVar 4 Str(\"g\")", "ExitScope", "CondBranchEnd StringRef(\"done#0\") 4", "EndFlow 0"}});
    for (const Case& c : cases) {
        auto direct = compile_direct(c.flow);
        ASSERT_TRUE(direct->result) << c.name;
        EXPECT_EQ(direct->code, c.code) << c.name;
        EXPECT_EQ(*direct->result, 0u) << c.name;
    }
}

TEST(CompilerFlows, EveryBranchNameIsUniqueInTheProgram) {
    // Nested flows with the same labels: each branch still ends at its own
    // CondBranchEnd, so skipping the outer one cannot stop inside.
    auto inner = ast::Value{flow_of(ast::FlowType::Cond, {branch(std::nullopt, lit(1), {lit(2)})})};
    auto outer = flow_of(ast::FlowType::Cond, {branch(std::nullopt, lit(3), {inner}), branch("x", lit(4), {lit(5)})});
    auto direct = compile_direct(outer);
    ASSERT_TRUE(direct->result);
    Names starts;
    std::vector<std::uint32_t> constants;
    for (const auto& instruction : direct->compiler.program.entry_point) {
        if (const auto* start = instruction.get_if<bytecode::op::CondBranchStart>()) {
            constants.push_back(start->branch_name);
            starts.emplace_back(*direct->compiler.program.constant(start->branch_name)->name_text());
        }
    }
    EXPECT_EQ(starts, (Names{"cond_branch_0#0", "cond_branch_0#1", "x#2"}));
    EXPECT_EQ(std::set<std::uint32_t>(constants.begin(), constants.end()).size(), 3u);
    for (const std::string& name : starts) EXPECT_EQ(compiler::branch_label(name), name.substr(0, name.find('#')));
    EXPECT_EQ(direct->compiler.next_branch_id, 3u);
}

TEST(CompilerFlows, CondErrorsEndTheFlow) {
    ast::Value unbound{ast::Unbound{"u"}};
    for (const ast::Flow& flow : {flow_of(ast::FlowType::Cond, {branch(std::nullopt, unbound, {lit(1)})}),
                                  flow_of(ast::FlowType::Cond, {branch(std::nullopt, lit(1), {unbound})}),
                                  flow_of(ast::FlowType::Cond, {default_branch({unbound})})}) {
        auto direct = compile_direct(flow);
        ASSERT_FALSE(direct->result);
        EXPECT_EQ(direct->result.error(), "Unbound reference: u");
    }
}

// --- parallel flows: dependencies ------------------------------------------------------------------

struct Analysis {
    std::vector<std::pair<std::string, Names>> dependencies;  // names sorted
    std::expected<Names, std::string> order;
    compiler::DependencyLevels levels;
};

Analysis analyse(const ast::Flow& flow) {
    Analysis out;
    const auto dependencies = compiler::collect_flow_dependencies(flow);
    for (const auto& [name, set] : dependencies) {
        Names names(set.begin(), set.end());
        std::ranges::sort(names);
        out.dependencies.emplace_back(name, names);
    }
    out.order = compiler::order_parallel_variables(dependencies);
    if (out.order) out.levels = compiler::group_into_levels(dependencies, *out.order);
    return out;
}

TEST(CompilerFlows, ParallelDependencyLevels) {
    using ast::FlowType;
    struct Case {
        std::string name;
        std::vector<ast::Value> elements;
        Names order;
        compiler::DependencyLevels levels;
    };
    const std::vector<Case> cases = {
        {"b reads a", {ref("a"), lit(1), ref("b"), ref("a")}, {"a", "b"}, {{"a"}, {"b"}}},
        {"a reads the later b: no order, but a level after b", {ref("a"), ref("b"), ref("b"), lit(1)}, {"a", "b"}, {{"b"}, {"a"}}},
        // Names from outside the flow are there before it starts.
        {"outside names and functions", {ref("a"), call("g", {ref("p")}), ref("b"), ref("a")}, {"a", "b"}, {{"a"}, {"b"}}},
        {"independent", {ref("a"), ref("p"), ref("b"), ref("q")}, {"a", "b"}, {{"a", "b"}}},
        {"no pairs", {lit(1)}, {}, {}},
        {"a name assigned twice keeps its first place and waits for what either value reads",
         {ref("a"), lit(1), ref("b"), ref("a"), ref("b"), lit(2)}, {"a", "b"}, {{"a"}, {"b"}}},
    };
    for (const Case& c : cases) {
        const Analysis analysis = analyse(flow_of(FlowType::Parallel, c.elements));
        ASSERT_TRUE(analysis.order) << c.name << ": " << analysis.order.error();
        EXPECT_EQ(*analysis.order, c.order) << c.name;
        EXPECT_EQ(analysis.levels, c.levels) << c.name;
    }
}

TEST(CompilerFlows, ParallelReferencedNames) {
    // What a value refers to, by the kind of expression.
    ast::TemplateLiteral templ{{ast::TemplatePart{ast::TemplatePart::Text{"t"}},
                                ast::TemplatePart{ast::TemplatePart::Expression{ref("t1")}}}};
    ast::Lambda lambda{ast::FnArgs{{ast::FnArg{ast::Var::named("x"), false, std::nullopt}}, false}, ref("x"), std::nullopt};
    ::kiv::val::ValVec literal_elements;
    literal_elements.push_back(Val::boxed(std::make_unique<ast::AstNode>(ref("in_literal"))));
    const std::vector<std::pair<ast::Value, Names>> cases = {
        {ast::Value{templ}, {"t1"}},
        {ast::Value{lambda}, {"x"}},
        {ast::Value{ast::Value::VariadicExpansion{"rest"}}, {"rest"}},
        {ast::Value::literal(Val::vec(std::move(literal_elements))), {"in_literal"}},
        {call("g", {ref("a"), ast::Value{ast::Value::Raw{ref("r")}}}), {"a", "g", "r"}},
        {ast::Value{ast::Unbound{"u"}}, {}},
    };
    for (const auto& [value, expected] : cases) {
        std::unordered_set<std::string> names;
        compiler::collect_referenced_names(value, names);
        Names sorted(names.begin(), names.end());
        std::ranges::sort(sorted);
        EXPECT_EQ(sorted, expected) << ast::debug_text(value);
    }
}

TEST(CompilerFlows, ParallelCircularDependencies) {
    const std::vector<std::pair<std::vector<ast::Value>, std::string>> cases = {
        {{ref("x"), call("f", {ref("x")})}, "x"},
        {{ref("a"), ref("a"), ref("b"), ref("a")}, "a, b"},
        // Through a later variable: no order step sees it, no level can hold them.
        {{ref("a"), ref("b"), ref("b"), ref("a"), ref("c"), lit(1)}, "a, b"},
    };
    for (const auto& [elements, names] : cases) {
        auto direct = compile_direct(flow_of(ast::FlowType::Parallel, elements));
        ASSERT_FALSE(direct->result) << names;
        EXPECT_EQ(direct->result.error(), "Circular dependency detected in parallel flow. Variables involved: " + names);
        EXPECT_TRUE(direct->code.empty());
    }
}

// --- parallel flows: thunks ------------------------------------------------------------------------

TEST(CompilerFlows, ParallelThunks) {
    Compiler compiler;
    compile_ok(compiler, "::app ns\nx parallel { a 1\n b a\n 7\n b 2 }");
    Lines code = entry_after_ns(compiler);
    for (std::string& line : code) {
        if (const auto box = line.find("Box(LambdaInfo"); box != std::string::npos) line = line.substr(0, box) + "<thunk>";
    }
    // A value that is not part of a pair runs inline, where it stands.
    EXPECT_EQ(code, (Lines{"BeginFlow", "LoadConst 2 Vec([Vec([Str(\"a\")]), Vec([Str(\"b\")])])", "LoadConst 3 <thunk>",
                           "DeferredVarExpr StringRef(\"a\") 3", "LoadConst 4 <thunk>", "DeferredVarExpr StringRef(\"b\") 4",
                           "LoadConst 5 Int(7)", "LoadConst 6 <thunk>", "DeferredVarExpr StringRef(\"b\") 6", "EndFlow 1",
                           "StoreVar Str(\"x\") 1"}));
    const auto thunks = thunks_of(compiler, compiler.program.entry_point);
    ASSERT_EQ(thunks.size(), 3u);
    const auto& one = *thunks[0];
    EXPECT_EQ(listing(compiler.program, one.instructions), (Lines{"LoadConst 0 Int(1)", "Return 0"}));
    EXPECT_EQ(one.register_count, 1u);
    EXPECT_TRUE(one.parameters.empty() && one.capture_vars.empty() && !one.is_lazy_param);
    EXPECT_EQ(one.used_registers, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(one.defining_namespace, "::app");
    EXPECT_EQ(thunks[1]->capture_vars, (Names{"a"}));
    EXPECT_TRUE(thunks[1]->closure_env.contains("a"));
    // Thunk registers start at 0; the flow's own continue where they were.
    EXPECT_EQ(compiler.next_register, 7u);
}

TEST(CompilerFlows, ThunkLocationsBelongToTheThunk) {
    Compiler compiler;
    compile_ok(compiler, "::app ns\nx parallel { a 1 }");
    const auto thunks = thunks_of(compiler, compiler.program.entry_point);
    ASSERT_EQ(thunks.size(), 1u);
    const auto* location = compiler.program.source_map.location_of(bytecode::CodeUnit::lambda(*thunks[0]), 1);
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->line, 2u);
    // The entry code's instruction 0 keeps its own location.
    const auto* entry = compiler.program.source_map.location_of(bytecode::CodeUnit::entry(), 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->line, 1u);
}

TEST(CompilerFlows, CapturedVariablesOfAThunk) {
    Compiler compiler;
    compiler.function_mapping.insert_or_assign("known", 0);
    ast::Lambda lambda{ast::FnArgs{{ast::FnArg{ast::Var::named("x"), false, std::nullopt}}, false},
                       call("h", {ref("x"), ref("y")}), std::nullopt};
    const std::vector<std::pair<ast::Value, Names>> cases = {
        {ast::Value{lambda}, {"h", "y"}},
        {call("known", {ref("a"), ref("::ns/q"), ref("a")}), {"a", "a"}},
        // A function registered only under qualified keys is captured by its bare name.
        {call("g", {}), {"g"}},
        {ast::Value{ast::Value::VariadicExpansion{"rest"}}, {}},
        {ast::Value{flow_of(ast::FlowType::Cond, {branch(std::nullopt, ref("c"), {ref("d")})})}, {"c", "d"}},
    };
    for (const auto& [value, expected] : cases) {
        Names names;
        compiler.collect_captured_variables(value, names);
        EXPECT_EQ(names, expected) << ast::debug_text(value);
    }
}

}  // namespace
