// Calls by name: the integer shortcut, overload resolution, the unified
// lookup's order of places, the engine's direct call, calls by qualified
// name, and the core-function and type-conversion searches.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/kiv/registry.hpp"
#include "kiv/lang/vm/int_shortcut.hpp"
#include "kiv/lang/vm/support.hpp"
#include "kiv/val/dec.hpp"

namespace kiv::lang::vm::test {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// A program of functions that answer with their own name, each filed under
// the mapping keys a test chooses.
struct Functions {
    ProgramBuilder builder;

    std::uint32_t add(std::string name, std::vector<std::string> keys, std::uint8_t arity = 1, bool variadic = false) {
        bytecode::FunctionInfo info;
        info.name = std::move(name);
        info.arity = arity;
        info.is_variadic = variadic;
        for (std::uint8_t i = 0; i < arity; ++i) info.param_names.push_back("p" + std::to_string(i));
        info.instructions = {op::LoadConst{.dest = 0, .constant = builder.constant(Val::str(info.name))},
                             op::Return{.value = 0}};
        info.register_count = 1;
        const auto id = static_cast<std::uint32_t>(builder.program.functions.size());
        builder.program.functions.push_back(std::move(info));
        for (const std::string& key : keys) builder.function_mapping.insert_or_assign(key, id);
        return id;
    }
};

std::string outcome_text(const VmResult<Val>& outcome) {
    return outcome ? outcome->debug_string() : "error: " + outcome.error().to_string();
}

std::vector<Val> ints(std::initializer_list<std::int64_t> values) {
    std::vector<Val> out;
    for (std::int64_t value : values) out.push_back(Val::integer(value));
    return out;
}

// The error text a native gives for these arguments when called directly.
std::optional<std::string> native_error(VM& vm, std::string_view name, Args args) {
    const auto* native = lang::kiv::kivlib_registry().get(name);
    if (native == nullptr) return std::nullopt;
    auto result = native->call(vm, args);
    if (result) return std::nullopt;
    return result.error();
}

Val lazy_thunk() {
    auto thunk = std::make_unique<bytecode::LambdaInfo>();
    thunk->is_lazy_param = true;
    return Val::boxed(std::move(thunk));
}

TEST(LookupIntegerShortcut, AnswersTwoIntsByName) {
    struct Case {
        std::string_view name;
        std::vector<Val> args;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"add", ints({2, 3}), "Int(5)"},
        {"add", ints({kMax, 1}), "Int(" + std::to_string(kMin) + ")"},
        {"sub", ints({kMin, 1}), "Int(" + std::to_string(kMax) + ")"},
        {"mul", ints({kMax, 2}), "Int(-2)"},
        {"mul", ints({kMin, -1}), "Int(" + std::to_string(kMin) + ")"},
        {"mod", ints({-7, 2}), "Int(-1)"},
        {"mod", ints({7, -2}), "Int(1)"},
        {"mod", ints({kMin, -1}), "Int(0)"},
        {"lt", ints({1, 2}), "Bool(true)"},
        {"gt", ints({1, 2}), "Bool(false)"},
        {"lte", ints({2, 2}), "Bool(true)"},
        {"gte", ints({1, 2}), "Bool(false)"},
        {"eq", ints({4, 4}), "Bool(true)"},
        {"ne", ints({4, 4}), "Bool(false)"},
        // Everything else takes the general road.
        {"mod", ints({5, 0}), std::nullopt},
        {"lt", {Val::integer(1), Val::dec(val::Dec::from_int64(2))}, std::nullopt},
        {"add", ints({1, 2, 3}), std::nullopt},
        {"add", ints({1}), std::nullopt},
        {"div", ints({4, 2}), std::nullopt},
        {"::kiv::core/add", ints({1, 2}), std::nullopt},
    };
    for (const Case& c : cases) {
        auto value = integer_shortcut(c.name, c.args);
        SCOPED_TRACE(std::string(c.name));
        ASSERT_EQ(value.has_value(), c.expected.has_value());
        if (value) {
            EXPECT_EQ(value->debug_string(), *c.expected);
        }
    }
}

