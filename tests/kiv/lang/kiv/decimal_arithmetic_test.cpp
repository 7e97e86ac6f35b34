#include "kiv/lang/kiv/decimal_arithmetic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace decimal = kiv::lang::kiv::decimal;
using ::kiv::val::Dec;

Dec dec(std::string_view text) {
    const auto parsed = Dec::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Dec::nan());
}

std::string negated(const std::string& text) { return text.starts_with('-') ? text.substr(1) : "-" + text; }

}  // namespace

// A finer operand far below the coarser one's digits only tips the rounding;
// however far below it is, the sum is the one an exact sum would round to.
TEST(DecimalArithmetic, SumsWithFarApartScalesRoundAsIfExact) {
    const std::vector<std::string> coarse = {
        "1", "-1", "1.5", "0.001", "7E+20", "100000000000000000000000000000000000000000000000000000000000000000000000000005",
        "115792089237316195423570985008687907853269984665640564039457584007913129639935",
    };
    // Places below the coarser operand's lowest digit where the finer one's
    // top digit lies: each is far enough down to leave no kept digit.
    const std::vector<int> depths = {82, 83, 100, 1000, 30000};
    for (const auto& text : coarse) {
        const Dec a = dec(text);
        // The reference adds exactly: a wide finer operand, its top digit 81 places down.
        const Dec wide = dec(std::string(78, '9') + "E-" + std::to_string(a.scale() + 158));
        for (const bool subtract : {false, true}) {
            const auto combine = [subtract](const Dec& x, const Dec& y) {
                return subtract ? decimal::subtract(x, y) : decimal::add(x, y);
            };
            const std::string reference = combine(a, wide).to_string();
            for (const int depth : depths) {
                const Dec tiny = dec("1E-" + std::to_string(a.scale() + depth));
                const std::string where = text + (subtract ? " - 1E-" : " + 1E-") + std::to_string(a.scale() + depth);
                EXPECT_EQ(combine(a, tiny).to_string(), reference) << where;
                const std::string mirrored = combine(tiny, a).to_string();
                EXPECT_EQ(mirrored, subtract ? negated(reference) : reference) << where << " mirrored";
            }
        }
    }
    EXPECT_EQ(decimal::add(dec("1"), dec("1E-1000")).to_string(), "1." + std::string(77, '0'));
    EXPECT_EQ(decimal::subtract(dec("1"), dec("1E-1000")).to_string(), "1." + std::string(77, '0'));
    EXPECT_EQ(decimal::add(dec("1E+1000"), dec("0")), dec("1E+1000"));
    // A wide finer operand far down by scale can still reach the kept digits.
    EXPECT_EQ(
        decimal::add(dec("1"), dec("115792089237316195423570985008687907853269984665640564039457584007913129639935E-150"))
            .to_string(),
        "1." + std::string(72, '0') + "11579");
    // A zero coarser operand leaves the finer one as it is.
    EXPECT_EQ(decimal::add(dec("0"), dec("1E-1000")).to_string(), "1E-1000");
    EXPECT_EQ(decimal::subtract(dec("0E+5"), dec("1.5")).to_string(), "-1.5");
    EXPECT_EQ(decimal::add(dec("-0"), dec("-0.000")).to_string(), "-0.000");
    EXPECT_EQ(decimal::add(dec("-0"), dec("0.000")).to_string(), "0.000");
    // 5 x 10^77 would pass 2^256, so 76 places are what a coefficient holds.
    EXPECT_EQ(decimal::add(dec("0E-30000"), dec("5")).to_string(), "5." + std::string(76, '0'));
}

TEST(DecimalArithmetic, RoundsAtTheScaleLimits) {
    const Dec largest = dec("115792089237316195423570985008687907853269984665640564039457584007913129639935E+32768");
    struct Case {
        Dec result;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {decimal::multiply(dec("1E-32767"), dec("0.5")), "1E-32767"},  // a half rounds away from zero
        {decimal::multiply(dec("-1E-32767"), dec("0.5")), "-1E-32767"},
        {decimal::multiply(dec("1E-32767"), dec("0.4")), "0E-32767"},
        {decimal::divide(dec("1E-32767"), dec("3")), "0E-32767"},
        {decimal::multiply(dec("1E+32767"), dec("10")), "10e+32767"},  // the coefficient takes the digit
        {decimal::add(dec("9E+32767"), dec("9E+32767")), "18e+32767"},
        {decimal::multiply(dec("9E+32767"), dec("9E+32767")), "NaN"},
        // A carry past the widest coefficient at the smallest scale overflows.
        {decimal::add(largest, largest), "NaN"},
        {decimal::subtract(largest, dec("1E+32768")),
         "115792089237316195423570985008687907853269984665640564039457584007913129639934e+32768"},
    };
    for (const auto& [result, expected] : cases) EXPECT_EQ(result.to_string(), expected);
}

TEST(DecimalArithmetic, IntegralValuesByDirection) {
    struct Case {
        std::string value;
        std::string floor;
        std::string ceiling;
        std::string half_up;
    };
    const std::vector<Case> cases = {
        {"2.5", "2", "3", "3"},
        {"-2.5", "-3", "-2", "-3"},
        {"-0.4", "-1", "-0", "-0"},
        {"0.0001", "0", "1", "0"},
        {"7.000", "7", "7", "7"},
        {"1E+3", "1000", "1000", "1000"},
        {"1E-30000", "0", "1", "0"},
        {"Inf", "Inf", "Inf", "Inf"},
    };
    for (const auto& [value, floor, ceiling, half_up] : cases) {
        EXPECT_EQ(decimal::to_integral(dec(value), decimal::Rounding::Floor).to_string(), floor) << value;
        EXPECT_EQ(decimal::to_integral(dec(value), decimal::Rounding::Ceiling).to_string(), ceiling) << value;
        EXPECT_EQ(decimal::to_integral(dec(value), decimal::Rounding::HalfUp).to_string(), half_up) << value;
    }
}

TEST(DecimalArithmetic, DoublesBothWays) {
    EXPECT_EQ(decimal::to_double(dec("0.1")), 0.1);
    EXPECT_EQ(decimal::to_double(dec("-2.5E+3")), -2500.0);
    EXPECT_EQ(decimal::to_double(dec("1E+400")), std::numeric_limits<double>::infinity());
    EXPECT_EQ(decimal::to_double(dec("-1E+400")), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(decimal::to_double(dec("1E-400")), 0.0);
    EXPECT_TRUE(std::signbit(decimal::to_double(dec("-1E-400"))));
    EXPECT_TRUE(std::isnan(decimal::to_double(Dec::nan())));

    EXPECT_EQ(decimal::from_double_shortest(0.1).to_string(), "0.1");
    EXPECT_EQ(decimal::from_double_shortest(-2500.0).to_string(), "-2500");
    EXPECT_EQ(decimal::from_double_shortest(1e300), dec("1E+300"));
    EXPECT_TRUE(decimal::from_double_shortest(std::nan("")).is_nan());
}
