#include "kiv/lang/kiv/decimal_arithmetic.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::lang::kiv::decimal {
namespace {

using Wide = Dec::Wide;

// 10^80 is beyond the largest coefficient (2^256 - 1 is about 1.2 x 10^77):
// a value carrying this many more digits than another always gets rounded.
constexpr std::int64_t beyond_precision_places = 80;
// When this many places or more lie between the top digit of a sum's finer
// operand and the lowest digit of the other, the finer one is below every
// digit the rounded sum keeps and below the digit that decides its rounding:
// any such operand of the same sign gives the same sum, so a single unit
// stands in for it, a fixed number of places down, however far down it was.
constexpr std::int64_t negligible_distance = beyond_precision_places + 1;
// Holds every shift a sum or a quotient makes (below 160 places).
constexpr std::size_t cached_powers = 2 * beyond_precision_places + 2;

Wide power_of_ten(std::uint64_t exponent) {
    static const std::vector<Wide> table = [] {
        std::vector<Wide> powers(cached_powers);
        powers[0] = 1;
        for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10u;
        return powers;
    }();
    if (exponent < table.size()) return table[exponent];
    return boost::multiprecision::pow(Wide(10), static_cast<unsigned>(exponent));
}

// The number of decimal digits; 0 for zero.
std::uint64_t digit_count(const Wide& value) {
    if (value.is_zero()) return 0;
    // log10(2) > 0.30102, so this never overshoots.
    const std::uint64_t bits = boost::multiprecision::msb(value) + 1;
    std::uint64_t digits = (bits - 1) * 30102 / 100000 + 1;
    while (value >= power_of_ten(digits)) ++digits;
    return digits;
}

Wide round_half_up_dropping(const Wide& magnitude, std::uint64_t places) {
    if (places == 0) return magnitude;
    // Below 10^(places - 1) the value is under half of the last kept unit.
    if (places > digit_count(magnitude)) return 0;
    const Wide divisor = power_of_ten(places);
    Wide quotient;
    Wide remainder;
    boost::multiprecision::divide_qr(magnitude, divisor, quotient, remainder);
    if (remainder * 2 >= divisor) ++quotient;
    return quotient;
}

// magnitude x 10^(-scale), rounded into a Dec: NaN when too large for any
// scale, rounded at the smallest place when too small.
Dec make_dec(const Wide& magnitude, std::int64_t scale, bool negative) {
    if (magnitude.is_zero()) return *Dec::from_wide(magnitude, scale, negative);
    const auto fitted = Dec::fit_coefficient(magnitude, scale, ::kiv::val::RoundingMode::HalfUp);
    if (fitted.scale < Dec::min_scale) return Dec::nan();
    if (fitted.scale > Dec::max_scale) {
        // Rounded once, from the exact magnitude, so no digit is rounded twice.
        const Wide rounded = round_half_up_dropping(magnitude, static_cast<std::uint64_t>(scale - Dec::max_scale));
        return Dec::from_wide(rounded, Dec::max_scale, negative).value_or(Dec::nan());
    }
    return Dec::from_parts(fitted.coefficient, static_cast<std::int16_t>(fitted.scale), negative);
}

Wide signed_coefficient(const Wide& coefficient, bool negative) { return negative ? Wide(-coefficient) : coefficient; }

// A finite operand of a sum, with the sign it enters the sum with.
struct Term {
    Wide coefficient;
    std::int64_t scale;
    bool negative;
};

Dec finite_sum(const Term& a, const Term& b) {
    const Term& coarse = a.scale <= b.scale ? a : b;
    const Term& fine = a.scale <= b.scale ? b : a;
    // An exact zero is negative only when both operands are.
    const bool negative_zero = a.negative && b.negative;
    if (coarse.coefficient.is_zero()) {
        if (fine.coefficient.is_zero()) return make_dec(0, fine.scale, negative_zero);
        return make_dec(fine.coefficient, fine.scale, fine.negative);
    }
    // Places the coarser coefficient moves up to meet the finer one.
    std::int64_t gap = fine.scale - coarse.scale;
    Wide fine_coefficient = fine.coefficient;
    if (gap - static_cast<std::int64_t>(digit_count(fine_coefficient)) >= negligible_distance) {
        gap = negligible_distance + 1;
        if (!fine_coefficient.is_zero()) fine_coefficient = 1;
    }
    const Wide total = signed_coefficient(coarse.coefficient, coarse.negative) * power_of_ten(gap) +
                       signed_coefficient(fine_coefficient, fine.negative);
    if (total.is_zero()) return make_dec(0, fine.scale, negative_zero);
    return make_dec(boost::multiprecision::abs(total), coarse.scale + gap, total < 0);
}

Dec sum(const Dec& left, const Dec& right, bool negate_right) {
    if (left.is_nan() || right.is_nan()) return Dec::nan();
    const bool right_negative = right.is_negative() != negate_right;
    if (left.is_infinite() && right.is_infinite()) {
        return left.is_negative() == right_negative ? left : Dec::nan();
    }
    if (left.is_infinite()) return left;
    if (right.is_infinite()) return Dec::infinity(right_negative);
    return finite_sum({Wide(left.coefficient()), left.scale(), left.is_negative()},
                      {Wide(right.coefficient()), right.scale(), right_negative});
}

Dec strip_trailing_zeros(Wide quotient, std::int64_t scale, std::int64_t smallest_scale, bool negative) {
    Wide shorter;
    Wide digit;
    while (scale > smallest_scale) {
        boost::multiprecision::divide_qr(quotient, Wide(10), shorter, digit);
        if (!digit.is_zero()) break;
        quotient = shorter;
        --scale;
    }
    return make_dec(quotient, scale, negative);
}

Dec finite_quotient(const Dec& dividend, const Dec& divisor, bool negative) {
    const std::int64_t exact_scale = std::int64_t{dividend.scale()} - divisor.scale();
    if (dividend.is_zero()) return make_dec(0, exact_scale, negative);
    Wide numerator(dividend.coefficient());
    const Wide denominator(divisor.coefficient());
    // Enough places that an inexact quotient runs past the coefficient, so
    // the rounding of make_dec sees the digit that decides it (the rest of
    // the remainder cannot tip a half-up rounding).
    const auto places = std::max<std::int64_t>(
        0, static_cast<std::int64_t>(digit_count(denominator)) - static_cast<std::int64_t>(digit_count(numerator)) +
               beyond_precision_places);
    numerator *= power_of_ten(static_cast<std::uint64_t>(places));
    Wide quotient;
    Wide remainder;
    boost::multiprecision::divide_qr(numerator, denominator, quotient, remainder);
    if (remainder.is_zero()) return strip_trailing_zeros(quotient, exact_scale + places, exact_scale, negative);
    return make_dec(quotient, exact_scale + places, negative);
}

std::optional<std::int64_t> whole_exponent(const Dec& exponent) {
    if (!exponent.is_finite() || !(to_integral(exponent, Rounding::Floor) == exponent)) return std::nullopt;
    return exponent.to_i64();
}

Dec whole_power(const Dec& base, std::int64_t exponent) {
    // Unsigned negation keeps the magnitude of the smallest Int.
    std::uint64_t remaining = exponent < 0 ? 0 - static_cast<std::uint64_t>(exponent) : static_cast<std::uint64_t>(exponent);
    Dec result = Dec::from_int64(1);
    Dec square = base;
    while (remaining != 0 && !result.is_nan()) {
        if ((remaining & 1) != 0) result = multiply(result, square);
        remaining >>= 1;
        if (remaining != 0) square = multiply(square, square);
    }
    return exponent < 0 ? divide(Dec::from_int64(1), result) : result;
}

Dec floating_power(const Dec& base, const Dec& exponent) {
    const double result = std::pow(to_double(base), to_double(exponent));
    // From finite operands an infinity is an overflow or a division by zero.
    if (std::isinf(result) && base.is_finite() && exponent.is_finite()) return Dec::nan();
    return from_double_shortest(result);
}

}  // namespace

