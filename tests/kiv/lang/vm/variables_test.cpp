// Variables, namespaces and scopes: where stores land, what a lookup sees,
// qualified references, and the instructions that move values between
// registers and these stores.

#include <gtest/gtest.h>

#include "kiv/lang/ast/program.hpp"
#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/cache/namespace_ref.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/vm/support.hpp"

namespace kiv::lang::vm::test {
namespace {

using Kind = ScopeFrame::Kind;

std::string text_of(const VmResult<Val>& result) {
    return result ? result->debug_string() : "error: " + result.error().to_string();
}

std::string text_of(const std::optional<Val>& value) { return value ? value->debug_string() : "<none>"; }

ScopeFrame frame(Kind kind, std::initializer_list<std::pair<std::string, Val>> variables = {}) {
    ScopeFrame result(kind);
    for (const auto& [name, value] : variables) result.variables.insert_or_assign(name, value);
    return result;
}

// --- namespaces --------------------------------------------------------------------------------

TEST(VariablesNamespaces, EnsureNamespaceBindsNsOnce) {
    auto vm = ProgramBuilder{}.vm();
    ASSERT_EQ(vm->namespaces.size(), 1U);
    const Variables& main = vm->namespaces.begin()->second;
    EXPECT_EQ(vm->namespaces.begin()->first, "::kiv::main");
    ASSERT_EQ(main.size(), 1U);
    const auto* ref = main.begin()->second.as_box().as<cache::NamespaceRef>();
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->path(), "::kiv::main");
    EXPECT_EQ(ref->type_name(), "Namespace");

    vm->ensure_namespace("::kiv::main");
    EXPECT_EQ(vm->namespaces.size(), 1U);
    EXPECT_EQ(vm->namespaces["::kiv::main"].size(), 1U);

