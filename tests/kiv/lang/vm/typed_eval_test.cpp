// Run-time syntax values and callable values: deep path steps, the
// evaluation of syntax nodes carried in values, calls of call nodes and
// calls of values.

#include <gtest/gtest.h>

#include "kiv/lang/ast/ast_node.hpp"
#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/vm/deep_path.hpp"
#include "kiv/lang/vm/support.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::vm::test {
namespace {

using ast::DeepPath;

Val str(std::string_view text) { return Val::str(text); }
Val num(std::int64_t value) { return Val::integer(value); }

std::string outcome_text(const VmResult<Val>& outcome) {
    return outcome ? outcome->debug_string() : "error: " + outcome.error().to_string();
}

// --- syntax builders ----------------------------------------------------------------------------

DeepPath key(std::string name) { return DeepPath{DeepPath::Key{std::move(name)}}; }
DeepPath index(std::uint64_t position) { return DeepPath{DeepPath::Index{position}}; }
DeepPath dynamic(std::string name) { return DeepPath{DeepPath::DynamicIndex{std::move(name)}}; }
DeepPath append() { return DeepPath{DeepPath::Append{}}; }
DeepPath chain(DeepPath first, DeepPath second) {
    return DeepPath{DeepPath::Chain{std::move(first), std::move(second)}};
}

ast::Value lit(Val value) { return ast::Value::literal(std::move(value)); }

ast::Value var(std::string name, std::optional<DeepPath> path = std::nullopt) {
    ast::Var v = ast::Var::named(std::move(name));
    v.deep_path = std::move(path);
    return ast::Value{ast::Ref{ast::VarRef{std::move(v), std::nullopt, std::nullopt}}};
}

ast::Value ns(std::vector<std::string> segments, std::optional<std::string> function = std::nullopt) {
    return ast::Value{ast::Ref{ast::NsRef{ast::NsPath::from_segments(segments), std::nullopt, std::move(function)}}};
}

ast::FnCall call_node(ast::Value function, std::vector<ast::Value> args, bool spread_first = false) {
    ast::FnCall node{.function = std::move(function), .args = {}, .result_path = std::nullopt, .src = std::nullopt};
    for (auto& arg : args) {
        const bool spread = spread_first && node.args.empty();
        node.args.push_back(
            ast::FnCallArg{.value = std::move(arg), .lazy = false, .spread = spread, .src = std::nullopt});
    }
    return node;
}

ast::Value call(ast::Value function, std::vector<ast::Value> args) {
    return ast::Value{call_node(std::move(function), std::move(args))};
}

Val boxed(ast::Value node) { return Val::boxed(std::make_unique<ast::AstNode>(std::move(node))); }

// A program with "::app/twice" (x + x) and "::app/first" (a, b: a).
ProgramBuilder program_with_functions() {
    ProgramBuilder builder;
    bytecode::FunctionInfo twice;
    twice.name = "::app/twice";
    twice.arity = 1;
    twice.param_names = {"x"};
    twice.param_types = {0};
    twice.lazy_params = {false};
    twice.register_count = 3;
    twice.instructions = {op::LoadVar{.dest = 1, .var_name = builder.text("x")},
                          op::Add{.dest = 2, .left = 1, .right = 1}, op::Return{.value = 2}};
    builder.function(std::move(twice));
    bytecode::FunctionInfo first;
    first.name = "::app/first";
    first.arity = 2;
    first.param_names = {"a", "b"};
    first.param_types = {0, 0};
    first.lazy_params = {false, false};
    first.register_count = 2;
    first.instructions = {op::LoadVar{.dest = 1, .var_name = builder.text("a")}, op::Return{.value = 1}};
    builder.function(std::move(first));
    return builder;
}

// A boxed lambda returning its one parameter.
Val identity_lambda(ProgramBuilder& builder) {
    auto lambda = std::make_unique<bytecode::LambdaInfo>();
    lambda->parameters = {"x"};
    lambda->instructions = {op::LoadVar{.dest = 1, .var_name = builder.text("x")}, op::Return{.value = 1}};
    lambda->register_count = 2;
    lambda->defining_namespace = "::kiv::main";
    return Val::boxed(std::move(lambda));
}

// --- deep path steps ------------------------------------------------------------------------------

TEST(TypedDeepPath, FlattensInWrittenOrder) {
    using Step = DeepPathStep;
    const std::vector<Step> abc = {Step{Step::Index{0}}, Step{Step::Key{"k"}}, Step{Step::Append{}}};
    struct Case {
        std::string name;
        DeepPath path;
        std::vector<Step> expected;
    };
    const std::vector<Case> cases = {
        {"one key", key("k"), {Step{Step::Key{"k"}}}},
        {"dynamic index", dynamic("i"), {Step{Step::DynamicIndex{"i"}}}},
        {"right-nested", chain(index(0), chain(key("k"), append())), abc},
        {"left-nested", chain(chain(index(0), key("k")), append()), abc},
    };
    for (const Case& c : cases) {
        std::vector<Step> steps;
        flatten_into(c.path, steps);
        EXPECT_EQ(steps, c.expected) << c.name;
    }
    std::vector<Step> steps = {Step{Step::Key{"before"}}};
    flatten_into(key("after"), steps);
    EXPECT_EQ(steps, (std::vector<Step>{Step{Step::Key{"before"}}, Step{Step::Key{"after"}}}));
}

TEST(TypedDeepPath, LongChainsInEitherDirection) {
    constexpr std::uint64_t count = 5000;
    std::vector<ast::PathStep> written;
    for (std::uint64_t i = 0; i < count; ++i) written.push_back(ast::PathStep{ast::PathStep::Index{i}});
    DeepPath left = DeepPath::from_steps(written);
    DeepPath right = index(count - 1);
    for (std::uint64_t i = count - 1; i-- > 0;) right = chain(index(i), std::move(right));
    for (const DeepPath* path : {&left, &right}) {
        std::vector<DeepPathStep> steps;
        flatten_into(*path, steps);
        ASSERT_EQ(steps.size(), count);
        for (std::uint64_t i = 0; i < count; ++i) ASSERT_EQ(std::get<DeepPathStep::Index>(steps[i].step).index, i);
    }
}

// --- evaluation of syntax values -----------------------------------------------------------

TEST(TypedAstEval, VariableReferencesWithAccessPaths) {
    val::ValMap m;
    m.insert(num(1), str("one"));
    const Val data = Val::map({{str("list"), Val::vec({num(10), num(20)})},
                               {str("text"), str("h\xC3\xA9llo")},
                               {str("bytes"), Val::bytes({7, 8})},
                               {str("n"), Val()},
                               {str("m"), Val::map(std::move(m))}});
    struct Case {
        std::string name;
        std::optional<DeepPath> path;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no path", std::nullopt, data.debug_string()},
        {"append reads nothing", append(), data.debug_string()},
        {"key then index", chain(key("list"), index(1)), "Int(20)"},
        {"index past the end", chain(key("list"), index(5)), "Null"},
        {"absent key", key("nothing"), "Null"},
        {"key of null", chain(key("n"), key("x")), "Null"},
        {"byte at index", chain(key("bytes"), index(1)), "Byte(8)"},
        {"dynamic index", chain(key("list"), dynamic("one")), "Int(20)"},
        {"negative dynamic index", chain(key("list"), dynamic("minus")), "Null"},
        {"dynamic index of bytes", chain(key("bytes"), dynamic("one")), "Byte(8)"},
        {"character, not byte", chain(key("text"), dynamic("one")), "Str(\"\xC3\xA9\")"},
        {"character past the end", chain(key("text"), dynamic("big")), "Null"},
        {"map entry by any key", chain(key("m"), dynamic("one")), "Str(\"one\")"},
        {"map entry absent", chain(key("m"), dynamic("letter")), "Null"},
        {"index of null", chain(key("n"), index(0)),
         "error: Runtime error: Cannot access index 0 on non-vector/bytes value"},
        {"key of a list", chain(key("list"), key("x")), "error: Runtime error: Cannot access key 'x' on non-map value"},
        {"text index of a list", chain(key("list"), dynamic("letter")),
         "error: Runtime error: Cannot access dynamic index Str(\"a\") on Vec([Int(10), Int(20)])"},
        {"text index of text", chain(key("text"), dynamic("letter")),
         "error: Runtime error: Cannot access dynamic index Str(\"a\") on Str(\"h\xC3\xA9llo\")"},
    };
    auto vm = ProgramBuilder{}.vm();
    vm->store_namespace_variable("v", data);
    vm->store_namespace_variable("one", num(1));
    vm->store_namespace_variable("minus", num(-1));
    vm->store_namespace_variable("big", num(99));
    vm->store_namespace_variable("letter", str("a"));
    for (const Case& c : cases) EXPECT_EQ(outcome_text(vm->evaluate_ast_value(var("v", c.path))), c.expected) << c.name;

    // A missing variable, as the reference or as a dynamic index, fails as the lookup does.
    EXPECT_FALSE(vm->evaluate_ast_value(var("missing")));
    EXPECT_FALSE(vm->evaluate_ast_value(var("v", chain(key("list"), dynamic("missing")))));
}

TEST(TypedAstEval, NamespaceReferencesDegradeToTheirText) {
    auto vm = ProgramBuilder{}.vm();
    vm->ensure_namespace("::app");
    vm->namespaces["::app"].insert_or_assign("limit", num(7));
    EXPECT_EQ(outcome_text(vm->evaluate_ast_value(ns({"app", "util"}))), "Str(\"::app::util\")");
    EXPECT_EQ(outcome_text(vm->evaluate_ast_value(ns({"app"}, "limit"))), "Int(7)");
    EXPECT_EQ(outcome_text(vm->evaluate_ast_value(ns({"app"}, "nothing"))), "Str(\"::app/nothing\")");
}

TEST(TypedAstEval, LiteralsCallsAndOtherNodes) {
    auto vm = ProgramBuilder{}.vm();
    EXPECT_EQ(outcome_text(vm->evaluate_ast_value(lit(num(4)))), "Int(4)");
    const Val with_call = Val::vec({num(1), boxed(call(lit(str("add")), {lit(num(2)), lit(num(3))}))});
    EXPECT_EQ(outcome_text(vm->evaluate_ast_value(lit(with_call))), "Vec([Int(1), Int(5)])");
    EXPECT_EQ(outcome_text(vm->evaluate_ast_value(call(lit(str("mul")), {lit(num(2)), lit(num(3))}))), "Int(6)");
    EXPECT_EQ(outcome_text(vm->evaluate_ast_value(ast::Value{ast::Unbound{"x"}})), "Null");
    EXPECT_EQ(outcome_text(vm->evaluate_ast_value(ast::Value{ast::Value::VariadicExpansion{"rest"}})), "Null");
}

// add(add(...add(0, 1)..., 1), 1), `depth` calls deep.
ast::Value nested_additions(int depth) {
    ast::Value node = lit(num(0));
    for (int i = 0; i < depth; ++i) {
        std::vector<ast::Value> args;
        args.push_back(std::move(node));
        args.push_back(lit(num(1)));
        node = call(lit(str("add")), std::move(args));
    }
    return node;
}

TEST(TypedAstEval, DeeplyNestedCallsAreBounded) {
    VmLogCapture quiet(spdlog::level::critical);
    auto vm = ProgramBuilder{}.vm();
    auto outcome = vm->evaluate_ast_value(nested_additions(400));
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().to_string().find("recursion limit"), std::string::npos) << outcome.error().to_string();
    EXPECT_EQ(vm->body_depth, 0U);
    EXPECT_EQ(outcome_text(vm->evaluate_ast_value(nested_additions(100))), "Int(100)");
}

