#include "kiv/lang/kiv/lang.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv/lang/bytecode/namespace_registry.hpp"
#include "kiv/lang/cache/namespace_ref.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/kiv/native_call.hpp"
#include "kiv/lang/vm/support.hpp"

namespace {

using namespace kiv::lang::kiv::test;
using kiv::lang::bytecode::VariableInfo;
using kiv::lang::bytecode::VarType;
using kiv::lang::kiv::KivlibResult;
using kiv::lang::vm::VM;
using kiv::lang::vm::test::compile_source;
using kiv::lang::vm::test::ProgramBuilder;
using ::kiv::val::Val;

KivlibResult call_lang(VM& vm, std::string_view name, const std::vector<Val>& args) {
    const auto* function = kiv::lang::kiv::kivlib_registry().get(name);
    if (function == nullptr) return std::unexpected("no native " + std::string(name));
    return function->call(vm, args);
}

Val fn_value(std::string_view name) { return Val::typed("::kiv::type/Fn", Val::str(name)); }
Val namespace_value(Val name) { return Val::typed("::kiv::type/Namespace", std::move(name)); }
Val function_ref(std::string name) {
    return Val::boxed(std::make_unique<kiv::lang::function_ref::FunctionRef>(std::move(name), std::nullopt));
}
Val namespace_ref(std::string path) {
    return Val::boxed(std::make_unique<kiv::lang::cache::NamespaceRef>(std::move(path), std::nullopt));
}
Val vec_of(std::initializer_list<Val> items) { return Val::vec(items); }

// A program with namespaces and no code: ::a::b holds one of each kind of
// variable, ::c nothing.
std::unique_ptr<VM> reflected_program() {
    ProgramBuilder builder;
    auto& registry = builder.program.namespaces;
    registry.register_variable("::a::b", "f", VariableInfo{.name = "f", .var_type = VarType::Function});
    registry.register_variable("::a::b", "T", VariableInfo{.name = "T", .var_type = VarType::TypeConstructor});
    registry.register_variable("::a::b", "v", VariableInfo{.name = "v", .var_type = VarType::Value});
    registry.register_variable("::a::b", "g", VariableInfo{.name = "g", .var_type = VarType::CoreFunction});
    registry.ensure_namespace("::c");
    return builder.vm();
}

// A program whose functions and lambda the call and resolve cases use.
constexpr const char* kCallable =
    "add2 fn (a, b) { ::kiv::math/add(a, b) }\n"
    "seven fn () { 7 }\n"
    "broken fn () { ::kiv::math/add(\"a\", 1) }\n"
    "again fn () { ::kiv::lang/call(\"again\") }\n"
    "lam (x, y) { ::kiv::math/add(x, y) }\n";

struct Callable {
    kiv::lang::vm::test::Compiled compiled;
    Val lambda;
};

Callable callable_program() {
    auto compiled = compile_source(kCallable);
    EXPECT_TRUE(compiled.vm->execute().has_value());
    auto lambda = compiled.vm->get_namespace_variable("::kiv::main", "lam");
    EXPECT_TRUE(lambda.has_value());
    return Callable{std::move(compiled), lambda.value_or(Val::null())};
}

struct Case {
    std::string label;
    std::vector<Val> args;
    std::string expected;
};

}  // namespace