    // A namespace made without "ns" gets it and keeps what it has.
    vm->namespaces["::app"].insert_or_assign("x", Val::integer(1));
    vm->ensure_namespace("::app");
    const Variables& app = vm->namespaces["::app"];
    ASSERT_EQ(app.size(), 2U);
    EXPECT_EQ(app.begin()->first, "x");
    EXPECT_NE(app.find("ns"), app.end());
}

TEST(VariablesNamespaces, NamespaceKeys) {
    auto vm = ProgramBuilder{}.vm();
    vm->namespaces["::kiv::conf"].insert_or_assign("kiv", Val::integer(1));
    vm->namespaces["app"].insert_or_assign("kiv", Val::integer(2));
    vm->namespaces["::kiv::main"].insert_or_assign("kiv", Val::integer(3));
    struct Case {
        std::optional<std::string_view> space;
        std::string expected;
    };
    const Case cases[] = {
        {"kiv::conf", "Int(1)"},
        {"::kiv::conf", "Int(1)"},
        {std::nullopt, "Int(3)"},
        // "app" is looked up as "::app", which does not exist.
        {"app", "<none>"},
        {"::nowhere", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(vm->get_namespace_variable(c.space, "kiv")), c.expected);
    EXPECT_EQ(text_of(vm->get_namespace_variable("::kiv::conf", "missing")), "<none>");
    EXPECT_EQ(vm->get_namespace("app"), nullptr);
    vm->current_namespace = "::kiv::conf";
    EXPECT_EQ(text_of(vm->get_namespace_variable(std::nullopt, "kiv")), "Int(1)");
}

// --- stores ------------------------------------------------------------------------------------

TEST(VariablesStore, WhereAStoreLands) {
    struct Case {
        std::string label;
        std::vector<Kind> frames;  // above the global frame
        bool in_namespace;
        bool in_innermost_frame;
    };
    const Case cases[] = {
        {"top level", {}, true, false},
        {"block", {Kind::Block}, true, true},
        {"nested blocks", {Kind::Block, Kind::Block}, true, true},
        {"function", {Kind::Function}, false, true},
        {"block in a function", {Kind::Function, Kind::Block}, false, true},
        {"lambda", {Kind::Lambda}, false, true},
        {"block in a lambda", {Kind::Lambda, Kind::Block}, false, true},
    };
    for (const Case& c : cases) {
        auto vm = ProgramBuilder{}.vm();
        for (Kind kind : c.frames) vm->scope_stack.emplace_back(kind);
        ASSERT_TRUE(vm->store_variable("x", Val::integer(7))) << c.label;
        EXPECT_EQ(text_of(vm->get_namespace_variable(std::nullopt, "x")), c.in_namespace ? "Int(7)" : "<none>")
            << c.label;
        EXPECT_EQ(text_of(vm->load_scoped_variable("x")), c.in_innermost_frame ? "Int(7)" : "<none>") << c.label;
        for (std::size_t i = 0; i + 1 < vm->scope_stack.size(); ++i)
            EXPECT_TRUE(vm->scope_stack[i].variables.empty()) << c.label << ": only the innermost frame is written";
    }
}

TEST(VariablesStore, EmptyScopeStackFallsBackToTheNamespace) {
    auto vm = ProgramBuilder{}.vm();
    vm->scope_stack.clear();
    ASSERT_TRUE(vm->store_variable("x", Val::integer(1)));
    EXPECT_EQ(text_of(vm->get_namespace_variable(std::nullopt, "x")), "Int(1)");
    EXPECT_EQ(text_of(vm->lookup_variable("x")), "Int(1)");
    EXPECT_EQ(text_of(vm->load_scoped_variable("x")), "<none>");
}

// --- lookups -----------------------------------------------------------------------------------

TEST(VariablesLookup, VisibilityThroughTheScopeStack) {
    struct Case {
        std::string label;
        std::vector<ScopeFrame> frames;  // outermost first, the global frame included
        std::string name;
        std::string expected;
    };
    auto one = [](const char* name, std::int64_t n) { return std::pair<std::string, Val>{name, Val::integer(n)}; };
    const std::vector<Case> cases = {
        {"inner frame hides the namespace", {frame(Kind::Block), frame(Kind::Block, {one("n", 1)})}, "n", "Int(1)"},
        {"innermost of two frames", {frame(Kind::Block), frame(Kind::Block, {one("a", 1)}), frame(Kind::Block, {one("a", 2)})}, "a", "Int(2)"},
        {"namespace when no frame has it", {frame(Kind::Block), frame(Kind::Block)}, "n", "Int(100)"},
        {"a function does not see its caller's frames",
         {frame(Kind::Block), frame(Kind::Block, {one("a", 1)}), frame(Kind::Function)}, "a",
         "error: Runtime error: Variable 'a' not found (unified lookup)"},
        {"a function's caller frame does not hide the namespace",
         {frame(Kind::Block), frame(Kind::Block, {one("n", 1)}), frame(Kind::Function)}, "n", "Int(100)"},
        {"the global frame stays visible", {frame(Kind::Block, {one("g", 5)}), frame(Kind::Block), frame(Kind::Function)}, "g", "Int(5)"},
        {"the function's own frame", {frame(Kind::Block), frame(Kind::Function, {one("p", 3)}), frame(Kind::Block)}, "p", "Int(3)"},
        {"a lambda sees where it runs", {frame(Kind::Block), frame(Kind::Function, {one("p", 3)}), frame(Kind::Lambda)}, "p", "Int(3)"},
        {"a lambda in a function still stops at the function",
         {frame(Kind::Block), frame(Kind::Block, {one("a", 1)}), frame(Kind::Function), frame(Kind::Lambda)}, "a",
         "error: Runtime error: Variable 'a' not found (unified lookup)"},
        {"leading colons without a slash are literal", {frame(Kind::Block)}, "::n",
         "error: Runtime error: Variable '::n' not found (unified lookup)"},
        {"a slash without leading colons is literal", {frame(Kind::Block)}, "app/x",
         "error: Runtime error: Variable 'app/x' not found (unified lookup)"},
        {"a literal name with a slash", {frame(Kind::Block, {one("app/x", 9)})}, "app/x", "Int(9)"},
        {"another namespace by qualified name", {frame(Kind::Block)}, "::app/x", "Int(42)"},
        {"another namespace is not reached unqualified", {frame(Kind::Block)}, "x",
         "error: Runtime error: Variable 'x' not found (unified lookup)"},
    };
    for (const Case& c : cases) {
        auto vm = ProgramBuilder{}.vm();
        vm->scope_stack = c.frames;
        vm->store_namespace_variable("n", Val::integer(100));
        vm->namespaces["::app"].insert_or_assign("x", Val::integer(42));
        EXPECT_EQ(text_of(vm->lookup_variable(c.name)), c.expected) << c.label;
    }
}

TEST(VariablesLookup, ReturnsCopies) {
    auto vm = ProgramBuilder{}.vm();
    vm->store_namespace_variable("v", Val::vec({Val::integer(1)}));
    auto value = vm->lookup_variable("v");
    ASSERT_TRUE(value);
    value->vec_mut().push_back(Val::integer(2));
    EXPECT_EQ(text_of(vm->lookup_variable("v")), "Vec([Int(1)])");
}

TEST(VariablesLookup, CoreVariables) {
    ProgramBuilder builder;
    auto artefacts = builder.artefacts();
    auto registry = std::make_shared<core_registry::CoreRegistry>();
    registry->register_variable("pi", ast::Value::literal(Val::integer(3)), "::kiv::math",
                                core_registry::CoreVariableKind::Other);
    registry->register_variable("twice", ast::Value{ast::Value::Fn{}}, "::kiv::core",
                                core_registry::CoreVariableKind::Function);
    registry->register_variable("Point", ast::Value{ast::TypeDef{}}, "::geo", core_registry::CoreVariableKind::Type);
    registry->register_variable("loose", ast::Value{ast::Unbound{"u"}}, "::kiv::core",
                                core_registry::CoreVariableKind::Other);
    registry->register_variable("shadowed", ast::Value::literal(Val::integer(1)), "::kiv::core",
                                core_registry::CoreVariableKind::Other);
    artefacts.core_registry = registry;
    VM vm(artefacts);
    vm.store_namespace_variable("shadowed", Val::integer(2));
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"pi", "Int(3)"},
        {"twice", "Str(\"::kiv::core/twice\")"},
        {"Point", "Str(\"::geo/Point\")"},
        {"loose", "error: Runtime error: Variable 'loose' not found (unified lookup)"},
        {"shadowed", "Int(2)"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(vm.lookup_variable(c.name)), c.expected) << c.name;
}

TEST(VariablesLookup, MissTraceNamesTheScopes) {
    auto vm = ProgramBuilder{}.vm();
    vm->scope_stack.push_back(frame(Kind::Lambda, {{"a", Val()}, {"b", Val()}}));
    vm->user_call_depth = 1;
    {
        VmLogCapture log(spdlog::level::trace);
        EXPECT_FALSE(vm->lookup_variable("zz"));
        EXPECT_TRUE(log.contains(
            "VM: Variable 'zz' not found in lambda context. Scope stack: [\"Scope: [\\\"a\\\", \\\"b\\\"]\", \"Scope: []\"]"));
    }
    vm->user_call_depth = 0;
    VmLogCapture log(spdlog::level::trace);
    EXPECT_FALSE(vm->lookup_variable("zz"));
    EXPECT_TRUE(log.contains("VM: Variable 'zz' not found in unified lookup. Scope stack depth: 2, Current namespace: "
                             "'::kiv::main', Function call depth: 0"));
}

TEST(VariablesLookup, QualifiedVariableAndInnermostFrame) {
    auto vm = ProgramBuilder{}.vm();
    vm->namespaces["::a::b"].insert_or_assign("x", Val::integer(1));
    vm->namespaces["::a/b"].insert_or_assign("c", Val::integer(2));
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"::a::b/x", "Int(1)"},
        {"a::b/x", "Int(1)"},
        {"::::a::b/x", "Int(1)"},
        // Split at the last slash.
        {"::a/b/c", "Int(2)"},
        {"::a::b", "<none>"},
        {"::a::b/y", "<none>"},
        {"::zz/x", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(vm->lookup_qualified_variable(c.name)), c.expected) << c.name;