TEST(LookupIntegerShortcut, TakesPrecedenceOverAProgramFunctionOfTheSameName) {
    Functions f;
    f.add("::kiv::main/add", {"::kiv::main/add/2"}, 2);
    auto vm = f.builder.vm();
    EXPECT_EQ(outcome_text(vm->execute_function_call_by_name("add", ints({2, 3}))), "Int(5)");
    // Without two Ints the name is looked up and the program's function answers.
    EXPECT_EQ(outcome_text(vm->execute_function_call_by_name("add", std::vector<Val>{Val::integer(2), Val::str("x")})),
              "Str(\"::kiv::main/add\")");
}

TEST(LookupOverload, ResolvesNamesAndArgumentsToFunctions) {
    Functions f;
    f.add("typed", {"::m/f/2:Int,Str"}, 2);
    f.add("plain", {"::m/f/2"}, 2);
    f.add("variadic3", {"::m/g/3"}, 3, true);
    f.add("fixed3", {"::m/k/3"}, 3);
    f.add("variadic3h", {"::m/h/3"}, 3, true);
    f.add("variadic2", {"::m/h2/2"}, 2, true);
    f.add("far", {"::m/far/11"}, 1, true);
    f.add("direct", {"::m/d/2"}, 2);
    f.builder.function_mapping.insert_or_assign("::m/broken/1", 99);
    auto vm = f.builder.vm();

    struct Case {
        std::string_view name;
        std::vector<Val> args;
        std::optional<std::string> found;
    };
    const std::vector<Case> cases = {
        {"::m/f", {Val::integer(1), Val::str("a")}, "typed"},
        {"::m/f", ints({1, 2}), "plain"},
        {"::m/g", ints({1, 2, 3, 4, 5}), "variadic3"},
        {"::m/g", ints({1, 2}), "variadic3"},
        {"::m/g", ints({1}), std::nullopt},
        {"::m/k", ints({1, 2, 3, 4, 5}), std::nullopt},
        {"::m/h", ints({1}), std::nullopt},
        {"::m/h2", ints({1}), "variadic2"},
        {"::m/far", {}, std::nullopt},
        {"::m/d/2", {}, "direct"},
        {"::m/d/2", ints({1, 2, 3}), "direct"},
        {"::m/missing", ints({1}), std::nullopt},
        // An id past the function table is no variadic candidate.
        {"::m/broken", ints({1, 2}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.args.size()) + " args");
        auto id = vm->find_function_overload(c.name, c.args);
        ASSERT_EQ(id.has_value(), c.found.has_value());
        if (id) {
            EXPECT_EQ(vm->program().functions.at(*id).name, *c.found);
        }
    }
}

TEST(LookupByName, QualifiedNamesUseOnlyTheFunctionTableNativesAndTypeDispatch) {
    Functions f;
    f.add("exact", {"::m/exact"}, 0);
    f.add("by-arity", {"::m/a/1"}, 1);
    f.add("variadic", {"::m/g/3"}, 3, true);
    f.add("single", {"::m/one/1"}, 1);
    f.add("meters", {"::units/impl_Int_Meters/1"}, 1);
    f.builder.type_implementations.insert_or_assign({"Int", "Meters"}, "::units/impl_Int_Meters");
    auto vm = f.builder.vm();
    // Variables are never consulted for a qualified name.
    vm->ensure_namespace("::m");
    vm->namespaces["::m"].insert_or_assign("one", Val::integer(5));

    struct Case {
        std::string_view name;
        std::vector<Val> args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"::m/exact", ints({1, 2}), "Str(\"exact\")"},
        {"::m/a", ints({1}), "Str(\"by-arity\")"},
        {"::m/g", ints({1, 2, 3, 4, 5}), "Str(\"variadic\")"},
        {"::m/g", ints({1, 2}), "Str(\"variadic\")"},
        {"::m/g", ints({1}),
         "error: Runtime error: Fully qualified function '::m/g' not found in function registry or kivlib"},
        {"::m/g", {}, "error: Runtime error: Fully qualified function '::m/g' not found in function registry or kivlib"},
        {"::m/one", ints({1, 2}),
         "error: Runtime error: Fully qualified function '::m/one' not found in function registry or kivlib"},
        {"::units/Meters", ints({3}), "Str(\"meters\")"},
        {"::units/Meters", ints({3, 4}),
         "error: Runtime error: Fully qualified function '::units/Meters' not found in function registry or kivlib"},
        {"::", {}, "error: Runtime error: Fully qualified function '::' not found in function registry or kivlib"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.args.size()) + " args");
        vm->pc = 12;
        EXPECT_EQ(outcome_text(vm->call_function_by_name(c.name, c.args)), c.expected);
    }
}