TEST(LangArity, EveryNativeCountsItsArguments) {
    auto vm = ProgramBuilder{}.vm();
    const struct {
        std::string_view name;
        std::vector<Val> args;
        std::string expected;
    } cases[] = {
        {"::kiv::lang/namespaces", {int_(1)}, "error: ::kiv::lang/namespaces expects 0 arguments, got 1"},
        {"::kiv::lang/functions-in-namespace", {}, "error: ::kiv::lang/functions-in-namespace expects 1 argument, got 0"},
        {"::kiv::lang/functions-in-namespace",
         {int_(1), int_(2)},
         "error: ::kiv::lang/functions-in-namespace expects 1 argument, got 2"},
        {"::kiv::lang/call", {}, "error: ::kiv::lang/call expects 1 or 2 arguments, got 0"},
        {"::kiv::lang/call", {int_(1), int_(2), int_(3)}, "error: ::kiv::lang/call expects 1 or 2 arguments, got 3"},
        {"::kiv::lang/call-internal", {}, "error: ::kiv::lang/call expects 1 or 2 arguments, got 0"},
        {"::kiv::lang/resolve", {}, "error: ::kiv::lang/resolve expects 1 argument, got 0"},
        {"::kiv::lang/resolve", {int_(1), int_(2)}, "error: ::kiv::lang/resolve expects 1 argument, got 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(call_lang(*vm, c.name, c.args)), c.expected) << c.name;
        EXPECT_EQ(vm->call_function_depth, 0u) << c.name;
    }
}

TEST(LangNamespaces, ListsTheProgramsNamespacesInOrder) {
    auto vm = reflected_program();
    const Val expected = vec_of({namespace_value(Val::str("::a::b")), namespace_value(Val::str("::c"))});
    EXPECT_EQ(outcome(call_lang(*vm, "::kiv::lang/namespaces", {})), expected.debug_string());
    EXPECT_EQ(outcome(call_lang(*ProgramBuilder{}.vm(), "::kiv::lang/namespaces", {})), vec_of({}).debug_string());
}

TEST(LangFunctionsInNamespace, ListsOnlyFunctionsOfTheNamedNamespace) {
    auto vm = reflected_program();
    const std::string functions = vec_of({fn_value("::a::b/f"), fn_value("::a::b/g")}).debug_string();
    const std::string none = vec_of({}).debug_string();
    const std::vector<Case> cases = {
        {"name", {Val::str("::a::b")}, functions},
        {"typed namespace", {namespace_value(Val::str("::a::b"))}, functions},
        {"namespace reference", {namespace_ref("::a::b")}, functions},
        {"function reference", {function_ref("::a::b/f")}, functions},
        {"function reference without slash", {function_ref("::a::b")}, functions},
        {"namespace without functions", {Val::str("::c")}, none},
        {"unknown namespace", {Val::str("::nowhere")}, none},
        {"Int", {int_(3)}, "error: functions-in-namespace expects a Namespace or namespace string"},
        {"typed namespace with Int $val",
         {namespace_value(int_(5))},
         "error: Namespace value missing $val string"},
        {"other typed map",
         {fn_value("::a::b")},
         "error: functions-in-namespace expects a Namespace or namespace string"},
        {"plain map",
         {Val::map({{Val::str("$val"), Val::str("::a::b")}})},
         "error: functions-in-namespace expects a Namespace or namespace string"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(call_lang(*vm, "::kiv::lang/functions-in-namespace", c.args)), c.expected) << c.label;
    }
}

TEST(LangFunctionsInNamespace, SeesACompiledProgramsFunctions) {
    auto compiled = compile_source("::app ns\nf fn (x) { x }\nv 5\n");
    const Val expected = vec_of({fn_value("::app/f")});
    EXPECT_EQ(outcome(call_lang(*compiled.vm, "::kiv::lang/functions-in-namespace", {Val::str("::app")})),
              expected.debug_string());
}

TEST(LangCall, CallsFunctionsAndLambdasItIsGiven) {
    auto [compiled, lambda] = callable_program();
    auto& vm = *compiled.vm;
    const Val one_two = vec_of({int_(1), int_(2)});
    const std::string three = int_(3).debug_string();
    const std::vector<Case> cases = {
        {"bare name", {Val::str("add2"), one_two}, three},
        {"qualified name", {Val::str("::kiv::main/add2"), one_two}, three},
        {"no argument list", {Val::str("seven")}, int_(7).debug_string()},
        {"empty argument list", {Val::str("seven"), vec_of({})}, int_(7).debug_string()},
        {"typed function", {fn_value("add2"), one_two}, three},
        {"function reference", {function_ref("::kiv::main/add2"), one_two}, three},
        {"lambda", {lambda, one_two}, three},
        {"typed lambda", {Val::typed("::kiv::type/Fn", lambda), one_two}, three},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(call_lang(vm, "::kiv::lang/call", c.args)), c.expected) << c.label;
        EXPECT_EQ(outcome(call_lang(vm, "::kiv::lang/call-internal", c.args)), c.expected) << c.label;
        EXPECT_EQ(vm.call_function_depth, 0u) << c.label;
    }
}