    vm->scope_stack.push_back(frame(Kind::Block, {{"outer", Val::integer(1)}}));
    vm->scope_stack.push_back(frame(Kind::Block, {{"inner", Val::integer(2)}}));
    EXPECT_EQ(text_of(vm->load_scoped_variable("inner")), "Int(2)");
    EXPECT_EQ(text_of(vm->load_scoped_variable("outer")), "<none>");
}

// --- qualified references ----------------------------------------------------------------------

std::shared_ptr<const ast::AstVarIndex> index_of(std::vector<std::pair<std::string, ast::Value>> definitions) {
    ast::Program program;
    ast::Namespace space;
    const ast::NsPath path = ast::NsPath::from_segments({"lib"});
    space.path = path;
    for (auto& [name, value] : definitions) ast::store(space.scope, ast::Var::named(name), std::move(value));
    ast::store(program.namespaces, path, std::move(space));
    return std::make_shared<const ast::AstVarIndex>(ast::AstVarIndex::from_namespaces(std::move(program)));
}

ast::Value reference(const std::string& name) {
    return ast::Value{ast::Ref{ast::VarRef{ast::Var::named(name), std::nullopt, std::nullopt}}};
}

TEST(VariablesQualified, ResolveQualifiedReference) {
    ProgramBuilder builder;
    builder.function_mapping.insert_or_assign("::lib/f", 0);
    builder.core_functions.insert_or_assign("::kiv::core/g", 0);
    auto artefacts = builder.artefacts();
    artefacts.ast_var_index = index_of({{"answer", ast::Value::literal(Val::integer(42))},
                                        {"shadowed", ast::Value::literal(Val::integer(1))},
                                        {"alias", reference("::lib/answer")}});
    VM vm(artefacts);
    vm.namespaces["::lib"].insert_or_assign("shadowed", Val::integer(2));
    vm.namespaces["::a/b"].insert_or_assign("c", Val::integer(3));
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"::lib/shadowed", "Int(2)"},
        {"::lib/answer", "Int(42)"},
        {"::::lib/answer", "Int(42)"},
        {"lib/answer", "Int(42)"},
        {"::lib/alias", "Int(42)"},
        // Split at the last slash.
        {"::a/b/c", "Int(3)"},
        {"::lib", "error: Runtime error: Invalid qualified reference format: ::lib"},
        {"::lib/missing", "error: Runtime error: Namespace variable or function '::lib/missing' not found"},
        {"::other::place/x", "error: Runtime error: Namespace variable or function '::other::place/x' not found"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(vm.resolve_qualified_reference(c.name)), c.expected) << c.name;

    // Function tables match the whole reference, colons kept.
    for (std::string_view name : {"::lib/f", "::kiv::core/g"}) {
        auto value = vm.resolve_qualified_reference(name);
        ASSERT_TRUE(value) << name;
        const auto* ref = value->as_box().as<function_ref::FunctionRef>();
        ASSERT_NE(ref, nullptr) << name;
        EXPECT_EQ(ref->name(), name);
        EXPECT_FALSE(ref->arity().has_value());
    }
    EXPECT_EQ(text_of(vm.resolve_qualified_reference("lib/f")),
              "error: Runtime error: Namespace variable or function '::lib/f' not found");
    // The lookup hands qualified names to the resolution.
    EXPECT_EQ(text_of(vm.lookup_variable("::lib/answer")), "Int(42)");
}

