#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "kiv/json/value.hpp"
#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/val/hasher.hpp"
#include "kiv/val/support.hpp"

namespace kiv::lang::bytecode {
namespace {

using ::kiv::val::Val;
using ::kiv::val::testing::D;
using ::kiv::val::testing::I;
using ::kiv::val::testing::N;

LambdaInfo sample() {
    LambdaInfo lambda;
    lambda.parameters = {"a", "b"};
    lambda.instructions = {op::LoadVar{.dest = 3, .var_name = 0}, op::Return{.value = 3}};
    lambda.register_count = 4;
    lambda.capture_vars = {"x"};
    lambda.closure_env.emplace("x", N());
    lambda.defining_namespace = "::app";
    lambda.is_lazy_param = false;
    lambda.used_registers = {3};
    return lambda;
}

Val boxed(LambdaInfo lambda) { return Val::boxed(std::make_unique<LambdaInfo>(std::move(lambda))); }

std::uint64_t box_hash(const LambdaInfo& lambda) {
    ::kiv::val::KeyedHasher keyed(3, 4);
    ::kiv::val::HasherRef hasher(keyed);
    lambda.hash(hasher);
    return keyed.finish();
}

TEST(BytecodeLambdaInfo, DisplayTypeNameAndDebug) {
    const LambdaInfo lambda = sample();
    EXPECT_EQ(lambda.display(), "Lambda(2 params, 2 instructions, 1 captured)");
    EXPECT_EQ(LambdaInfo().display(), "Lambda(0 params, 0 instructions, 0 captured)");
    EXPECT_EQ(lambda.type_name(), "kiv::lang::bytecode::LambdaInfo");
    EXPECT_EQ(lambda.debug_string(),
              "LambdaInfo { parameters: [\"a\", \"b\"], instructions: [LoadVar { dest: 3, var_name: 0 }, "
              "Return { value: 3 }], register_count: 4, capture_vars: [\"x\"], closure_env: {\"x\": " +
                  N().debug_string() +
                  "}, defining_namespace: \"::app\", is_lazy_param: false, used_registers: [3] }");
}

TEST(BytecodeLambdaInfo, EqualityLooksAtAllEightFields) {
    const std::function<void(LambdaInfo&)> changes[] = {
        [](LambdaInfo& l) { l.parameters.pop_back(); },
        [](LambdaInfo& l) { l.instructions.back() = op::Return{.value = 2}; },
        [](LambdaInfo& l) { l.register_count = 5; },
        [](LambdaInfo& l) { l.capture_vars.push_back("y"); },
        [](LambdaInfo& l) { l.closure_env["x"] = I(1); },
        [](LambdaInfo& l) { l.defining_namespace = "::other"; },
        [](LambdaInfo& l) { l.is_lazy_param = true; },
        [](LambdaInfo& l) { l.used_registers.push_back(9); },
    };
    const LambdaInfo base = sample();
    EXPECT_TRUE(base.same_as(sample()));
    EXPECT_EQ(boxed(sample()), boxed(sample()));
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        LambdaInfo changed = sample();
        changes[i](changed);
        EXPECT_FALSE(base.same_as(changed)) << "field " << i;
        EXPECT_NE(base.partial_cmp(changed), std::partial_ordering::equivalent) << "field " << i;
    }
    // Captured values: language equality for eq, exact representation for exactly_equals.
    LambdaInfo one = sample(), other = sample();
    one.closure_env["x"] = D("1.5");
    other.closure_env["x"] = D("1.50");
    EXPECT_TRUE(one.same_as(other));
    EXPECT_FALSE(one.exactly_equals(other));
    // Another boxed type is unequal and unordered.
    EXPECT_NE(boxed(sample()), ::kiv::val::testing::fn_ref("f", 0));
    EXPECT_EQ(sample().partial_cmp(::kiv::lang::function_ref::FunctionRef("f", 0)), std::partial_ordering::unordered);
}

TEST(BytecodeLambdaInfo, OrderIsFieldByField) {
    LambdaInfo fewer = sample(), more = sample();
    fewer.parameters = {"a"};
    more.register_count = 1;  // later field; parameters decide first
    EXPECT_EQ(fewer.partial_cmp(more), std::partial_ordering::less);
    LambdaInfo low = sample(), high = sample();
    high.closure_env["x"] = I(2);
    low.closure_env["x"] = I(1);
    EXPECT_EQ(low.partial_cmp(high), std::partial_ordering::less);
    LambdaInfo lazy = sample();
    lazy.is_lazy_param = true;
    EXPECT_EQ(lazy.partial_cmp(sample()), std::partial_ordering::greater);
}

TEST(BytecodeLambdaInfo, HashFeedsCodeNotCapturedValues) {
    LambdaInfo captured = sample();
    captured.closure_env["x"] = I(42);
    captured.used_registers.clear();
    EXPECT_EQ(box_hash(sample()), box_hash(captured));
    LambdaInfo other_code = sample();
    other_code.instructions.front() = op::LoadVar{.dest = 3, .var_name = 1};
    EXPECT_NE(box_hash(sample()), box_hash(other_code));
    LambdaInfo other_count = sample();
    other_count.register_count = 9;
    EXPECT_NE(box_hash(sample()), box_hash(other_count));

    // The code key ignores captured values but not the namespace.
    EXPECT_EQ(sample().code_key(), captured.code_key());
    LambdaInfo elsewhere = sample();
    elsewhere.defining_namespace = "::b";
    EXPECT_NE(sample().code_key(), elsewhere.code_key());
}

TEST(BytecodeLambdaInfo, CopiesAreDeepAndIndependent) {
    Val original = boxed(sample());
    Val copy = original.clone();
    auto* inner = copy.box_mut().as_mut<LambdaInfo>();
    ASSERT_NE(inner, nullptr);
    inner->instructions.push_back(op::Nop{});
    EXPECT_EQ(original.as_box().display(), "Lambda(2 params, 2 instructions, 1 captured)");
    EXPECT_EQ(copy.as_box().display(), "Lambda(2 params, 3 instructions, 1 captured)");
    auto cloned = sample().clone_box();
    EXPECT_TRUE(cloned->eq(sample()));
}

TEST(BytecodeLambdaInfo, JsonFormsAreNotAvailableYet) {
    EXPECT_EQ(sample().to_json().error(), "writing compiled lambdas is not available yet");
    EXPECT_EQ(LambdaInfo::deserialize(::kiv::json::Value::null()).error(),
              "reading compiled lambdas is not available yet");
}

}  // namespace
}  // namespace kiv::lang::bytecode
