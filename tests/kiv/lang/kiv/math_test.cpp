#include "kiv/lang/kiv/math.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kiv/lang/kiv/native_call.hpp"
#include "kiv/val/val_map.hpp"

namespace {

using namespace kiv::lang::kiv::test;
using ::kiv::val::Dec;
using ::kiv::val::Val;

constexpr std::int64_t int_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int_min = std::numeric_limits<std::int64_t>::min();

struct Case {
    std::string native;
    std::vector<Val> args;
    std::string expected;  // outcome(): a debug form or "error: <message>"
};

void expect_outcomes(const std::vector<Case>& cases) {
    for (const auto& [native, args, expected] : cases) {
        std::string call = native + "(";
        for (const auto& arg : args) call += arg.debug_string() + " ";
        EXPECT_EQ(outcome(call_native(native, args)), expected) << call << ")";
    }
}

std::string d(std::string_view text) { return dec(text).debug_string(); }

}  // namespace

TEST(MathNatives, IntsWrapAroundAndMeetDecsAsDecs) {
    expect_outcomes({
        {"::kiv::math/add", {int_(int_max), int_(1)}, i(int_min)},
        {"::kiv::math/add", {int_(int_min), int_(-1)}, i(int_max)},
        {"::kiv::math/sub", {int_(int_min), int_(1)}, i(int_max)},
        {"::kiv::math/sub", {int_(0), int_(int_min)}, i(int_min)},
        {"::kiv::math/mul", {int_(int_max), int_(2)}, i(-2)},
        {"::kiv::math/mul", {int_(int_min), int_(-1)}, i(int_min)},
        {"::kiv::math/add", {int_(1), dec("0.5")}, d("1.5")},
        {"::kiv::math/add", {dec("0.1"), dec("0.2")}, d("0.3")},
        {"::kiv::math/add", {dec("1.50"), int_(1)}, d("2.50")},  // the finer scale is kept
        {"::kiv::math/sub", {int_(1), dec("0.5")}, d("0.5")},
        {"::kiv::math/sub", {dec("0.5"), int_(1)}, d("-0.5")},
        {"::kiv::math/sub", {dec("-0.0"), dec("0")}, d("-0.0")},  // -0 - 0 stays negative
        {"::kiv::math/sub", {dec("2.5"), dec("2.5")}, d("0.0")},
        {"::kiv::math/mul", {dec("1.5"), int_(2)}, d("3.0")},
        {"::kiv::math/mul", {dec("0.1"), dec("0.1")}, d("0.01")},
        {"::kiv::math/mul", {dec("-2"), dec("0")}, d("-0")},
        {"::kiv::math/add", {int_(int_max), dec("1")}, d("9223372036854775808")},
        // The conditions a decimal context traps give NaN, never a failure.
        {"::kiv::math/add", {dec("Inf"), dec("-Inf")}, d("NaN")},
        {"::kiv::math/add", {dec("Inf"), int_(1)}, d("Inf")},
        {"::kiv::math/sub", {int_(1), dec("Inf")}, d("-Inf")},
        {"::kiv::math/mul", {dec("Inf"), int_(0)}, d("NaN")},
        {"::kiv::math/mul", {dec("1E+30000"), dec("1E+30000")}, d("NaN")},
        {"::kiv::math/mul", {dec("1E-30000"), dec("1E-30000")}, d("0E-32767")},
        {"::kiv::math/add", {dec("NaN"), int_(1)}, d("NaN")},
    });
}