TEST(VariablesQualified, SelfReferringDefinitionIsBounded) {
    auto artefacts = ProgramBuilder{}.artefacts();
    artefacts.ast_var_index = index_of({{"loop", reference("::lib/loop")}});
    VM vm(artefacts);
    auto value = vm.lookup_variable("::lib/loop");
    ASSERT_FALSE(value);
    EXPECT_NE(value.error().to_string().find("recursion limit reached"), std::string::npos) << value.error().to_string();
    EXPECT_EQ(vm.body_depth, 0U);
}

// --- instructions ------------------------------------------------------------------------------

struct Run {
    std::unique_ptr<VM> vm;
    VmResult<Val> outcome;
};

Run run(const ProgramBuilder& builder) {
    auto vm = builder.vm();
    auto outcome = vm->execute();
    return Run{std::move(vm), std::move(outcome)};
}

TEST(VariableInstructions, StoreAtTopLevelWritesOnlyTheNamespace) {
    ProgramBuilder b;
    const auto x = b.text("x");
    b.code({op::LoadConst{.dest = 1, .constant = b.constant(Val::integer(5))}, op::StoreVar{.var_name = x, .value = 1},
            op::LoadVar{.dest = 2, .var_name = x}});
    auto r = run(b);
    EXPECT_EQ(text_of(r.outcome), "Int(5)");
    EXPECT_TRUE(r.vm->scope_stack.front().variables.empty());
    EXPECT_EQ(text_of(r.vm->get_namespace_variable(std::nullopt, "x")), "Int(5)");
}

