#include "kiv/val/dec.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace kiv::val {

namespace {

using Coefficient = Dec::Coefficient;
using Wide = Dec::Wide;
// Holds a coefficient times a power of ten up to 10^77 without overflow.
using Double256 = boost::multiprecision::uint512_t;

// 10^77 is the largest power of ten a coefficient holds.
constexpr unsigned max_power_of_ten = 77;

// More digits than a coefficient holds, so digits beyond them never decide a
// half-up rounding (only the first dropped digit does).
constexpr std::size_t kept_digit_limit = max_power_of_ten + 3;

// Exponents saturate here: far beyond any 16-bit scale, far from int64 overflow.
constexpr std::int64_t exponent_limit = 1'000'000'000;

constexpr std::uint64_t coefficient_bits = 256;

// log10(2) bounded from both sides, to bound decimal digit counts by bit counts.
constexpr std::uint64_t log10_2_lower = 30102;
constexpr std::uint64_t log10_2_upper = 30103;
constexpr std::uint64_t log10_2_denominator = 100000;

const std::array<Coefficient, max_power_of_ten + 1>& powers_of_ten() {
    static const auto table = [] {
        std::array<Coefficient, max_power_of_ten + 1> powers;
        powers[0] = 1;
        for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10u;
        return powers;
    }();
    return table;
}

const Wide& max_coefficient() {
    static const Wide max = (Wide(1) << coefficient_bits) - 1;
    return max;
}

Wide wide_power_of_ten(std::uint64_t power) {
    if (power <= max_power_of_ten) return Wide(powers_of_ten()[power]);
    return boost::multiprecision::pow(Wide(10), static_cast<unsigned>(power));
}

// At least the number of decimal digits of a non-zero value.
std::uint64_t digit_count_bound(const Wide& value) {
    const std::uint64_t bits = boost::multiprecision::msb(value) + 1;
    return bits * log10_2_upper / log10_2_denominator + 1;
}

bool rounds_away_from_zero(const Wide& remainder, const Wide& divisor, RoundingMode mode) {
    switch (mode) {
        case RoundingMode::HalfUp: return remainder * 2 >= divisor;
    }
    return false;
}

// value / 10^power, rounded by `mode`. The shared rounding step of every operation.
Wide round_divide_by_power_of_ten(const Wide& value, std::uint64_t power, RoundingMode mode) {
    if (power == 0 || value.is_zero()) return value;
    // value < 10^(power-1): the quotient is zero and the remainder under half.
    if (power > digit_count_bound(value)) return 0;
    const Wide divisor = wide_power_of_ten(power);
    Wide quotient;
    Wide remainder;
    boost::multiprecision::divide_qr(value, divisor, quotient, remainder);
    if (rounds_away_from_zero(remainder, divisor, mode)) ++quotient;
    return quotient;
}

std::strong_ordering compare_numbers(const auto& a, const auto& b) {
    if (a < b) return std::strong_ordering::less;
    if (b < a) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

// Orders a × 10^(−a_scale) against b × 10^(−b_scale); both coefficients non-zero.
std::strong_ordering compare_magnitudes(const Coefficient& a, int a_scale, const Coefficient& b, int b_scale) {
    if (a_scale == b_scale) return compare_numbers(a, b);
    if (a_scale > b_scale) return 0 <=> compare_magnitudes(b, b_scale, a, a_scale);
    const auto shift = static_cast<unsigned>(b_scale - a_scale);
    if (shift > max_power_of_ten) return std::strong_ordering::greater;  // a × 10^shift > 2^256
    return compare_numbers(Double256(a) * Double256(powers_of_ten()[shift]), Double256(b));
}

int sign_of(const Dec& value) {
    if (value.is_zero()) return 0;
    return value.is_negative() ? -1 : 1;
}

std::strong_ordering compare_finite(const Dec& a, const Dec& b) {
    const int a_sign = sign_of(a);
    const int b_sign = sign_of(b);
    if (a_sign != b_sign || a_sign == 0) return a_sign <=> b_sign;
    const auto magnitudes = compare_magnitudes(a.coefficient(), a.scale(), b.coefficient(), b.scale());
    return a_sign > 0 ? magnitudes : 0 <=> magnitudes;
}

// -1 for -Inf, 1 for +Inf, 0 for a finite value.
int infinity_rank(const Dec& value) {
    if (!value.is_infinite()) return 0;
    return value.is_negative() ? -1 : 1;
}

// -Inf, finite values, +Inf, NaN.
int total_rank(const Dec& value) { return value.is_nan() ? 2 : infinity_rank(value); }

bool equals_ignoring_case(std::string_view text, std::string_view lower_name) {
    return std::ranges::equal(text, lower_name, [](char c, char name_char) {
        return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == name_char;
    });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The significant digits read so far, capped at kept_digit_limit, and the scale
// that puts them in place.
struct DigitAccumulator {
    Wide kept;
    std::size_t kept_count = 0;
    std::int64_t scale = 0;

    void push(char digit, bool in_fraction) {
        if (in_fraction) ++scale;
        if (kept_count == 0 && digit == '0') return;
        if (kept_count == kept_digit_limit) {
            --scale;  // the dropped digit still counts as a place
            return;
        }
        kept = kept * 10u + static_cast<unsigned>(digit - '0');
        ++kept_count;
    }
};

// Consumes a run of digits; returns how many there were.
std::size_t take_digits(std::string_view& text, DigitAccumulator& digits, bool in_fraction) {
    std::size_t count = 0;
    while (count < text.size() && is_digit(text[count])) digits.push(text[count++], in_fraction);
    text.remove_prefix(count);
    return count;
}

// Optional sign and at least one digit, saturating at exponent_limit.
std::optional<std::int64_t> take_exponent(std::string_view& text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !is_digit(text.front())) return std::nullopt;
    std::int64_t magnitude = 0;
    while (!text.empty() && is_digit(text.front())) {
        magnitude = std::min(magnitude * 10 + (text.front() - '0'), exponent_limit);
        text.remove_prefix(1);
    }
    return negative ? -magnitude : magnitude;
}

std::string signed_decimal(std::int64_t value) {
    return (value < 0 ? "-" : "+") + std::to_string(value < 0 ? -value : value);
}

// The display layout of an unsigned coefficient's digits at a scale.
std::string finite_text(std::string digits, int scale) {
    constexpr int max_plain_trailing_zeros = 15;
    constexpr int max_plain_leading_zeros = 5;
    const auto count = static_cast<int>(digits.size());
    if (scale <= 0 && -scale <= max_plain_trailing_zeros) return digits.append(-scale, '0');
    if (scale < 0) return digits + "e" + signed_decimal(-scale);
    if (scale < count) return digits.insert(count - scale, 1, '.');
    const int leading_zeros = scale - count;
    if (leading_zeros <= max_plain_leading_zeros) return "0." + std::string(leading_zeros, '0') + digits;
    std::string text(1, digits.front());
    if (count > 1) text.append(".").append(digits, 1);
    return text + "E" + signed_decimal(count - 1 - scale);
}

}  // namespace

Dec Dec::nan() {
    Dec result;
    result.special_ = Special::NaN;
    return result;
}

Dec Dec::infinity(bool negative) {
    Dec result;
    result.special_ = Special::Infinity;
    result.negative_ = negative;
    return result;
}

Dec Dec::from_int64(std::int64_t value) {
    // Unsigned negation keeps INT64_MIN's magnitude.
    const auto bits = static_cast<std::uint64_t>(value);
    return from_parts(value < 0 ? 0 - bits : bits, 0, value < 0);
}

Dec Dec::from_parts(const Coefficient& coefficient, std::int16_t scale, bool negative, RoundingMode mode) {
    Dec result;
    result.coefficient_ = coefficient;
    result.scale_ = scale;
    result.negative_ = negative;
    result.rounding_mode_ = mode;
    return result;
}

Dec::Fitted Dec::fit_coefficient(const Wide& magnitude, std::int64_t scale, RoundingMode mode) {
    const Wide& max = max_coefficient();
    if (magnitude <= max) return {Coefficient(magnitude), scale};
    // Start from a lower bound of the digits to drop; one rounding from the exact
    // magnitude per attempt, so a carry that overflows just drops one digit more.
    const std::uint64_t excess_bits = boost::multiprecision::msb(magnitude) + 1 - coefficient_bits;
    for (std::uint64_t dropped = excess_bits * log10_2_lower / log10_2_denominator;; ++dropped) {
        Wide rounded = round_divide_by_power_of_ten(magnitude, dropped, mode);
        if (rounded <= max) return {Coefficient(rounded), scale - static_cast<std::int64_t>(dropped)};
    }
}

std::optional<Dec> Dec::from_wide(const Wide& magnitude, std::int64_t scale, bool negative, RoundingMode mode) {
    if (magnitude.is_zero()) {
        const auto clamped = static_cast<std::int16_t>(std::clamp<std::int64_t>(scale, min_scale, max_scale));
        return from_parts(0, clamped, negative, mode);
    }
    const Fitted fitted = fit_coefficient(magnitude, scale, mode);
    if (fitted.scale < min_scale || fitted.scale > max_scale) return std::nullopt;
    return from_parts(fitted.coefficient, static_cast<std::int16_t>(fitted.scale), negative, mode);
}

std::optional<Dec> Dec::parse(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (equals_ignoring_case(text, "nan")) return nan();
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) return infinity(negative);