TEST(LangCall, RejectsWhatIsNotACallableFunction) {
    auto [compiled, lambda] = callable_program();
    auto& vm = *compiled.vm;
    const auto invalid = [](std::string_view description) {
        return "error: Invalid function reference type: " + std::string(description) +
               " (use qualified name like ::namespace/function)";
    };
    const std::vector<Case> cases = {
        {"arguments not a Vec", {Val::str("add2"), int_(5)}, "error: Arguments must be a Vec, got " + int_(5).debug_string()},
        {"null", {Val::null()}, "error: Function reference is null - use qualified name instead of & syntax"},
        {"Int", {int_(3)}, invalid("Int(3)")},
        {"negative Int", {int_(-4)}, invalid("Int(-4)")},
        {"Bool", {Val::boolean(false)}, invalid("Bool(false)")},
        {"Vec", {vec_of({int_(1), int_(2)})}, invalid("Vec(len=2)")},
        {"Dec", {dec("1.5")}, invalid("Other")},
        {"Byte", {Val::byte(1)}, invalid("Other")},
        {"Bytes", {Val::bytes({1, 2})}, invalid("Other")},
        {"map without type",
         {Val::map({{Val::str("$val"), Val::str("add2")}})},
         "error: Expected function reference (Fn), got Map without proper $type"},
        {"typed function with Int $val",
         {Val::typed("::kiv::type/Fn", int_(1))},
         "error: Fn value missing string $val for named function"},
        {"other box",
         {namespace_ref("::kiv::main")},
         "error: Invalid boxed function reference (expected FunctionRef or Lambda)"},
        {"unknown name",
         {Val::str("missing")},
         "error: Function 'missing' not found in compiled Kiv functions. Use `call-lib` for kivlib functions."},
        {"native only",
         {Val::str("::kiv::math/add"), vec_of({int_(1), int_(2)})},
         "error: Function '::kiv::math/add' not found in compiled Kiv functions. Use `call-lib` for kivlib "
         "functions."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(call_lang(vm, "::kiv::lang/call", c.args)), c.expected) << c.label;
        EXPECT_EQ(vm.call_function_depth, 0u) << c.label;
    }
}

TEST(LangCall, ReportsAFailingCalleeAsItsOwnError) {
    auto [compiled, lambda] = callable_program();
    auto& vm = *compiled.vm;
    const auto by_name = call_lang(vm, "::kiv::lang/call", {Val::str("broken")});
    ASSERT_FALSE(by_name.has_value());
    EXPECT_TRUE(by_name.error().starts_with("Error executing function '::kiv::main/broken': Runtime error"))
        << by_name.error();
    const auto by_lambda = call_lang(vm, "::kiv::lang/call", {lambda, vec_of({Val::str("a"), int_(1)})});
    ASSERT_FALSE(by_lambda.has_value());
    EXPECT_TRUE(by_lambda.error().starts_with("Runtime error")) << by_lambda.error();
    EXPECT_EQ(vm.call_function_depth, 0u);
    EXPECT_FALSE(vm.get_failure().has_value());
}