TEST(VariableInstructions, BlockScopesPublishToTheNamespace) {
    ProgramBuilder b;
    const auto x = b.text("x");
    b.code({op::EnterScope{}, op::LoadConst{.dest = 1, .constant = b.constant(Val::integer(5))},
            op::StoreVar{.var_name = x, .value = 1}, op::LoadScoped{.dest = 2, .var_name = x, .scope_depth = 1},
            op::ExitScope{}, op::LoadVar{.dest = 3, .var_name = x},
            op::LoadScoped{.dest = 4, .var_name = x, .scope_depth = 3}});
    auto r = run(b);
    EXPECT_EQ(text_of(r.outcome), "error: Runtime error: Variable 'x' not found at depth 3");
    EXPECT_EQ(r.vm->pc, 6U);
    EXPECT_EQ(r.vm->registers[2].debug_string(), "Int(5)");
    EXPECT_EQ(r.vm->registers[3].debug_string(), "Int(5)");
    EXPECT_EQ(r.vm->scope_stack.size(), 1U);
}

TEST(VariableInstructions, ScopedLoadsSeeOnlyTheInnermostFrame) {
    // CaptureVar and LoadScoped alike; the depth printed is the operand.
    for (bool capture : {false, true}) {
        ProgramBuilder b;
        const auto x = b.text("x");
        auto load = capture ? Instruction(op::CaptureVar{.dest = 2, .var_name = x, .scope_depth = 0})
                            : Instruction(op::LoadScoped{.dest = 2, .var_name = x, .scope_depth = 0});
        b.code({op::EnterScope{}, op::LoadConst{.dest = 1, .constant = b.constant(Val::integer(5))},
                op::StoreScoped{.var_name = x, .value = 1, .scope_depth = 9}, op::EnterScope{}, load});
        auto r = run(b);
        EXPECT_EQ(text_of(r.outcome), "error: Runtime error: Variable 'x' not found at depth 0") << capture;
        EXPECT_EQ(r.vm->pc, 4U);
        EXPECT_EQ(text_of(r.vm->lookup_variable("x")), "Int(5)");
    }
}

TEST(VariableInstructions, ExitScopeKeepsTheGlobalFrameAndCallFrames) {
    ProgramBuilder b;
    b.code({op::ExitScope{}, op::ExitScope{}});
    auto r = run(b);
    ASSERT_TRUE(r.outcome);
    EXPECT_EQ(r.vm->pc, 2U);
    EXPECT_EQ(r.vm->scope_stack.size(), 1U);

    auto vm = ProgramBuilder{}.vm();
    vm->scope_stack.emplace_back(Kind::Function);
    ASSERT_TRUE(vm->execute_instruction(op::ExitScope{}));
    EXPECT_EQ(vm->scope_stack.size(), 2U);
}