TEST(MathNatives, DivisionGivesIntsWhenExactAndResultErrOnZero) {
    expect_outcomes({
        {"::kiv::math/div", {int_(6), int_(3)}, i(2)},
        {"::kiv::math/div", {int_(-6), int_(3)}, i(-2)},
        {"::kiv::math/div", {int_(7), int_(2)}, d("3.5")},
        {"::kiv::math/div", {int_(-7), int_(2)}, d("-3.5")},
        {"::kiv::math/div", {int_(int_max), int_(1)}, i(int_max)},
        {"::kiv::math/div", {int_(int_min), int_(-1)}, d("9223372036854775808")},
        {"::kiv::math/div", {int_(int_min), int_(2)}, i(int_min / 2)},
        {"::kiv::math/div", {int_(1), int_(0)}, err_result("Division by zero")},
        {"::kiv::math/div", {dec("1.0"), int_(0)}, err_result("Division by zero")},
        {"::kiv::math/div", {int_(1), dec("-0.00")}, err_result("Division by zero")},
        {"::kiv::math/div", {dec("NaN"), int_(0)}, err_result("Division by zero")},
        // Exact quotients keep the smallest scale that holds them.
        {"::kiv::math/div", {dec("1.00"), int_(4)}, d("0.25")},
        {"::kiv::math/div", {dec("6.0"), int_(2)}, d("3.0")},
        {"::kiv::math/div", {int_(10), dec("4")}, d("2.5")},
        {"::kiv::math/div", {dec("1E+3"), dec("1E+1")}, d("1E+2")},
        // Others carry as many digits as the coefficient holds, rounded half up.
        {"::kiv::math/div", {int_(1), int_(3)},
         d("0.33333333333333333333333333333333333333333333333333333333333333333333333333333")},
        {"::kiv::math/div", {int_(2), int_(3)},
         d("0.66666666666666666666666666666666666666666666666666666666666666666666666666667")},
        {"::kiv::math/div", {int_(-1), int_(7)},
         d("-0.14285714285714285714285714285714285714285714285714285714285714285714285714286")},
        {"::kiv::math/div", {int_(1), int_(9)},  // 78 digits still fit 256 bits
         d("0.111111111111111111111111111111111111111111111111111111111111111111111111111111")},
        {"::kiv::math/div", {dec("Inf"), int_(2)}, d("Inf")},
        {"::kiv::math/div", {int_(2), dec("-Inf")}, d("-0")},
        {"::kiv::math/div", {dec("1E+30000"), dec("1E-30000")}, d("NaN")},
    });
}

TEST(MathNatives, ModuloTruncatesIntsAndFloorsDecs) {
    expect_outcomes({
        {"::kiv::math/mod", {int_(-7), int_(3)}, i(-1)},
        {"::kiv::math/mod", {int_(7), int_(-3)}, i(1)},
        {"::kiv::math/mod", {int_(7), int_(3)}, i(1)},
        {"::kiv::math/mod", {int_(int_min), int_(-1)}, i(0)},
        {"::kiv::math/modulo", {int_(int_min), int_(int_max)}, i(-1)},
        {"::kiv::math/mod", {int_(5), int_(0)}, err_result("Modulo by zero")},
        {"::kiv::math/mod", {dec("5.5"), dec("0.0")}, err_result("Modulo by zero")},
        {"::kiv::math/mod", {dec("-7.0"), int_(3)}, d("2.0")},
        {"::kiv::math/mod", {int_(7), dec("-3")}, d("-2")},
        {"::kiv::math/mod", {dec("7.5"), int_(2)}, d("1.5")},
        {"::kiv::math/mod", {dec("-0.5"), dec("0.2")}, d("0.1")},
    });
}

TEST(MathNatives, PowersOfIntsAreExactOrAResultErr) {
    const auto too_big = [](std::string_view power) { return err_result(std::string(power) + " does not fit in an Int"); };
    expect_outcomes({
        {"::kiv::math/pow", {int_(2), int_(10)}, i(1024)},
        {"::kiv::math/pow", {int_(0), int_(0)}, i(1)},
        {"::kiv::math/pow", {int_(-2), int_(63)}, i(int_min)},
        {"::kiv::math/pow", {int_(3), int_(39)}, i(4052555153018976267)},
        {"::kiv::math/pow", {int_(-1), int_(int_max)}, i(-1)},
        {"::kiv::math/pow", {int_(1), int_(int_max)}, i(1)},
        {"::kiv::math/pow", {int_(0), int_(int_max)}, i(0)},
        // Exact beyond 2^53, where a double would round.
        {"::kiv::math/pow", {int_(3), int_(38)}, i(1350851717672992089)},
        {"::kiv::math/pow", {int_(2), int_(63)}, too_big("2 to the power 63")},
        {"::kiv::math/pow", {int_(2), int_(64)}, too_big("2 to the power 64")},
        {"::kiv::math/pow", {int_(-2), int_(64)}, too_big("-2 to the power 64")},
        {"::kiv::math/pow", {int_(3), int_(40)}, too_big("3 to the power 40")},
        {"::kiv::math/pow", {int_(10), int_(400)}, too_big("10 to the power 400")},
        {"::kiv::math/pow", {int_(2), int_(-1)}, d("0.5")},
        {"::kiv::math/pow", {int_(2), int_(-2)}, d("0.25")},
        {"::kiv::math/pow", {int_(0), int_(-1)}, d("NaN")},
        {"::kiv::math/pow", {dec("1.1"), int_(2)}, d("1.21")},
        {"::kiv::math/pow", {dec("-2"), int_(3)}, d("-8")},
        {"::kiv::math/pow", {dec("2"), dec("0.5")}, d("1.4142135623730951")},
        {"::kiv::math/pow", {int_(4), dec("0.5")}, d("2")},
        {"::kiv::math/pow", {int_(-8), dec("0.5")}, d("NaN")},
        {"::kiv::math/pow", {dec("10"), int_(40000)}, d("NaN")},
        {"::kiv::math/pow", {dec("0.1"), int_(40000)}, d("0E-32767")},
        {"::kiv::math/pow", {dec("2"), dec("1E+30")}, d("NaN")},
        {"::kiv::math/pow", {dec("Inf"), int_(-1)}, d("0")},
    });
    // The power is exact, only written with a full coefficient.
    const auto huge = call_native("::kiv::math/pow", {dec("10"), int_(400)});
    ASSERT_TRUE(huge.has_value());
    EXPECT_EQ(huge->as_dec(), *Dec::parse("1E+400"));
}