TEST(LookupByName, UnqualifiedNamesTryScopeCoreFunctionsThenTheCurrentNamespace) {
    Functions f;
    f.add("core-twice", {"::kiv::core/twice/1"}, 1);
    f.add("core-variadic", {"::kiv::core/sum/1"}, 1, true);
    f.add("local", {"::kiv::main/local/1"}, 1);
    f.add("shadowed", {"::kiv::main/shadowed/1"}, 1);
    f.add("lazy-shadowed", {"::kiv::main/thunked/1"}, 1);
    f.add("elsewhere", {"::other/far/1", "::other/far"}, 1);
    f.add("bare", {"bare/1"}, 1);
    f.builder.core_functions.insert_or_assign("::kiv::core/twice", 0);
    f.builder.core_functions.insert_or_assign("::kiv::core/sum", 1);
    f.builder.core_functions.insert_or_assign("::kiv::core/thunked", 0);
    f.builder.function_mapping.insert_or_assign("::kiv::core/thunked/1", 0);
    auto vm = f.builder.vm();
    vm->store_namespace_variable("shadowed", Val::integer(5));
    vm->store_namespace_variable("thunked", lazy_thunk());

    struct Case {
        std::string_view name;
        std::vector<Val> args;
        std::string expected;
    };
    const std::string not_found = "Runtime error at instruction 12: Function '{}' not found. Tried: lexical scope, "
                                  "core functions, namespace '::kiv::main', kivlib registry, and type dispatch.";
    const auto missing = [&](std::string_view name) { return "error: " + fmt::format(fmt::runtime(not_found), name); };
    const std::vector<Case> cases = {
        {"twice", ints({1}), "Str(\"core-twice\")"},
        {"sum", ints({1, 2, 3}), "Str(\"core-variadic\")"},
        {"local", ints({1}), "Str(\"local\")"},
        // A variable that cannot be called answers in place of the function.
        {"shadowed", ints({7}), "Int(7)"},
        {"shadowed", {}, "Null"},
        {"shadowed", ints({7, 8}), "Null"},
        // A lazy argument's thunk never hides a function of its name.
        {"thunked", ints({1}), "Str(\"core-twice\")"},
        // Other namespaces and bare keys are not searched.
        {"far", ints({1}), missing("far")},
        {"bare", ints({1}), missing("bare")},
        {"x", {}, missing("x")},
        {":x", {}, missing(":x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.args.size()) + " args");
        vm->pc = 12;
        EXPECT_EQ(outcome_text(vm->call_function_by_name(c.name, c.args)), c.expected);
    }
}

TEST(LookupByName, CallLibComesFirst) {
    Functions f;
    f.add("impostor", {"::kiv::main/call-lib", "::kiv::main/call-lib/1"}, 1);
    auto vm = f.builder.vm();
    vm->store_namespace_variable("call-lib", Val::integer(5));
    const std::vector<Val> args = {Val::str("::kiv::nope/missing")};
    const std::string expected = outcome_text(vm->execute_call_lib(args));
    EXPECT_EQ(outcome_text(vm->call_function_by_name("call-lib", args)), expected);
    EXPECT_EQ(expected.find("impostor"), std::string::npos);
}

TEST(LookupByName, TypeDispatchFindsTheConversionFromAnyNamespace) {
    Functions f;
    // What the compiler files for a conversion written in namespace ::units.
    f.add("to-meters", {"::units/impl_Int_Meters/1", "impl_Int_Meters/1"}, 1);
    f.builder.type_implementations.insert_or_assign({"Int", "Meters"}, "impl_Int_Meters");
    f.add("ordinary", {"ordinary/1"}, 1);
    auto vm = f.builder.vm();
    vm->pc = 3;
    EXPECT_EQ(outcome_text(vm->call_function_by_name("Meters", ints({3}))), "Str(\"to-meters\")");
    EXPECT_EQ(outcome_text(vm->execute_function_call_by_name("impl_Int_Meters", ints({3}))), "Str(\"to-meters\")");
    // Only for exactly one argument.
    EXPECT_FALSE(vm->call_function_by_name("Meters", ints({3, 4})));
    EXPECT_FALSE(vm->call_function_by_name("Meters", {}));
    // A bare key that no conversion names stays out of reach.
    EXPECT_FALSE(vm->call_function_by_name("ordinary", ints({3})));

    // Where the conversion's variable is visible, the variable answers.
    vm->store_namespace_variable("impl_Int_Meters", make_function_ref_value("::units/impl_Int_Meters"));
    EXPECT_EQ(outcome_text(vm->call_function_by_name("Meters", ints({3}))), "Str(\"to-meters\")");
}

TEST(LookupByName, ConversionsThatLeadBackToThemselvesAreBounded) {
    ProgramBuilder builder;
    builder.type_implementations.insert_or_assign({"Int", "loop"}, "loop");
    builder.type_implementations.insert_or_assign({"Int", "Ping"}, "Pong");
    builder.type_implementations.insert_or_assign({"Int", "Pong"}, "Ping");
    auto vm = builder.vm();
    for (std::string_view name : {"loop", "Ping", "::m/loop"}) {
        auto outcome = vm->call_function_by_name(name, ints({1}));
        ASSERT_FALSE(outcome) << name;
        EXPECT_NE(outcome.error().to_string().find("recursion limit reached"), std::string::npos)
            << outcome.error().to_string();
        EXPECT_EQ(vm->body_depth, 0U);
    }
}

TEST(LookupByName, NativesByTheirRegisteredName) {
    ProgramBuilder builder;
    builder.core_functions.insert_or_assign("::kiv::base64/decode", 0);
    auto vm = builder.vm();
    const std::vector<Val> args = {Val::str("!!")};
    auto direct = native_error(*vm, "::kiv::base64/decode", args);
    ASSERT_TRUE(direct.has_value());
    for (std::string_view name : {"::kiv::base64/decode", "decode"}) {
        // A native's error fails the call with its text and no location.
        auto outcome = vm->call_function_by_name(name, args);
        ASSERT_FALSE(outcome) << name;
        ASSERT_NE(outcome.error().runtime_error(), nullptr);
        EXPECT_EQ(outcome.error().runtime_error()->message, *direct);
        EXPECT_FALSE(outcome.error().runtime_error()->instruction_pointer.has_value());
    }
}

TEST(LookupDirectCall, CompiledFunctionsThenNativesWithTheirErrors) {
    Functions f;
    f.add("typed", {"::m/f/2:Int,Str"}, 2);
    auto vm = f.builder.vm();
    vm->pc = 9;
    EXPECT_EQ(outcome_text(vm->call_function_unified("::m/f", std::vector<Val>{Val::integer(1), Val::str("a")})), "Str(\"typed\")");
    // The dynamic-call native is never reached on this road.
    ASSERT_TRUE(lang::kiv::kivlib_registry().contains("::kiv::lang/call"));
    EXPECT_EQ(outcome_text(vm->call_function_unified("::kiv::lang/call", {})),
              "error: Runtime error: Function '::kiv::lang/call' not found in user-defined functions or kivlib "
              "functions");
    EXPECT_EQ(outcome_text(vm->call_function_unified("::m/none", {})),
              "error: Runtime error: Function '::m/none' not found in user-defined functions or kivlib functions");

    auto failed = vm->call_function_unified("::kiv::base64/decode", std::vector<Val>{Val::str("!!")});
    ASSERT_FALSE(failed);
    const RuntimeError* error = failed.error().runtime_error();
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->message.starts_with("Kivlib function '::kiv::base64/decode' error: Str(\"")) << error->message;
    EXPECT_EQ(error->instruction_pointer, 9U);
}

TEST(LookupQualifiedCall, NativeErrorsBecomeResultValues) {
    Functions f;
    f.add("plain", {"::m/f/1"}, 1);
    auto vm = f.builder.vm();
    vm->pc = 4;
    EXPECT_EQ(outcome_text(vm->execute_function_call_by_qualified_name("::m/f", ints({1}))), "Str(\"plain\")");
    auto err = vm->execute_function_call_by_qualified_name("::kiv::base64/decode", std::vector<Val>{Val::str("!!")});
    ASSERT_TRUE(err) << err.error().to_string();
    EXPECT_TRUE(err->is_result_err()) << err->debug_string();
    EXPECT_FALSE(vm->get_failure().has_value());
    EXPECT_EQ(outcome_text(vm->execute_function_call_by_qualified_name("::m/none", {})),
              "error: Runtime error at instruction 4: Qualified function '::m/none' not found in compiled functions or "
              "kivlib functions");
}

TEST(LookupCoreFunction, SuffixMatchesWinOverEqualKeys) {
    ProgramBuilder builder;
    for (std::string_view key : {"concat", "::kiv::core/concat", "x", "::a/x", "::b/x", "plain"})
        builder.core_functions.insert_or_assign(std::string(key), 0);
    auto vm = builder.vm();
    struct Case {
        std::string_view name;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {"concat", "::kiv::core/concat"}, {"::kiv::core/concat", "::kiv::core/concat"},
        {"x", "::a/x"},                   {"plain", "plain"},
        {"cat", std::nullopt},            {"missing", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(vm->find_core_function(c.name), c.found) << c.name;
    EXPECT_EQ(ProgramBuilder{}.vm()->find_core_function("concat"), std::nullopt);
}

TEST(LookupTypeImplementation, InnerScopesHideTheProgramTable) {
    ProgramBuilder builder;
    builder.type_implementations.insert_or_assign({"Str", "Int"}, "impl_Str_Int");
    auto vm = builder.vm();
    EXPECT_EQ(vm->find_type_implementation("Str", "Int"), "impl_Str_Int");
    EXPECT_EQ(vm->find_type_implementation("Int", "Str"), std::nullopt);
    vm->scope_stack.back().register_local_implementation("Str", "Int", "outer_local");
    vm->scope_stack.emplace_back(ScopeFrame::Kind::Function);
    vm->scope_stack.back().register_local_implementation("Str", "Int", "inner_local");
    vm->scope_stack.emplace_back(ScopeFrame::Kind::Block);
    EXPECT_EQ(vm->find_type_implementation("Str", "Int"), "inner_local");
    vm->scope_stack.pop_back();
    vm->scope_stack.pop_back();
    EXPECT_EQ(vm->find_type_implementation("Str", "Int"), "outer_local");
    vm->scope_stack.back().local_implementations.clear();
    EXPECT_EQ(vm->find_type_implementation("Str", "Int"), "impl_Str_Int");
}

}  // namespace
}  // namespace kiv::lang::vm::test