TEST(VariableInstructions, Globals) {
    ProgramBuilder b;
    const auto other = b.text("::other");
    const auto y = b.text("y");
    b.code({op::LoadGlobal{.dest = 1, .namespace_ = other, .var_name = y},
            op::LoadConst{.dest = 2, .constant = b.constant(Val::integer(8))},
            op::StoreGlobal{.namespace_ = other, .var_name = y, .value = 2},
            op::LoadGlobal{.dest = 3, .namespace_ = other, .var_name = y}});
    auto r = run(b);
    EXPECT_EQ(text_of(r.outcome), "Int(8)");
    EXPECT_TRUE(r.vm->registers[1].is_null());
    EXPECT_EQ(r.vm->current_namespace, "::kiv::main");
    EXPECT_EQ(text_of(r.vm->get_namespace_variable("::other", "y")), "Int(8)");
    EXPECT_EQ(text_of(r.vm->get_namespace_variable(std::nullopt, "y")), "<none>");
}

TEST(VariableInstructions, SetNamespaceKeepsTheNameAsGiven) {
    ProgramBuilder b;
    const auto x = b.text("x");
    b.code({op::SetNamespace{.namespace_ = b.text("app")},
            op::LoadConst{.dest = 1, .constant = b.constant(Val::integer(1))}, op::StoreVar{.var_name = x, .value = 1}});
    auto r = run(b);
    ASSERT_TRUE(r.outcome);
    EXPECT_EQ(r.vm->current_namespace, "app");
    ASSERT_NE(r.vm->namespaces.find("app"), r.vm->namespaces.end());
    EXPECT_NE(r.vm->namespaces["app"].find("ns"), r.vm->namespaces["app"].end());
    EXPECT_EQ(text_of(r.vm->get_namespace_variable(std::nullopt, "x")), "Int(1)");
    // An explicit name gets "::" in front.
    EXPECT_EQ(r.vm->get_namespace("app"), nullptr);
}

TEST(VariableInstructions, LoadVarOrDefault) {
    struct Case {
        std::string label;
        bool define;
        Val stored;
        std::string expected;
    };
    const Case cases[] = {
        {"present", true, Val::integer(3), "Int(3)"},
        {"present and Null", true, Val(), "Null"},
        {"missing", false, Val(), "Str(\"fallback\")"},
    };
    for (const Case& c : cases) {
        ProgramBuilder b;
        const auto v = b.text("v");
        b.code({op::LoadVarOrDefault{.dest = 1, .var_name = v, .default_value = b.constant(Val::str("fallback"))}});
        auto vm = b.vm();
        if (c.define) vm->store_namespace_variable("v", c.stored);
        EXPECT_EQ(text_of(vm->execute()), c.expected) << c.label;
    }
    ProgramBuilder b;
    b.code({op::LoadVarOrDefault{.dest = 1, .var_name = b.text("v"), .default_value = 99}});
    EXPECT_EQ(text_of(b.vm()->execute()), "error: Invalid constant: c99");
}

TEST(VariableInstructions, FailedStepsLeavePcUnchanged) {
    ProgramBuilder b;
    const auto x = b.text("x");
    struct Case {
        std::string label;
        Instruction instruction;
        std::string error;
    };
    const Case cases[] = {
        {"StoreVar register", op::StoreVar{.var_name = x, .value = 5000}, "Invalid register: r5000"},
        {"StoreScoped register", op::StoreScoped{.var_name = x, .value = 5000}, "Invalid register: r5000"},
        {"StoreGlobal register", op::StoreGlobal{.namespace_ = x, .var_name = x, .value = 5000},
         "Invalid register: r5000"},
        {"DeferredVarExpr register", op::DeferredVarExpr{.var_name = x, .thunk = 5000}, "Invalid register: r5000"},
        {"LoadVar missing", op::LoadVar{.dest = 1, .var_name = x},
         "Runtime error: Variable 'x' not found (unified lookup)"},
        {"LoadVar name not a text", op::LoadVar{.dest = 1, .var_name = 77}, "Invalid constant: c77"},
    };
    for (const Case& c : cases) {
        auto vm = b.vm();
        vm->pc = 3;
        auto step = vm->execute_instruction(c.instruction);
        ASSERT_FALSE(step) << c.label;
        EXPECT_EQ(step.error().to_string(), c.error) << c.label;
        EXPECT_EQ(vm->pc, 3U) << c.label;
    }
}