TEST(TypedAstEval, ResolveDeferredValues) {
    ProgramBuilder builder;
    const Val lambda = identity_lambda(builder);
    auto vm = builder.vm();
    vm->store_namespace_variable("v", str("from v"));

    const Val input = Val::vec({num(1), lambda,
                                Val::map({{str("a"), num(0)},
                                          {str("k"), boxed(call(lit(str("add")), {lit(num(1)), lit(num(2))}))},
                                          {str("r"), boxed(var("v"))},
                                          {str("z"), num(9)}}),
                                num(7)});
    auto resolved = vm->resolve_deferred_values(input);
    ASSERT_TRUE(resolved) << resolved.error().to_string();
    EXPECT_EQ(
        resolved->debug_string(),
        Val::vec({num(1), lambda,
                  Val::map({{str("a"), num(0)}, {str("k"), num(3)}, {str("r"), str("from v")}, {str("z"), num(9)}}),
                  num(7)})
            .debug_string());

    // Nothing to resolve: the same value; a node standing alone is not an element.
    const Val plain = Val::vec({num(1), Val::map({{str("x"), Val::vec({num(2)})}})});
    EXPECT_EQ(outcome_text(vm->resolve_deferred_values(plain)), plain.debug_string());
    const Val alone = boxed(var("v"));
    EXPECT_EQ(outcome_text(vm->resolve_deferred_values(alone)), alone.debug_string());

    // One failing element fails the whole.
    const Val failing = Val::vec({num(1), Val::vec({boxed(var("missing"))})});
    EXPECT_FALSE(vm->resolve_deferred_values(failing));
}

