#include "kiv/val/dec.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kiv::val {
namespace {

using Coefficient = Dec::Coefficient;

// 2^256 - 1, the largest coefficient.
const std::string max_coefficient = "115792089237316195423570985008687907853269984665640564039457584007913129639935";

std::string repeated(std::size_t count, char digit) { return std::string(count, digit); }

Dec parsed(const std::string& text) {
    const auto value = Dec::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(Dec::nan());
}

Dec parts(const std::string& coefficient, std::int16_t scale, bool negative = false) {
    return Dec::from_parts(Coefficient(coefficient), scale, negative);
}

struct ParseCase {
    std::string text;
    std::string coefficient;
    int scale;
    bool negative;
};

TEST(DecParse, ReadsExactCoefficientAndScale) {
    const std::vector<ParseCase> cases = {
        {"0", "0", 0, false},
        {"007", "7", 0, false},
        {"1.0", "10", 1, false},
        {"1.50", "150", 2, false},
        {"00012.3400", "123400", 4, false},
        // Leading zeros do not count against the digits kept.
        {repeated(100, '0') + "1.5", "15", 1, false},
        {"0." + repeated(100, '0') + "1", "1", 101, false},
        {"1e2", "1", -2, false},
        {"1E+2", "1", -2, false},
        {"1.5e-3", "15", 4, false},
        {".5", "5", 1, false},
        {"5.", "5", 0, false},
        {"+12", "12", 0, false},
        {"-1.25E1", "125", 1, true},
        {"-0.00", "0", 2, true},
        {"1e32768", "1", -32768, false},
        {"1e-32767", "1", 32767, false},
        // A zero clamps its scale instead of being rejected.
        {"0e99999", "0", -32768, false},
        {"0.0e-99999999999999999999", "0", 32767, false},
        {max_coefficient, max_coefficient, 0, false},
        // 2^256 needs one digit fewer; the dropped 6 rounds up.
        {"115792089237316195423570985008687907853269984665640564039457584007913129639936",
         "11579208923731619542357098500868790785326998466564056403945758400791312963994", -1, false},
        {repeated(80, '1'), repeated(78, '1'), -2, false},
        {repeated(78, '1') + "50", repeated(77, '1') + "2", -2, false},
        {"-" + repeated(78, '1') + "50", repeated(77, '1') + "2", -2, true},
        {repeated(78, '1') + "49", repeated(78, '1'), -2, false},
        // The carry overflows 78 digits, so one more digit goes.
        {repeated(80, '9'), "1" + repeated(77, '0'), -3, false},
        {"0." + repeated(80, '1'), repeated(78, '1'), 78, false},
        {"1" + repeated(1000, '0') + "e-1000", "1" + repeated(77, '0'), 77, false},
        // Only the first dropped digit decides, however long the tail.
        {repeated(78, '1') + "4" + repeated(1000, '9'), repeated(78, '1'), -1001, false},
    };
    for (const auto& c : cases) {
        const auto value = Dec::parse(c.text);
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_TRUE(value->is_finite()) << c.text;
        EXPECT_EQ(value->coefficient(), Coefficient(c.coefficient)) << c.text;
        EXPECT_EQ(value->scale(), c.scale) << c.text;
        EXPECT_EQ(value->is_negative(), c.negative) << c.text;
        EXPECT_EQ(value->rounding_mode(), RoundingMode::HalfUp) << c.text;
    }
}

TEST(DecParse, ReadsSpecialNamesInAnyCase) {
    struct Case {
        std::string text;
        bool nan;
        bool negative;
    };
    const std::vector<Case> cases = {
        {"NaN", true, false},  {"nan", true, false},        {"-NAN", true, false},      {"Inf", false, false},
        {"-inf", false, true}, {"+Infinity", false, false}, {"-INFINITY", false, true}, {"iNfInItY", false, false},
    };
    for (const auto& c : cases) {
        const Dec value = parsed(c.text);
        EXPECT_EQ(value.is_nan(), c.nan) << c.text;
        EXPECT_EQ(value.is_infinite(), !c.nan) << c.text;
        EXPECT_FALSE(value.is_finite()) << c.text;
        EXPECT_FALSE(value.is_zero()) << c.text;
        EXPECT_EQ(value.is_negative(), c.negative) << c.text;
    }
}

TEST(DecParse, RejectsMalformedTextAndScaleOverflow) {
    const std::vector<std::string> cases = {
        "",
        " ",
        " 1",
        "1 ",
        "+",
        "-",
        ".",
        "-.",
        "e5",
        ".e1",
        "1e",
        "1e+",
        "1e-",
        "--1",
        "+-1",
        "- 1",
        "0x10",
        "0X1F",
        "1f",
        "1.2.3",
        "1..2",
        "1e5.5",
        "1e2e3",
        "1,5",
        "1_000",
        "in",
        "infinit",
        "infinityy",
        "nanx",
        "na",
        "+-inf",
        "\xd9\xa1",
        // Scales beyond 16 bits.
        "1e32769",
        "1e-32768",
        "1e99999999999999999999999",
        "1e-99999999999999999999999",
        // Rounding to 256 bits lowers the scale past the limit.
        repeated(80, '1') + "e32767",
    };
    for (const auto& text : cases) EXPECT_FALSE(Dec::parse(text).has_value()) << text;
}

TEST(DecText, DisplaysByScaleRange) {
    struct Case {
        Dec value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {parts("150", 2), "1.50"},
        {parts("12345", 2), "123.45"},
        {parts("12", 2), "0.12"},
        {parts("5", 2), "0.05"},
        {parts("1", 6), "0.000001"},
        {parts("123", 8), "0.00000123"},
        {parts("1", 7), "1E-7"},
        {parts("123", 9), "1.23E-7"},
        {parts("12", 8, true), "-1.2E-7"},
        {parts("1", 32767), "1E-32767"},
        {parts("12", -2), "1200"},
        {parts("1", -2), "100"},
        {parts("1", -15), "1000000000000000"},
        {parts("1", -16), "1e+16"},
        {parts("123", -16), "123e+16"},
        {parts("1", -32768), "1e+32768"},
        {parts("5", 0, true), "-5"},
        {parts("0", 0), "0"},
        {parts("0", 1), "0.0"},
        {parts("0", 7), "0E-7"},
        {parts("0", -3), "0000"},
        {parts("0", 0, true), "-0"},
        {parts(max_coefficient, 0), max_coefficient},
        {parts(max_coefficient, 70), "11579208.9237316195423570985008687907853269984665640564039457584007913129639935"},
        {Dec::nan(), "NaN"},
        {Dec::infinity(false), "Inf"},
        {Dec::infinity(true), "-Inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.to_string(), c.text);
        EXPECT_EQ(c.value.debug_string(), c.text);
    }
}

TEST(DecText, ParsedTextDisplaysAsWritten) {
    for (const std::string text : {"1.50", "-0.05", "100", "0.0", "1E-7", "1e+16", "-Inf", "NaN"}) {
        EXPECT_EQ(parsed(text).to_string(), text);
    }
}

TEST(DecConstruct, FromInt64) {
    for (const std::int64_t value :
         {std::int64_t{0}, std::int64_t{42}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::max(),
          std::numeric_limits<std::int64_t>::min()}) {
        const Dec dec = Dec::from_int64(value);
        EXPECT_EQ(dec.to_string(), std::to_string(value));
        EXPECT_EQ(dec.scale(), 0);
        EXPECT_EQ(dec.to_i64(), value);
    }
}

TEST(DecConstruct, FromDoubleIsExact) {
    struct Case {
        double value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0.1, "0.1000000000000000055511151231257827021181583404541015625"},
        {0.5, "0.5"},
        {100.0, "100"},
        {-2.25, "-2.25"},
        {1e22, "10000000000000000000000"},
        // Wider than 256 bits: rounded half-up to the most digits that fit.
        {1e300, "100000000000000005250476025520442024870446858110815915491585411551180245798891e+223"},
        {std::numeric_limits<double>::max(),
         "17976931348623157081452742373170435679807056752584499659891747680315726078003e+232"},
        {5e-324, "4.9406564584124654417656879286822137236505980261432476442558568250067550727021E-324"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(Dec::from_double(c.value).to_string(), c.text) << c.value;
}

TEST(DecConstruct, NegativeZeroFromDoubleKeepsSignAndEqualsZero) {
    const Dec negative_zero = Dec::from_double(-0.0);
    EXPECT_TRUE(negative_zero.is_zero());
    EXPECT_TRUE(negative_zero.is_negative());
    EXPECT_EQ(negative_zero, Dec::zero());
}

struct OrderCase {
    std::string a;
    std::string b;
    std::partial_ordering partial;
    std::strong_ordering total;
};

TEST(DecOrder, ComparesByNumericValue) {
    using P = std::partial_ordering;
    using S = std::strong_ordering;
    const std::vector<OrderCase> cases = {
        {"1.0", "1.00", P::equivalent, S::equal},
        {"1.5", "15e-1", P::equivalent, S::equal},
        {"1.50", "1.5", P::equivalent, S::equal},
        {"123", "1.23e2", P::equivalent, S::equal},
        {"0", "-0", P::equivalent, S::equal},
        {"0.00", "-0e5", P::equivalent, S::equal},
        {"1", "2", P::less, S::less},
        {"-1", "-2", P::greater, S::greater},
        {"-1", "1", P::less, S::less},
        {"-0.001", "0", P::less, S::less},
        {"0", "0.001", P::less, S::less},
        {"-1.5", "-1.49", P::less, S::less},
        {"1.23e2", "123.01", P::less, S::less},
        {"99999999999999999999", "1e20", P::less, S::less},
        {"1e-32767", "0", P::greater, S::greater},
        {"1e32768", "1", P::greater, S::greater},
        {"1e32768", "1e32767", P::greater, S::greater},
        {"1e-32767", "-1e32768", P::greater, S::greater},
        // Scale gaps around the 77 digits a coefficient can gain.
        {"1e77", max_coefficient, P::less, S::less},
        {"1e78", max_coefficient, P::greater, S::greater},
        {"-1e78", "-" + max_coefficient, P::less, S::less},
        {"Inf", "Infinity", P::equivalent, S::equal},
        {"-Inf", "Inf", P::less, S::less},
        {"Inf", "1e32768", P::greater, S::greater},
        {"-Inf", "-1e32768", P::less, S::less},
        {"NaN", "NaN", P::unordered, S::equal},
        {"NaN", "-NaN", P::unordered, S::equal},
        {"NaN", "Inf", P::unordered, S::greater},
        {"1", "NaN", P::unordered, S::less},
    };
    for (const auto& c : cases) {
        const Dec a = parsed(c.a);
        const Dec b = parsed(c.b);
        const std::string label = c.a + " vs " + c.b;
        EXPECT_EQ(a.partial_cmp(b), c.partial) << label;
        EXPECT_EQ(b.partial_cmp(a), 0 <=> c.partial) << label;
        EXPECT_EQ(a.total_cmp(b), c.total) << label;
        EXPECT_EQ(b.total_cmp(a), 0 <=> c.total) << label;
        EXPECT_EQ(a == b, c.partial == P::equivalent) << label;
        EXPECT_EQ(b == a, c.partial == P::equivalent) << label;
    }
}

TEST(DecOrder, NanEqualsNothingNotEvenItself) {
    const Dec nan = Dec::nan();
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(nan != nan);
}

struct HashWords {
    std::array<std::uint64_t, 4> coefficient;
    std::uint64_t meta;
    bool operator==(const HashWords&) const = default;
};

HashWords hash_words(const Dec& value) {
    const Dec normal = value.normalized();
    return {normal.coefficient_words(), normal.meta_word()};
}

TEST(DecNormalize, EqualNumbersGiveEqualWords) {
    const std::vector<std::vector<Dec>> groups = {
        {parsed("1"), parsed("1.0"), parsed("1.000"), parsed("10e-1"), parsed("0.1e1"), Dec::from_double(1.0),
         Dec::from_int64(1)},
        {parsed("0"), parsed("-0"), parsed("0.00"), parsed("0e5"), Dec::from_double(-0.0)},
        {parsed("100"), parsed("1e2"), parsed("100.00"), parsed("0.0001e6")},
        {parsed("-2.5"), parsed("-2.50"), parsed("-25e-1")},
        {parsed("2.5")},
        {parsed("1e32767"), parsed("10e32766")},
        // The lowest scale stops the stripping; both still meet there.
        {parsed("10e32767"), parsed("1e32768")},
        {parsed("100e32767"), parsed("10e32768")},
        {parsed(max_coefficient), parsed(max_coefficient + ".0")},
        {parsed("Inf"), parsed("+inf")},
        {parsed("-Inf")},
        {parsed("NaN"), parsed("-nan"), Dec::from_double(std::numeric_limits<double>::quiet_NaN())},
    };
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const HashWords first = hash_words(groups[g].front());
        for (const Dec& member : groups[g]) {
            EXPECT_EQ(hash_words(member), first) << member.to_string();
            if (!member.is_nan()) {
                EXPECT_EQ(member, groups[g].front()) << member.to_string();
                EXPECT_EQ(member.normalized(), member) << member.to_string();
            }
        }
        for (std::size_t other = g + 1; other < groups.size(); ++other) {
            EXPECT_FALSE(hash_words(groups[other].front()) == first)
                << groups[g].front().to_string() << " vs " << groups[other].front().to_string();
        }
    }
}

TEST(DecNormalize, StripsTrailingZeros) {
    const Dec normal = parsed("1.500").normalized();
    EXPECT_EQ(normal.coefficient(), 15u);
    EXPECT_EQ(normal.scale(), 1);
    const Dec zero = parsed("-0.000").normalized();
    EXPECT_EQ(zero.scale(), 0);
    EXPECT_FALSE(zero.is_negative());
}

TEST(DecNormalize, CoefficientWordsAreLittleEndian) {
    using Words = std::array<std::uint64_t, 4>;
    constexpr auto all_ones = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(parsed("18446744073709551616").coefficient_words(), (Words{0, 1, 0, 0}));
    EXPECT_EQ(parsed("18446744073709551615").coefficient_words(), (Words{all_ones, 0, 0, 0}));
    EXPECT_EQ(parsed(max_coefficient).coefficient_words(), (Words{all_ones, all_ones, all_ones, all_ones}));
}

TEST(DecRescale, RoundsHalfUpOrExtendsExactly) {
    struct Case {
        std::string text;
        int new_scale;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"2.5", 0, "3"},
        {"-2.5", 0, "-3"},
        {"2.4", 0, "2"},
        {"2.45", 1, "2.5"},
        {"-2.449", 2, "-2.45"},
        {"9.99", 1, "10.0"},
        {"0.4", 0, "0"},
        {"-0.4", 0, "-0"},
        {"1.5", 3, "1.500"},
        {"1.5", -5, "000000"},
        {"5e5", -6, "1000000"},
        {"123456789", -8, "100000000"},
        {"1e-32767", -32768, "0e+32768"},
        {max_coefficient, -1,
         "11579208923731619542357098500868790785326998466564056403945758400791312963994"
         "0"},
        {"1", 77, "1." + repeated(77, '0')},
        {"0", 32767, "0E-32767"},
        // Too many digits for the coefficient, or a scale beyond 16 bits.
        {"1", 78, "NaN"},
        {"2", 77, "NaN"},
        {"1", 32768, "NaN"},
        {"1", -32769, "NaN"},
        {"NaN", 0, "NaN"},
        {"-Inf", 0, "-Inf"},
    };
    for (const auto& c : cases) {
        const Dec result = parsed(c.text).rescale(c.new_scale);
        EXPECT_EQ(result.to_string(), c.expected) << c.text << " at " << c.new_scale;
        if (result.is_finite()) {
            EXPECT_EQ(result.scale(), c.new_scale) << c.text;
        }
    }
}

TEST(DecRescale, ToI64RoundsAndChecksRange) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::string text;
        std::optional<std::int64_t> expected;
    };
    const std::vector<Case> cases = {
        {"2.5", 3},
        {"-2.5", -3},
        {"2.4", 2},
        {"-0.4", 0},
        {"1e18", 1'000'000'000'000'000'000},
        {"1e-32767", 0},
        {"9223372036854775807", max},
        {"9223372036854775807.4", max},
        {"-9223372036854775808", min},
        {"-9223372036854775807.5", min},
        {"9223372036854775807.5", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"-9223372036854775808.5", std::nullopt},
        {"1e19", std::nullopt},
        {"1e32767", std::nullopt},
        {max_coefficient, std::nullopt},
        {"NaN", std::nullopt},
        {"Inf", std::nullopt},
        {"-Inf", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.text).to_i64(), c.expected) << c.text;
}

}  // namespace
}  // namespace kiv::val