    DigitAccumulator digits;
    std::size_t digit_count = take_digits(text, digits, false);
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
        digit_count += take_digits(text, digits, true);
    }
    if (digit_count == 0) return std::nullopt;
    std::int64_t exponent = 0;
    if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
        text.remove_prefix(1);
        const auto read = take_exponent(text);
        if (!read) return std::nullopt;
        exponent = *read;
    }
    if (!text.empty()) return std::nullopt;
    return from_wide(digits.kept, digits.scale - exponent, negative);
}

Dec Dec::from_double(double value) {
    if (std::isnan(value)) return nan();
    const bool negative = std::signbit(value);
    if (std::isinf(value)) return infinity(negative);
    if (value == 0) return from_parts(0, 0, negative);

    // value = mantissa × 2^exponent exactly, with an odd mantissa unless the exponent is positive.
    constexpr int mantissa_bits = std::numeric_limits<double>::digits;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, mantissa_bits));
    exponent -= mantissa_bits;
    const int trailing_zero_bits = std::min(std::countr_zero(mantissa), std::max(-exponent, 0));
    mantissa >>= trailing_zero_bits;
    exponent += trailing_zero_bits;

    if (exponent >= 0) return from_wide(Wide(mantissa) << exponent, 0, negative).value_or(nan());
    // m × 2^-k = m × 5^k × 10^-k
    const Wide magnitude = Wide(mantissa) * boost::multiprecision::pow(Wide(5), static_cast<unsigned>(-exponent));
    return from_wide(magnitude, -exponent, negative).value_or(nan());
}