// --- call nodes -------------------------------------------------------------------------------

TEST(TypedCallNode, FunctionNames) {
    auto vm = program_with_functions().vm();
    struct Case {
        std::string name;
        ast::FnCall node;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"text", call_node(lit(str("add")), {lit(num(2)), lit(num(3))}), "Int(5)"},
        {"variable name", call_node(var("sub"), {lit(num(2)), lit(num(3))}), "Int(-1)"},
        {"qualified text", call_node(lit(str("::app/twice")), {lit(num(4))}), "Int(8)"},
        {"namespace reference", call_node(ns({"app"}, "twice"), {lit(num(5))}), "Int(10)"},
        {"spread is one value",
         call_node(lit(str("::app/first")), {lit(Val::vec({num(1), num(2)})), lit(num(9))}, true),
         "Vec([Int(1), Int(2)])"},
        {"reference without function", call_node(ns({"app"}), {var("missing")}),
         "error: Runtime error: Qualified reference missing function name"},
        {"not a name", call_node(lit(num(5)), {var("missing")}),
         "error: Runtime error: Unsupported function spec in boxed FnCall: " + ast::debug_text(lit(num(5)))},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome_text(vm->call_boxed_fn_call(c.node)), c.expected) << c.name;

    auto nested = vm->call_boxed_fn_call(call_node(ns({"app", "util"}, "join"), {lit(num(1))}));
    ASSERT_FALSE(nested);
    EXPECT_NE(nested.error().to_string().find("Qualified function '::app::util/join' not found"), std::string::npos)
        << nested.error().to_string();
    EXPECT_FALSE(vm->call_boxed_fn_call(call_node(lit(str("add")), {var("missing"), lit(num(1))})));
}

