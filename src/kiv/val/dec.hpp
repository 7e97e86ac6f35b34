#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/multiprecision/cpp_int.hpp>

namespace kiv::val {

// How results that do not fit are rounded.
enum class RoundingMode : std::uint8_t {
    HalfUp,  // to nearest, ties away from zero
};

// A decimal number: sign × coefficient × 10^(−scale), or NaN, or ±Infinity.
// Immutable value type; the scale is kept as written, so 1.50 stays 1.50.
class Dec {
public:
    using Coefficient = boost::multiprecision::uint256_t;
    using Wide = boost::multiprecision::cpp_int;

    static constexpr int min_scale = INT16_MIN;
    static constexpr int max_scale = INT16_MAX;

    // Zero (positive, scale 0).
    Dec() = default;

    static Dec zero() { return Dec(); }
    static Dec nan();
    static Dec infinity(bool negative);
    static Dec from_int64(std::int64_t value);
    static Dec from_parts(const Coefficient& coefficient, std::int16_t scale, bool negative,
                          RoundingMode mode = RoundingMode::HalfUp);

    // Exact reading of decimal text; coefficients wider than 256 bits are rounded.
    // nullopt for malformed text or a scale outside 16 bits (zero clamps instead).
    static std::optional<Dec> parse(std::string_view text);

    // The exact binary value of `value`, rounded only when it needs more than 256 bits.
    static Dec from_double(double value);

    // A non-negative magnitude of any width rounded to fit the coefficient, the scale
    // lowered by the digits dropped. The scale is 64-bit so callers can judge overflow themselves.
    struct Fitted {
        Coefficient coefficient;
        std::int64_t scale;
    };
    static Fitted fit_coefficient(const Wide& magnitude, std::int64_t scale, RoundingMode mode);

    // fit_coefficient, then the 16-bit scale check: nullopt when a non-zero value's scale
    // does not fit; a zero clamps its scale into range.
    static std::optional<Dec> from_wide(const Wide& magnitude, std::int64_t scale, bool negative,
                                        RoundingMode mode = RoundingMode::HalfUp);

    bool is_nan() const { return special_ == Special::NaN; }
    bool is_infinite() const { return special_ == Special::Infinity; }
    bool is_finite() const { return special_ == Special::None; }
    bool is_negative() const { return negative_; }
    bool is_zero() const { return is_finite() && coefficient_.is_zero(); }
    const Coefficient& coefficient() const { return coefficient_; }
    std::int16_t scale() const { return scale_; }
    RoundingMode rounding_mode() const { return rounding_mode_; }

    // Display text; a negative zero keeps its sign ("-0").
    std::string to_string() const;
    std::string debug_string() const;

    // Numeric equality whatever the scales; NaN equals nothing.
    bool operator==(const Dec& other) const;
    // Numeric order; NaN is unordered.
    std::partial_ordering partial_cmp(const Dec& other) const;
    // Sorting order: -Inf < finite values < +Inf < NaN; all NaNs equal.
    std::strong_ordering total_cmp(const Dec& other) const;

    // Trailing zeros stripped, zero unsigned with scale 0: equal numbers become identical.
    Dec normalized() const;
    // Little-endian 64-bit limbs of the coefficient.
    std::array<std::uint64_t, 4> coefficient_words() const;
    // Scale (low 16 bits), sign (bit 16), NaN (bit 17), Infinity (bit 18).
    // The rounding mode is left out: it plays no part in equality.
    std::uint64_t meta_word() const;

    // Same value at `new_scale`: rounded by the rounding mode when digits are dropped, exact
    // when digits are added. NaN when the coefficient or the scale would overflow.
    // NaN and Infinity are returned unchanged.
    Dec rescale(int new_scale) const;
    // Rounded to an integer; nullopt for NaN, Infinity or a magnitude beyond int64.
    std::optional<std::int64_t> to_i64() const;

private:
    enum class Special : std::uint8_t { None, NaN, Infinity };

    Coefficient coefficient_{};
    std::int16_t scale_ = 0;
    bool negative_ = false;
    Special special_ = Special::None;
    RoundingMode rounding_mode_ = RoundingMode::HalfUp;
};

}  // namespace kiv::val
