// References, calls, call-lib, lambdas and pipe stages: the code each
// compiles to.

#include <gtest/gtest.h>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "support.hpp"

namespace {

using namespace kiv::lang;
using namespace kiv::lang::compiler::test;
using compiler::Compiler;

// The code a program adds after its namespace declaration ("::app ns"),
// stores shown without their metadata.
Lines code_of(Compiler& compiler, const std::string& definitions) {
    auto result = compile(compiler, "::app ns\n" + definitions);
    if (!result) return {"error: " + result.error().errors.front().to_string()};
    Lines lines = entry_listing(compiler);
    // The switch to ::app comes first (before type definitions); the
    // declaration's two instructions come where the declaration stands.
    std::erase(lines, "SetNamespace Str(\"::app\")");
    const auto declaration = std::ranges::find_if(lines, [](const std::string& line) {
        return line.starts_with("LoadConst") && line.find("NamespaceRef") != std::string::npos;
    });
    if (declaration != lines.end()) lines.erase(declaration, declaration + 2);
    for (auto& line : lines) line = line.substr(0, line.find(" Some("));
    return lines;
}

Lines code_of(const std::string& definitions) {
    Compiler compiler;
    return code_of(compiler, definitions);
}

struct Case {
    std::string source;
    Lines code;
};

void expect_code(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(code_of(c.source), c.code) << c.source;
}

TEST(CompilerReferences, Kinds) {
    expect_code({
        {"m {a: {b: 1}}\nv m.a.b",
         {"LoadConst 1 Map({Str(\"a\"): Map({Str(\"b\"): Int(1)})})", "StoreVar Str(\"m\") 1",
          "LoadVar 2 Str(\"m\")", "DotAccess 3 2 Str(\"a\")", "DotAccess 4 3 Str(\"b\")", "StoreVar Str(\"v\") 4"}},
        // A bare namespace becomes a Namespace value; its result register comes first.
        {"v ::kiv::coll",
         {"LoadConst 2 Str(\"::kiv::coll\")", "LoadConst 3 Str(\"::kiv::type/Namespace\")", "MakeVec 4 2 1",
          "CallLibBuiltin 1 3 4", "StoreVar Str(\"v\") 1"}},
        {"v ::lib/thing", {"LoadVar 1 Str(\"::lib/thing\")", "StoreVar Str(\"v\") 1"}},
        {"v ::lib/call", {"LoadFunctionRef 1 StringRef(\"::lib/call\")", "StoreVar Str(\"v\") 1"}},
        {"v ::kiv::str/uppercase(::lib/call)",
         {"LoadFunctionRef 3 StringRef(\"::lib/call\")", "Move 2 3", "LoadConst 4 Str(\"::kiv::str/uppercase\")",
          "Call 1 4 2 1", "StoreVar Str(\"v\") 1"}},
        // A type constructor of the namespace is a function value.
        {"T type\nv T",
         {"LoadFunctionRef 0 StringRef(\"::app/T\")", "StoreVar Str(\"T\") 0", "LoadFunctionRef 2 StringRef(\"::app/T\")",
          "StoreVar Str(\"v\") 2"}},
    });
}

TEST(CompilerReferences, ParametersShadowNamespaceFunctions) {
    Compiler compiler;
    code_of(compiler, "T type\nf fn (T) T\nv (T) { T }");
    EXPECT_EQ(function_listing(compiler, 1), (Lines{"LoadVar 2 Str(\"T\")", "Return 2"}));
    const auto& lambda = compiler.program.constants;
    bool seen = false;
    for (std::uint32_t i = 0; i < lambda.size(); ++i) {
        const auto* value = lambda.get(i)->get_if<::kiv::val::Val>();
        if (value == nullptr || !value->is_box()) continue;
        const auto* info = value->as_box().as<bytecode::LambdaInfo>();
        if (info == nullptr) continue;
        seen = true;
        EXPECT_EQ(listing(compiler.program, info->instructions), (Lines{"LoadVar 5 Str(\"T\")", "Return 5"}));
    }
    EXPECT_TRUE(seen);
}

TEST(CompilerCalls, Forms) {
    expect_code({
        // A compiled function is called by id; its argument moves into the window.
        {"f fn (a) 1\nv f(7)",
         {"LoadFunctionRef 2 StringRef(\"::app/f\")", "StoreVar Str(\"f\") 2", "LoadConst 5 Int(7)", "Move 4 5",
          "CallUserFunction 3 0 4 1", "StoreVar Str(\"v\") 3"}},
        // Unknown to the compiler: called by name, found at run time.
        {"v println(1, 2)",
         {"LoadConst 3 Int(1)", "Move 2 3", "LoadConst 4 Int(2)", "Move 3 4", "LoadConst 5 Str(\"println\")",
          "Call 1 5 2 2", "StoreVar Str(\"v\") 1"}},
        {"v println()", {"LoadConst 2 Str(\"println\")", "Call 1 2 0 0", "StoreVar Str(\"v\") 1"}},
        {"v ::kiv::str/uppercase(\"a\")",
         {"LoadConst 3 Str(\"a\")", "Move 2 3", "LoadConst 4 Str(\"::kiv::str/uppercase\")", "Call 1 4 2 1",
          "StoreVar Str(\"v\") 1"}},
        // Only the middle argument spreads: mask 10 in base 2.
        {"xs [1]\nv println(1, ...xs, 2)",
         {"LoadConst 1 Vec([Int(1)])", "StoreVar Str(\"xs\") 1", "LoadConst 4 Int(1)", "Move 3 4",
          "LoadVar 5 Str(\"xs\")", "Move 4 5", "LoadConst 6 Int(2)", "Move 5 6", "LoadConst 7 Str(\"println\")",
          "CallWithSpread 2 7 3 3 2", "StoreVar Str(\"v\") 2"}},
        // A call through a path calls what the path reaches.
        {"m {}\nv m.f(1)",
         {"LoadConst 1 Map({})", "StoreVar Str(\"m\") 1", "LoadConst 4 Int(1)", "Move 3 4", "LoadVar 5 Str(\"m\")",
          "DotAccess 6 5 Str(\"f\")", "Call 2 6 3 1", "StoreVar Str(\"v\") 2"}},
        // The result path reads from the call's result.
        {"v println(1).a",
         {"LoadConst 3 Int(1)", "Move 2 3", "LoadConst 4 Str(\"println\")", "Call 1 4 2 1", "DotAccess 5 1 Str(\"a\")",
          "StoreVar Str(\"v\") 5"}},
    });
}

TEST(CompilerCalls, ACalleeThatIsAValueIsCompiledAndCalled) {
    Compiler compiler;
    const ast::Program program = parse("v (x) { x }");
    ast::FnCall call{ast::Box<ast::Value>(program.namespaces.begin()->second.scope.begin()->second), {}, {}, {}};
    call.args.push_back(ast::FnCallArg{ast::Value{ast::Value::Literal{::kiv::val::Val::integer(2), {}}}, false, false, {}});
    auto reg = compiler.compile_function_call(call);
    ASSERT_TRUE(reg) << reg.error();
    const Lines code = entry_listing(compiler);
    ASSERT_EQ(code.size(), 4u);
    EXPECT_EQ(code[0], "LoadConst 2 Int(2)");
    EXPECT_EQ(code[1], "Move 1 2");
    EXPECT_TRUE(code[2].starts_with("LoadConst 5 Box(LambdaInfo")) << code[2];
    EXPECT_EQ(code[3], "Call 0 5 1 1");
}

TEST(CompilerCalls, QualifiedCallsOfCompiledFunctionsUseTheirId) {
    Compiler compiler;
    const Lines code = code_of(compiler, "h fn (x) 1\n::lib ns\nrun-tests fn () 2\n::app ns\nv ::app/h(1)");
    ASSERT_FALSE(code.empty());
    EXPECT_NE(std::ranges::find(code, "CallUserFunction 3 0 4 1"), code.end()) << ::testing::PrintToString(code);
    // A native is never bound to some compiled function.
    Compiler natives;
    const Lines native = code_of(natives, "::kiv::test ns\nrun-tests fn () 1\n::app ns\nv ::kiv::coll/first([1])");
    EXPECT_TRUE(std::ranges::none_of(native, [](const std::string& line) { return line.starts_with("CallUserFunction"); }))
        << ::testing::PrintToString(native);
}

TEST(CompilerCalls, SelfCallsInTailPositionAreTailCalls) {
    Compiler compiler;
    code_of(compiler, "f fn (n) f(n)\ng fn (n) [g(n)]\nh fn (n) ::app/h(n)\nk fn (n) k(n).a\nm fn (n) `${m(n)}`");
    EXPECT_EQ(function_listing(compiler, 0), (Lines{"LoadVar 3 Str(\"n\")", "Move 2 3", "TailCall 0 2 1", "Return 1"}));
    // Not the last thing the function does: inside a list, a qualified call,
    // a call whose result is read further, an interpolation.
    for (std::uint32_t id = 1; id < compiler.program.functions.size(); ++id) {
        const Lines code = function_listing(compiler, id);
        EXPECT_TRUE(std::ranges::none_of(code, [](const std::string& line) { return line.starts_with("TailCall"); }))
            << compiler.program.functions[id].name;
    }
}

TEST(CompilerCalls, LazyArgumentsBecomeThunks) {
    Compiler compiler;
    const Lines code = code_of(compiler, "f fn (lazy a, b) 1\nv f(println(1), 2)\nw f(() { 3 }, 4)");
    // Argument 0 is a zero-parameter lambda marked lazy; argument 1 is a plain value.
    std::size_t thunks = 0;
    for (std::uint32_t i = 0; i < compiler.program.constants.size(); ++i) {
        const auto* value = compiler.program.constants.get(i)->get_if<::kiv::val::Val>();
        if (value == nullptr || !value->is_box()) continue;
        if (const auto* info = value->as_box().as<bytecode::LambdaInfo>()) {
            EXPECT_TRUE(info->is_lazy_param);
            EXPECT_TRUE(info->parameters.empty());
            ++thunks;
        }
    }
    // The written zero-parameter lambda is not wrapped again.
    EXPECT_EQ(thunks, 2u);
    EXPECT_EQ(compiler.lookup_lazy_params(2, ast::Value{ast::Ref{ast::VarRef{ast::Var::named("f"), {}, {}}}}).lazy_params,
              (std::vector<bool>{true, false}));
}

TEST(CompilerCalls, LazyParameterLookup) {
    Compiler compiler;
    ASSERT_TRUE(compile(compiler, "::app ns\nf fn (a, lazy ...rest) 1\ng fn (a) 2\nalias ::app/f"));
    const auto callee = [](std::string name) { return ast::Value{ast::Ref{ast::VarRef{ast::Var::named(name), {}, {}}}}; };
    const auto lazy_f = compiler.lookup_lazy_params(3, callee("f"));
    EXPECT_EQ(lazy_f.lazy_params, (std::vector<bool>{false, true}));
    EXPECT_TRUE(lazy_f.is_variadic);
    // A compiled function's flags count even when none is lazy.
    EXPECT_EQ(compiler.lookup_lazy_params(1, callee("g")).lazy_params, (std::vector<bool>{false}));
    EXPECT_TRUE(compiler.lookup_lazy_params(1, callee("unknown")).lazy_params.empty());
    EXPECT_EQ(compiler.lookup_lazy_params(1, callee("alias")).lazy_params, (std::vector<bool>{false, true}));
    EXPECT_TRUE(compiler.lookup_lazy_params(1, ast::Value{ast::Value::Literal{::kiv::val::Val::integer(1), {}}})
                    .lazy_params.empty());
}

TEST(CompilerCalls, CallLib) {
    Compiler compiler;
    const Lines code = code_of(compiler, "v call-lib(::kiv::coll/first, [1], 2)\nw call-lib(::nope/x)\nz call-lib()");
    EXPECT_EQ(std::vector(code.begin(), code.begin() + 8),
              (Lines{"LoadFunctionRef 3 StringRef(\"::kiv::coll/first\")", "Move 2 3", "LoadConst 4 Vec([Int(1)])",
                     "Move 3 4", "LoadConst 5 Int(2)", "Move 4 5", "CallLibBuiltin 1 2 3", "StoreVar Str(\"v\") 1"}));
    EXPECT_EQ(compiler.errors,
              (std::vector<std::string>{
                  "Unknown kivlib function '::nope/x'. Available functions must be registered in lang/kivlibmap",
                  "call-lib requires at least one argument (function reference)"}));
    EXPECT_EQ(code.back(), "StoreVar Str(\"z\") 9");
    EXPECT_EQ(code[code.size() - 2], "CallLibBuiltin 9 10 10");
}

TEST(CompilerLambdas, Record) {
    Compiler compiler;
    code_of(compiler, "limit 3\nv (x, y) { [x, limit] }");
    const bytecode::LambdaInfo* lambda = nullptr;
    for (std::uint32_t i = 0; i < compiler.program.constants.size() && lambda == nullptr; ++i) {
        const auto* value = compiler.program.constants.get(i)->get_if<::kiv::val::Val>();
        if (value != nullptr && value->is_box()) lambda = value->as_box().as<bytecode::LambdaInfo>();
    }
    ASSERT_NE(lambda, nullptr);
    EXPECT_EQ(lambda->parameters, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(lambda->capture_vars, (std::vector<std::string>{"Vec", "limit"}));
    EXPECT_EQ(lambda->closure_env.size(), 2u);
    EXPECT_EQ(lambda->defining_namespace, "::app");
    EXPECT_FALSE(lambda->is_lazy_param);
    EXPECT_EQ(listing(compiler.program, lambda->instructions).back(), "Return 3");
    EXPECT_GT(lambda->register_count, lambda->used_registers.back());
    // The lambda value's register is taken after those of its body.
    const auto& entry = compiler.program.entry_point;
    const auto* load = entry[entry.size() - 2].get_if<bytecode::op::LoadConst>();
    ASSERT_NE(load, nullptr);
    EXPECT_GT(load->dest, lambda->used_registers.back());
}

TEST(CompilerPipes, Stages) {
    Compiler compiler;
    compiler.current_namespace = "::app";
    const ast::Program program = parse("a f(2)\nb call-lib(3)\nc (x) { 1 }");
    const auto& scope = program.namespaces.begin()->second.scope;
    auto it = scope.begin();
    const auto& call = it->second.as<ast::FnCall>();
    ASSERT_TRUE(compiler.compile_piped_function_call(call, 9));
    EXPECT_EQ(entry_listing(compiler), (Lines{"Move 1 9", "LoadConst 2 Int(2)", "Move 2 2", "LoadConst 3 Str(\"f\")",
                                              "Call 0 3 1 2"}));
    const auto& call_lib = (++it)->second.as<ast::FnCall>();
    compiler.program.entry_point.clear();
    ASSERT_TRUE(compiler.compile_piped_function_call(call_lib, 9));
    EXPECT_EQ(entry_listing(compiler).back(), "CallLibBuiltin 4 5 6");
    const auto& lambda = (++it)->second.as<ast::Lambda>();
    compiler.program.entry_point.clear();
    ASSERT_TRUE(compiler.compile_piped_lambda_call(lambda, 9));
    const Lines code = entry_listing(compiler);
    EXPECT_EQ(std::vector(code.end() - 2, code.end()), (Lines{"Move 11 9", "CallLambda 10 9 11 1"}));
}

TEST(CompilerPipes, LazyFirstParameterGetsAThunk) {
    Compiler compiler;
    ASSERT_TRUE(compile(compiler, "::app ns\ng fn (lazy a) 1"));
    const ast::Program program = parse("x g()");
    const auto& call = program.namespaces.begin()->second.scope.begin()->second.as<ast::FnCall>();
    compiler.program.entry_point.clear();
    const std::uint32_t first = compiler.next_register + 1;
    ASSERT_TRUE(compiler.compile_piped_function_call(call, 0));
    const Lines code = entry_listing(compiler);
    ASSERT_EQ(code.size(), 4u);
    EXPECT_EQ(code[0], "StoreVar Str(\"$piped_lazy_" + std::to_string(first + 1) + "\") 0");
    EXPECT_TRUE(code[1].starts_with("LoadConst")) << code[1];
    EXPECT_EQ(code[3], "CallUserFunction " + std::to_string(first - 1) + " 0 " + std::to_string(first) + " 1");
}

}  // namespace