TEST(MathNatives, RoundingGivesIntsOrAResultErr) {
    const auto too_big = [](std::string_view what) { return err_result(std::string(what) + " does not fit in an Int"); };
    expect_outcomes({
        {"::kiv::math/round", {dec("2.5")}, i(3)},
        {"::kiv::math/round", {dec("-2.5")}, i(-3)},
        {"::kiv::math/round", {dec("2.49")}, i(2)},
        {"::kiv::math/round", {dec("0.0000001")}, i(0)},
        {"::kiv::math/floor", {dec("-0.5")}, i(-1)},
        {"::kiv::math/floor", {dec("0.5")}, i(0)},
        {"::kiv::math/floor", {dec("-3.0")}, i(-3)},
        {"::kiv::math/ceil", {dec("-0.5")}, i(0)},
        {"::kiv::math/ceil", {dec("0.001")}, i(1)},
        {"::kiv::math/ceil", {dec("4.000")}, i(4)},
        {"::kiv::math/ceil", {dec("1E+3")}, i(1000)},
        {"::kiv::math/ceil", {int_(7)}, i(7)},
        {"::kiv::math/floor", {int_(int_min)}, i(int_min)},
        {"::kiv::math/round", {dec("9223372036854775807.4")}, i(int_max)},
        {"::kiv::math/round", {dec("9223372036854775807.5")}, too_big("round of 9223372036854775807.5")},
        {"::kiv::math/ceil", {dec("-9223372036854775808.5")}, i(int_min)},
        {"::kiv::math/floor", {dec("-9223372036854775808.5")}, too_big("floor of -9223372036854775808.5")},
        {"::kiv::math/ceil", {dec("1E+30")}, too_big("ceil of 1e+30")},
        {"::kiv::math/floor", {dec("NaN")}, too_big("floor of NaN")},
        {"::kiv::math/round", {dec("-Inf")}, too_big("round of -Inf")},
    });
}

TEST(MathNatives, RejectOtherKindsAndCounts) {
    expect_outcomes({
        {"::kiv::math/add", {Val::str("1"), int_(1)}, "error: add requires numbers"},
        {"::kiv::math/sub", {int_(1), Val::null()}, "error: sub requires numbers"},
        {"::kiv::math/mul", {Val::byte(2), int_(1)}, "error: mul requires numbers"},
        {"::kiv::math/div", {Val::boolean(true), int_(1)}, "error: div requires numbers"},
        {"::kiv::math/pow", {int_(1), Val::vec({})}, "error: pow requires numbers"},
        {"::kiv::math/mod", {Val::str("a"), Val::str("b")}, "error: mod requires numbers"},
        {"::kiv::math/ceil", {Val::str("1.5")}, "error: ceil requires a number"},
        {"::kiv::math/floor", {Val::null()}, "error: floor requires a number"},
        {"::kiv::math/round", {Val::new_map()}, "error: round requires a number"},
        // The count is checked before the kinds.
        {"::kiv::math/add", {Val::str("x")}, "error: ::kiv::math/add expects 2 arguments, got 1"},
        {"::kiv::math/div", {int_(1), int_(2), int_(3)}, "error: ::kiv::math/div expects 2 arguments, got 3"},
        {"::kiv::math/mod", {int_(1)}, "error: ::kiv::math/modulo expects 2 arguments, got 1"},
        {"::kiv::math/modulo", {}, "error: ::kiv::math/modulo expects 2 arguments, got 0"},
        {"::kiv::math/round", {}, "error: ::kiv::math/round expects 1 argument, got 0"},
        {"::kiv::math/ceil", {int_(1), int_(2)}, "error: ::kiv::math/ceil expects 1 argument, got 2"},
        {"::kiv::math/is-zero", {}, "error: ::kiv::math/is-zero expects 1 argument, got 0"},
    });
}