TEST(LangCall, RefusesPastItsNestingLimitAndKeepsTheDepth) {
    auto [compiled, lambda] = callable_program();
    auto& vm = *compiled.vm;
    vm.call_function_depth = 256;
    EXPECT_EQ(outcome(call_lang(vm, "::kiv::lang/call", {Val::str("seven")})), int_(7).debug_string());
    EXPECT_EQ(vm.call_function_depth, 256u);
    vm.call_function_depth = 257;
    EXPECT_EQ(outcome(call_lang(vm, "::kiv::lang/call", {Val::str("seven")})),
              "error: Runtime error: Call function recursion limit reached (depth 257). This indicates infinite "
              "recursion in the call function.");
    EXPECT_EQ(vm.call_function_depth, 257u);
}

TEST(LangCall, EndlessSelfCallStopsAndRestoresTheDepth) {
    auto [compiled, lambda] = callable_program();
    auto& vm = *compiled.vm;
    const auto result = call_lang(vm, "::kiv::lang/call", {Val::str("again")});
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("recursion limit reached"), std::string::npos) << result.error();
    EXPECT_EQ(vm.call_function_depth, 0u);
}

TEST(LangCall, WorksFromAProgram) {
    using kiv::lang::vm::test::run_and_read;
    EXPECT_EQ(run_and_read("f fn (a, b) { ::kiv::math/add(a, b) }\nresult ::kiv::lang/call(\"f\", [1, 2])"),
              int_(3).debug_string());
    EXPECT_EQ(run_and_read("result ::kiv::lang/call((x) { ::kiv::math/add(x, 1) }, [41])"), int_(42).debug_string());
}

TEST(LangResolve, TurnsNamesIntoFunctionValues) {
    auto [compiled, lambda] = callable_program();
    auto& vm = *compiled.vm;
    const Val other_map = Val::map({{Val::str("a"), int_(1)}, {Val::str("b"), Val::str("x")}});
    const Val typed_unchecked = fn_value("::no/such");
    const std::vector<Case> cases = {
        {"bare name", {Val::str("add2")}, fn_value("::kiv::main/add2").debug_string()},
        {"qualified name", {Val::str("::kiv::main/add2")}, fn_value("::kiv::main/add2").debug_string()},
        {"native name", {Val::str("::kiv::math/add")}, fn_value("::kiv::math/add").debug_string()},
        {"function reference", {function_ref("add2")}, fn_value("::kiv::main/add2").debug_string()},
        {"typed function unchanged", {typed_unchecked}, typed_unchecked.debug_string()},
        {"unknown name", {Val::str("missing")}, "error: Function 'missing' not found"},
        {"unknown qualified name", {Val::str("::kiv::main/missing")}, "error: Function '::kiv::main/missing' not found"},
        {"typed function with Int $val",
         {Val::typed("::kiv::type/Fn", int_(1))},
         "error: Fn value missing string $val for named function"},
        {"other map",
         {other_map},
         "error: resolve expects a string function name or Fn type, got Map: {" + Val::str("a").debug_string() +
             ": " + int_(1).debug_string() + ", " + Val::str("b").debug_string() + ": " +
             Val::str("x").debug_string() + "}"},
        {"empty map", {Val::new_map()}, "error: resolve expects a string function name or Fn type, got Map: {}"},
        {"other box",
         {namespace_ref("::a")},
         "error: resolve expects a string function name, Fn type, or FunctionRef, got boxed: " +
             namespace_ref("::a").as_box().debug_string()},
        {"Int",
         {int_(3)},
         "error: resolve expects a string function name, Fn type, or FunctionRef, got: " + int_(3).debug_string()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(call_lang(vm, "::kiv::lang/resolve", c.args)), c.expected) << c.label;
    }
    const auto of_lambda = call_lang(vm, "::kiv::lang/resolve", {lambda});
    ASSERT_FALSE(of_lambda.has_value());
    EXPECT_TRUE(of_lambda.error().starts_with(
        "resolve expects a string function name, Fn type, or FunctionRef, got boxed: "))
        << of_lambda.error();
}
