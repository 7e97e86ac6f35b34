#include "kiv/lang/kiv/lambda.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/lang/kiv/io.hpp"
#include "kiv/lang/kiv/native_call.hpp"
#include "kiv/lang/vm/support.hpp"

namespace {

using namespace kiv::lang::kiv::test;
using ::kiv::val::Val;

}  // namespace

TEST(LambdaNatives, IdentityGivesItsArgument) {
    const Val nested = Val::vec({int_(1), Val::map({{Val::str("k"), dec("2.50")}})});
    EXPECT_EQ(outcome(call_native("::kiv::lambda/identity", {nested})), nested.debug_string());
    EXPECT_EQ(outcome(call_native("::kiv::lambda/identity", {})), "error: identity-lambda expects 1 argument, got 0");
    EXPECT_EQ(outcome(call_native("::kiv::lambda/identity", {int_(1), int_(2)})),
              "error: identity-lambda expects 1 argument, got 2");
}

TEST(LambdaNatives, ExecuteWithParamPrintsABannerAndGivesItsFirstArgument) {
    struct Case {
        std::vector<Val> args;
        std::string banner;
        std::string expected;
    };
    const Val three = Val::vec({Val::str("a"), Val::str("b"), Val::str("c")});
    const std::vector<Case> cases = {
        {{three, Val::str("x")}, "Running 3 tests...\n", three.debug_string()},
        {{Val::vec({}), int_(1)}, "Running 0 tests...\n", Val::vec({}).debug_string()},
        {{Val::str("x"), int_(1)}, "Running tests...\n", Val::str("x").debug_string()},
        {{Val::bytes({1, 2}), Val::null()}, "Running tests...\n", Val::bytes({1, 2}).debug_string()},
        {{three}, "", "error: execute-lambda-with-param expects 2 arguments, got 1"},
    };
    const auto* native = kiv::lang::kiv::kivlib_registry().get("::kiv::lambda/execute-with-param");
    ASSERT_NE(native, nullptr);
    auto vm = kiv::lang::vm::test::ProgramBuilder{}.vm();
    for (const auto& [args, banner, expected] : cases) {
        kiv::lang::kiv::io::start_stdout_capture(*vm);
        const auto result = native->call(*vm, args);
        EXPECT_EQ(kiv::lang::kiv::io::take_captured_stdout(*vm), std::optional<std::string>(banner));
        EXPECT_EQ(outcome(result), expected);
    }
}