// --- calling values -------------------------------------------------------------------------

TEST(TypedCallValue, ValuesThatCannotBeCalled) {
    const Val alias_without_text =
        Val::map({{str("$type"), str("::kiv::type/FunctionAlias")}, {str("$target"), num(3)}});
    const Val other_typed = Val::map({{str("$type"), str("::geo/Point")}, {str("$target"), str("add")}});
    const Val callees[] = {num(7),          Val::vec({num(1)}), Val::boolean(true), Val(),      Val::byte(2),
                           Val::bytes({1}), Val::new_map(),     alias_without_text, other_typed};
    auto vm = ProgramBuilder{}.vm();
    const Val x = Val::map({{str("x"), num(1)}});
    for (const Val& callee : callees) {
        const Val one[] = {x};
        const Val two[] = {num(1), num(2)};
        EXPECT_EQ(outcome_text(vm->call_value(callee, one)), x.debug_string()) << callee.debug_string();
        EXPECT_EQ(outcome_text(vm->call_value(callee, {})), "Null") << callee.debug_string();
        EXPECT_EQ(outcome_text(vm->call_value(callee, two)), "Null") << callee.debug_string();
    }
}

TEST(TypedCallValue, CallableValues) {
    ProgramBuilder builder = program_with_functions();
    const Val lambda = identity_lambda(builder);
    auto vm = builder.vm();
    const Val alias = Val::map({{str("$type"), str("::kiv::type/FunctionAlias")}, {str("$target"), str("add")}});
    const Val qualified_alias =
        Val::map({{str("$type"), str("::kiv::type/FunctionAlias")}, {str("$target"), str("::app/twice")}});
    auto ref = [](std::string name) {
        return Val::boxed(std::make_unique<function_ref::FunctionRef>(std::move(name), std::nullopt));
    };
    struct Case {
        std::string name;
        Val callee;
        std::vector<Val> args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"name", str("add"), {num(2), num(3)}, "Int(5)"},
        {"qualified name", str("::app/twice"), {num(4)}, "Int(8)"},
        {"alias", alias, {num(1), num(2)}, "Int(3)"},
        {"alias to a qualified name", qualified_alias, {num(6)}, "Int(12)"},
        {"reference to a compiled function", ref("::app/twice"), {num(3)}, "Int(6)"},
        {"reference by name", ref("mul"), {num(3), num(4)}, "Int(12)"},
        {"lambda", lambda, {str("same")}, "Str(\"same\")"},
        {"other box by its text", Val::boxed(std::make_unique<val::BoxedText>("sub")), {num(9), num(4)}, "Int(5)"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome_text(vm->call_value(c.callee, c.args)), c.expected) << c.name;

    // The lambda gets exactly the arguments given; its own check refuses these.
    const Val two[] = {num(1), num(2)};
    EXPECT_FALSE(vm->call_value(lambda, two));
}

TEST(TypedCallValue, NamesChooseTheirRoad) {
    auto vm = program_with_functions().vm();
    const Val one[] = {num(1)};
    struct Case {
        std::string name;
        bool qualified_road;
    };
    const Case cases[] = {
        {"::app::util/join", true}, {"::/", true}, {"::app", false}, {"join", false}, {":/x", false}, {"app/x", false},
    };
    for (const Case& c : cases) {
        auto outcome = vm->call_value(str(c.name), one);
        ASSERT_FALSE(outcome) << c.name;
        const bool qualified =
            outcome.error().to_string().find("Qualified function '" + c.name + "' not found") != std::string::npos;
        EXPECT_EQ(qualified, c.qualified_road) << c.name << ": " << outcome.error().to_string();
    }
}

}  // namespace
}  // namespace kiv::lang::vm::test