Dec add(const Dec& left, const Dec& right) { return sum(left, right, false); }

Dec subtract(const Dec& left, const Dec& right) { return sum(left, right, true); }

Dec multiply(const Dec& left, const Dec& right) {
    if (left.is_nan() || right.is_nan()) return Dec::nan();
    const bool negative = left.is_negative() != right.is_negative();
    if (left.is_infinite() || right.is_infinite()) {
        return left.is_zero() || right.is_zero() ? Dec::nan() : Dec::infinity(negative);
    }
    return make_dec(Wide(left.coefficient()) * Wide(right.coefficient()), std::int64_t{left.scale()} + right.scale(),
                    negative);
}

Dec divide(const Dec& dividend, const Dec& divisor) {
    if (dividend.is_nan() || divisor.is_nan()) return Dec::nan();
    const bool negative = dividend.is_negative() != divisor.is_negative();
    if (dividend.is_infinite()) return divisor.is_infinite() ? Dec::nan() : Dec::infinity(negative);
    if (divisor.is_infinite()) return make_dec(0, 0, negative);
    if (divisor.is_zero()) return Dec::nan();
    return finite_quotient(dividend, divisor, negative);
}

Dec power(const Dec& base, const Dec& exponent) {
    if (base.is_nan() || exponent.is_nan()) return Dec::nan();
    if (const auto whole = whole_exponent(exponent)) return whole_power(base, *whole);
    return floating_power(base, exponent);
}

Dec to_integral(const Dec& value, Rounding rounding) {
    if (!value.is_finite() || value.scale() <= 0) return value;
    const Wide coefficient(value.coefficient());
    const auto places = static_cast<std::uint64_t>(value.scale());
    Wide whole = 0;
    Wide fraction = coefficient;
    bool half_reached = false;  // the fraction is at least one half
    if (digit_count(coefficient) >= places) {
        const Wide unit = power_of_ten(places);
        boost::multiprecision::divide_qr(coefficient, unit, whole, fraction);
        half_reached = fraction * 2 >= unit;
    }
    const bool has_fraction = !fraction.is_zero();
    bool away_from_zero = false;
    switch (rounding) {
        case Rounding::Floor: away_from_zero = value.is_negative() && has_fraction; break;
        case Rounding::Ceiling: away_from_zero = !value.is_negative() && has_fraction; break;
        case Rounding::HalfUp: away_from_zero = half_reached; break;
    }
    if (away_from_zero) ++whole;
    return make_dec(whole, 0, value.is_negative());
}

double to_double(const Dec& value) {
    if (value.is_nan()) return std::numeric_limits<double>::quiet_NaN();
    const double sign = value.is_negative() ? -1.0 : 1.0;
    if (value.is_infinite()) return sign * std::numeric_limits<double>::infinity();
    const std::string text = value.to_string();
    double result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (error != std::errc::result_out_of_range) return result;
    // Out of range: beyond the largest double, or below the smallest.
    const auto leading_place =
        static_cast<std::int64_t>(digit_count(Wide(value.coefficient()))) - 1 - std::int64_t{value.scale()};
    return leading_place > 0 ? sign * std::numeric_limits<double>::infinity() : sign * 0.0;
}

Dec from_double_shortest(double value) {
    if (!std::isfinite(value)) return Dec::from_double(value);
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc()) return Dec::from_double(value);
    return Dec::parse(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())))
        .value_or(Dec::from_double(value));
}

}  // namespace kiv::lang::kiv::decimal