TEST(VariableInstructions, StoreVarRecordsOnlyInSerialAndParallelFlows) {
    using bytecode::FlowKind;
    struct Case {
        FlowKind kind;
        std::size_t recorded;
    };
    const Case cases[] = {
        {FlowKind::Serial, 2}, {FlowKind::Parallel, 2}, {FlowKind::Pipe, 0}, {FlowKind::Cond, 0},
        {FlowKind::CondAll, 0}, {FlowKind::Match, 0}, {FlowKind::MatchAll, 0},
    };
    for (const Case& c : cases) {
        ProgramBuilder b;
        const auto x = b.text("x");
        b.code({op::LoadConst{.dest = 1, .constant = b.constant(Val::integer(1))}, op::StoreVar{.var_name = x, .value = 1},
                op::StoreVar{.var_name = x, .value = 1}});
        auto vm = b.vm();
        vm->flow_stack.emplace_back().flow_type = c.kind;
        ASSERT_TRUE(vm->execute());
        EXPECT_EQ(vm->flow_stack.back().named_results.size(), c.recorded) << bytecode::flow_kind_name(c.kind);
    }
}

Val constant_thunk(ProgramBuilder& b, Val value) {
    bytecode::LambdaInfo thunk;
    thunk.instructions = {op::LoadConst{.dest = 0, .constant = b.constant(std::move(value))}, op::Return{.value = 0}};
    thunk.register_count = 1;
    thunk.defining_namespace = "::kiv::main";
    thunk.used_registers = {0};
    return Val::boxed(std::make_unique<bytecode::LambdaInfo>(std::move(thunk)));
}

TEST(VariableInstructions, DeferredVarExprOutsideAParallelFlowRunsAtOnce) {
    ProgramBuilder b;
    const auto x = b.text("x");
    const auto thunk = b.constant(constant_thunk(b, Val::integer(6)));
    b.code({op::LoadConst{.dest = 1, .constant = thunk}, op::DeferredVarExpr{.var_name = x, .thunk = 1}});
    auto vm = b.vm();
    vm->flow_stack.emplace_back().flow_type = bytecode::FlowKind::Cond;
    VmLogCapture log(spdlog::level::warn);
    ASSERT_TRUE(vm->execute());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning VM: DeferredVarExpr outside parallel flow, evaluating immediately"}));
    EXPECT_EQ(text_of(vm->get_namespace_variable(std::nullopt, "x")), "Int(6)");
    ASSERT_EQ(vm->flow_stack.back().named_results.size(), 1U);
    EXPECT_EQ(vm->flow_stack.back().named_results.front().first, "x");
}

TEST(VariableInstructions, DeferredVarExprInsideAParallelFlowBuffers) {
    ProgramBuilder b;
    const auto x = b.text("x");
    b.code({op::LoadConst{.dest = 1, .constant = b.constant(Val::integer(1))},
            op::DeferredVarExpr{.var_name = x, .thunk = 1}});
    auto vm = b.vm();
    vm->parallel_buffer.emplace();
    ASSERT_TRUE(vm->execute());
    ASSERT_EQ(vm->parallel_buffer->thunks.size(), 1U);
    EXPECT_EQ(vm->parallel_buffer->thunks.front().first, "x");
    EXPECT_EQ(text_of(vm->get_namespace_variable(std::nullopt, "x")), "<none>");
}

// --- compiled programs -------------------------------------------------------------------------

TEST(VariablesPrograms, FunctionLocalsStayLocal) {
    const std::string source =
        "add ::kiv::math/add\n"
        "f fn (x: Int): Int { serial { y add(x, 1)\n y } }\n"
        "result f(1)\n";
    EXPECT_EQ(run_and_read(source), "Int(2)");
    EXPECT_EQ(run_and_read(source, "x"), "<unset>");
    EXPECT_EQ(run_and_read(source, "y"), "<unset>");
}

}  // namespace
}  // namespace kiv::lang::vm::test