std::string Dec::to_string() const {
    if (is_nan()) return "NaN";
    const std::string sign = negative_ ? "-" : "";
    if (is_infinite()) return sign + "Inf";
    return sign + finite_text(coefficient_.str(), scale_);
}

std::string Dec::debug_string() const { return to_string(); }

bool Dec::operator==(const Dec& other) const { return partial_cmp(other) == std::partial_ordering::equivalent; }

std::partial_ordering Dec::partial_cmp(const Dec& other) const {
    if (is_nan() || other.is_nan()) return std::partial_ordering::unordered;
    if (is_infinite() || other.is_infinite()) return infinity_rank(*this) <=> infinity_rank(other);
    return compare_finite(*this, other);
}

std::strong_ordering Dec::total_cmp(const Dec& other) const {
    const int rank = total_rank(*this);
    const int other_rank = total_rank(other);
    if (rank != other_rank || rank != 0) return rank <=> other_rank;
    return compare_finite(*this, other);
}

Dec Dec::normalized() const {
    if (!is_finite()) return *this;
    if (is_zero()) return from_parts(0, 0, false, rounding_mode_);
    Dec result = *this;
    Coefficient quotient;
    Coefficient remainder;
    while (result.scale_ > min_scale) {
        boost::multiprecision::divide_qr(result.coefficient_, Coefficient(10), quotient, remainder);
        if (!remainder.is_zero()) break;
        result.coefficient_ = quotient;
        --result.scale_;
    }
    return result;
}

std::array<std::uint64_t, 4> Dec::coefficient_words() const {
    std::array<std::uint64_t, 4> words{};
    const Coefficient limb_mask = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = ((coefficient_ >> (64 * i)) & limb_mask).convert_to<std::uint64_t>();
    }
    return words;
}

std::uint64_t Dec::meta_word() const {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(scale_)) |
           static_cast<std::uint64_t>(negative_) << 16 | static_cast<std::uint64_t>(is_nan()) << 17 |
           static_cast<std::uint64_t>(is_infinite()) << 18;
}

Dec Dec::rescale(int new_scale) const {
    if (!is_finite()) return *this;
    if (new_scale < min_scale || new_scale > max_scale) return nan();
    Dec result = *this;
    result.scale_ = static_cast<std::int16_t>(new_scale);
    if (new_scale < scale_) {
        const auto dropped = static_cast<std::uint64_t>(scale_ - new_scale);
        result.coefficient_ = Coefficient(round_divide_by_power_of_ten(Wide(coefficient_), dropped, rounding_mode_));
        return result;
    }
    const auto added = static_cast<unsigned>(new_scale - scale_);
    if (coefficient_.is_zero()) return result;
    if (added > max_power_of_ten) return nan();
    const Double256 widened = Double256(coefficient_) * Double256(powers_of_ten()[added]);
    if (widened > Double256(std::numeric_limits<Coefficient>::max())) return nan();
    result.coefficient_ = Coefficient(widened);
    return result;
}

std::optional<std::int64_t> Dec::to_i64() const {
    if (!is_finite()) return std::nullopt;
    const Dec whole = rescale(0);
    if (whole.is_nan()) return std::nullopt;
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative_ ? 1 : 0);
    if (whole.coefficient_ > limit) return std::nullopt;
    const auto magnitude = whole.coefficient_.convert_to<std::uint64_t>();
    // Wraps to INT64_MIN for a magnitude of 2^63, as intended.
    return static_cast<std::int64_t>(negative_ ? 0 - magnitude : magnitude);
}

}  // namespace kiv::val
