#include "kiv/lang/kiv/core.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/kiv/native_call.hpp"
#include "kiv/lang/vm/support.hpp"

namespace {

using namespace kiv::lang::kiv::test;
using kiv::lang::bytecode::LambdaInfo;
using kiv::lang::kiv::KivlibResult;
using ::kiv::val::Val;

KivlibResult call_do(kiv::lang::vm::VM& vm, const std::vector<Val>& args) {
    const auto* function = kiv::lang::kiv::kivlib_registry().get("::kiv::core/do");
    if (function == nullptr) return std::unexpected("no ::kiv::core/do");
    return function->call(vm, args);
}

Val lambda_with(std::vector<std::string> parameters) {
    auto lambda = std::make_unique<LambdaInfo>();
    lambda->parameters = std::move(parameters);
    return Val::boxed(std::move(lambda));
}

}  // namespace

TEST(CoreDo, GivesAnythingButAThunkBack) {
    auto vm = kiv::lang::vm::test::ProgramBuilder{}.vm();
    const Val with_parameter = lambda_with({"x"});
    const std::vector<Val> values = {int_(42), Val::str("x"), with_parameter, lambda_with({"a", "b"}), Val::null()};
    for (const auto& value : values) {
        EXPECT_EQ(outcome(call_do(*vm, {value})), value.debug_string());
    }
    EXPECT_EQ(outcome(call_do(*vm, {})), "error: ::kiv::core/do expects 1 argument, got 0");
    EXPECT_EQ(outcome(call_do(*vm, {int_(1), int_(2)})), "error: ::kiv::core/do expects 1 argument, got 2");
}

TEST(CoreDo, RunsAThunkOnTheCallingMachine) {
    using kiv::lang::vm::test::run_and_read;
    EXPECT_EQ(run_and_read("result ::kiv::core/do(() { 42 })"), int_(42).debug_string());
    EXPECT_EQ(run_and_read("x 5\nresult ::kiv::core/do(() { ::kiv::math/add(x, 1) })"), int_(6).debug_string());
}

TEST(CoreDo, ReportsAFailingThunkAsItsOwnError) {
    auto compiled = kiv::lang::vm::test::compile_source("f fn () { ::kiv::math/add(\"a\", 1) }\nthunk () { f() }");
    ASSERT_TRUE(compiled.vm->execute().has_value());
    const auto thunk = compiled.vm->get_namespace_variable("::kiv::main", "thunk");
    ASSERT_TRUE(thunk.has_value());
    const auto result = call_do(*compiled.vm, {*thunk});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("Lambda execution error: ")) << result.error();
    EXPECT_NE(result.error().find("add requires numbers"), std::string::npos) << result.error();
    // The failure is the native's answer, not the run's.
    EXPECT_FALSE(compiled.vm->get_failure().has_value());
}