TEST(MathNatives, IsZeroAnswersNumbersMapsAndNull) {
    const auto yes = Val::boolean(true).debug_string();
    const auto no = Val::boolean(false).debug_string();
    const std::string refused = "error: is-zero requires a number, got ";
    expect_outcomes({
        {"::kiv::math/is-zero", {int_(0)}, yes},
        {"::kiv::math/is-zero", {int_(5)}, no},
        {"::kiv::math/is-zero", {dec("0.000")}, yes},
        {"::kiv::math/is-zero", {dec("-0")}, yes},
        {"::kiv::math/is-zero", {dec("1E-30000")}, no},
        {"::kiv::math/is-zero", {dec("NaN")}, no},
        {"::kiv::math/is-zero", {dec("Inf")}, no},
        {"::kiv::math/is-zero", {Val::null()}, yes},
        {"::kiv::math/is-zero", {Val::new_map()}, yes},
        {"::kiv::math/is-zero", {Val::map({{Val::str("a"), int_(1)}})}, yes},
        {"::kiv::math/is-zero", {Val::str("0")}, refused + "string"},
        {"::kiv::math/is-zero", {Val::boolean(false)}, refused + "boolean"},
        {"::kiv::math/is-zero", {Val::vec({int_(0)})}, refused + "vector"},
        {"::kiv::math/is-zero", {Val::byte(0)}, refused + "unknown"},
        {"::kiv::math/is-zero", {Val::bytes({0})}, refused + "unknown"},
    });
}

TEST(MathNatives, RandDrawsBelowItsMaximum) {
    struct RangeCase {
        std::vector<Val> args;
        double limit;
    };
    const std::vector<RangeCase> cases = {
        {{}, 1.0},
        {{int_(10)}, 10.0},
        {{int_(1)}, 1.0},
        {{dec("0.5")}, 0.5},
        {{dec("1E+300")}, 1e300},
    };
    for (const auto& [args, limit] : cases) {
        bool fractional = false;
        for (int draw = 0; draw < 200; ++draw) {
            const auto result = call_native("::kiv::math/rand", args);
            ASSERT_TRUE(result.has_value()) << result.error();
            ASSERT_TRUE(result->is_dec());
            const Dec& value = result->as_dec();
            EXPECT_TRUE(value.partial_cmp(Dec::zero()) >= 0) << value.to_string();
            EXPECT_TRUE(value.partial_cmp(Dec::from_double(limit)) < 0) << value.to_string();
            fractional = fractional || value.scale() > 0;
        }
        // Whole maxima give fractions too: the draw is never rounded.
        if (limit <= 10) {
            EXPECT_TRUE(fractional) << limit;
        }
    }
    expect_outcomes({
        {"::kiv::math/rand", {int_(0)}, "error: rand max must be positive"},
        {"::kiv::math/rand", {int_(-3)}, "error: rand max must be positive"},
        {"::kiv::math/rand", {dec("-0.5")}, "error: rand max must be positive"},
        {"::kiv::math/rand", {dec("1E-400")}, "error: rand max must be positive"},  // no double above 0
        {"::kiv::math/rand", {dec("NaN")}, "error: rand max must be positive"},
        {"::kiv::math/rand", {dec("Inf")}, "error: rand max must be finite"},
        {"::kiv::math/rand", {Val::str("5")}, "error: rand expects a numeric max value"},
        {"::kiv::math/rand", {Val::null()}, "error: rand expects a numeric max value"},
        {"::kiv::math/rand", {int_(1), int_(2)}, "error: ::kiv::math/rand expects 1 argument, got 2"},
    });
}

TEST(MathNatives, LeaveTheirArgumentsUnchanged) {
    const std::vector<Val> args = {dec("1.50"), int_(3)};
    const std::vector<Val> copies = args;
    for (const char* native : {"::kiv::math/add", "::kiv::math/div", "::kiv::math/pow", "::kiv::math/mod"}) {
        ASSERT_TRUE(call_native(native, args).has_value()) << native;
    }
    for (std::size_t index = 0; index < args.size(); ++index) {
        EXPECT_EQ(args[index].debug_string(), copies[index].debug_string());
    }
}
