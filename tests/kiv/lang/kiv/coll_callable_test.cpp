#include "kiv/lang/kiv/coll_callable.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/kiv/coll_program.hpp"

namespace kiv::lang::kiv::test {
namespace {

Val fn_map(Val inner) { return Val::typed("::kiv::type/Fn", std::move(inner)); }
Val alias_map(Val target) {
    return Val::map({{Val::str("$type"), Val::str("::kiv::type/FunctionAlias")}, {Val::str("$target"), std::move(target)}});
}
Val function_ref(std::string name) {
    return Val::boxed(std::make_unique<function_ref::FunctionRef>(std::move(name), std::uint8_t{7}));
}

std::string called(CollProgram& program, const Val& callable, const std::vector<Val>& args) {
    auto outcome = coll::call_with_args(program.vm(), callable, args);
    return outcome ? outcome->debug_string() : "error: " + outcome.error();
}

struct CallCase {
    std::string label;
    Val callable;
    std::vector<Val> args;
    std::string expected;
};

TEST(CollCallable, EveryCallableFormRunsItsFunction) {
    CollProgram program;
    const std::vector<CallCase> cases = {
        {"compiled function by name", Val::str("double"), {int_(4)}, "Int(8)"},
        {"compiled function by its full name", Val::str("::kiv::main/double"), {int_(4)}, "Int(8)"},
        {"native by name", Val::str("::kiv::math/add"), {int_(2), int_(3)}, "Int(5)"},
        {"lambda", program.var("inc"), {int_(4)}, "Int(5)"},
        {"lambda with two arguments", program.var("pair"), {int_(1), int_(2)}, "Vec([Int(1), Int(2)])"},
        {"function reference, its arity ignored", function_ref("double"), {int_(5)}, "Int(10)"},
        {"typed function map", fn_map(Val::str("double")), {int_(1)}, "Int(2)"},
        {"typed map around a lambda", fn_map(program.var("inc")), {int_(1)}, "Int(2)"},
        {"alias map", alias_map(Val::str("::kiv::math/add")), {int_(1), int_(1)}, "Int(2)"},
        {"typed map around an alias", fn_map(alias_map(Val::str("double"))), {int_(3)}, "Int(6)"},
        {"typed maps nested", fn_map(fn_map(fn_map(Val::str("double")))), {int_(2)}, "Int(4)"},
        {"an Err result is a value", program.var("same"), {Val::result_err(Val::str("no"))},
         err_result("no")},
    };
    for (const auto& c : cases) EXPECT_EQ(called(program, c.callable, c.args), c.expected) << c.label;
}

TEST(CollCallable, ValuesThatAreNoFunctionAreNamedInTheError) {
    CollProgram program;
    const std::string expected_tail = ". Expected string function name, function reference, or lambda.";
    const Val fn_without_val = Val::map({{Val::str("$type"), Val::str("::kiv::type/Fn")}});
    const Val alias_to_int = alias_map(int_(3));
    const std::vector<CallCase> cases = {
        {"Int", int_(5), {int_(1)}, "error: Invalid function type: Int(5)" + expected_tail},
        {"Null", Val::null(), {int_(1)}, "error: Invalid function type: Null" + expected_tail},
        {"Fn map without $val", fn_without_val, {},
         "error: Invalid function type: " + fn_without_val.debug_string() + expected_tail},
        {"alias whose target is no Str", alias_to_int, {},
         "error: Invalid function type: " + alias_to_int.debug_string() + expected_tail},
        {"Fn map around an Int", fn_map(int_(5)), {}, "error: Invalid function type: Int(5)" + expected_tail},
        {"boxed text", Val::boxed(std::make_unique<::kiv::val::BoxedText>("double")), {int_(1)},
         "error: Invalid boxed function reference (expected Lambda or FunctionRef)"},
        {"iterator", iterator_over({}), {int_(1)},
         "error: Invalid boxed function reference (expected Lambda or FunctionRef)"},
    };
    for (const auto& c : cases) EXPECT_EQ(called(program, c.callable, c.args), c.expected) << c.label;
}

TEST(CollCallable, FailedCallsSayWhichRoadFailedAndLeaveTheVmUsable) {
    CollProgram program;
    const std::vector<std::pair<Val, std::string>> cases = {
        {program.var("bad"), "error: Lambda execution failed: RuntimeError { message: "},
        {Val::str("::kiv::main/broken"), "error: Compiled function call failed: RuntimeError { message: "},
        {Val::str("no-such-function"), "error: VM function call failed: RuntimeError { message: "},
    };
    for (const auto& [callable, prefix] : cases) {
        EXPECT_TRUE(called(program, callable, {int_(1)}).starts_with(prefix)) << called(program, callable, {int_(1)});
        EXPECT_EQ(called(program, program.var("inc"), {int_(1)}), "Int(2)");
    }
}

}  // namespace
}  // namespace kiv::lang::kiv::test
