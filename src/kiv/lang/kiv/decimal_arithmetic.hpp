#pragma once

// Arithmetic on Dec values in the language's one decimal context: results
// that need more digits than the 256-bit coefficient holds are rounded half
// up (ties away from zero); division by zero, invalid operations (Inf - Inf,
// 0 x Inf, ...) and overflow give NaN instead of stopping the program. A
// result too small for the smallest scale is rounded to that scale.

#include <cstdint>
#include <optional>

#include "kiv/val/dec.hpp"

namespace kiv::lang::kiv::decimal {

using ::kiv::val::Dec;

Dec add(const Dec& left, const Dec& right);
Dec subtract(const Dec& left, const Dec& right);
Dec multiply(const Dec& left, const Dec& right);
// Exact quotients keep the smallest scale that holds them (6 / 3 is 2,
// 1.00 / 4 is 0.25); others carry the coefficient's full precision.
Dec divide(const Dec& dividend, const Dec& divisor);
// Whole exponents that fit 64 bits multiply by repeated squaring (a negative
// one divides 1 by the power); other exponents go through binary floating
// point and keep its 17 significant digits at most.
Dec power(const Dec& base, const Dec& exponent);

enum class Rounding : std::uint8_t {
    Floor,    // toward minus infinity
    Ceiling,  // toward plus infinity
    HalfUp,   // to the nearest, ties away from zero
};

// The whole number `value` rounds to, at scale 0 (a value written with a
// negative scale, 1E+3 say, keeps it). NaN and the infinities are returned
// unchanged.
Dec to_integral(const Dec& value, Rounding rounding);

// The nearest double; NaN and the infinities carry over.
double to_double(const Dec& value);

// The shortest decimal text that reads back as `value` (17 significant
// digits at most), so 0.1 stays 0.1.
Dec from_double_shortest(double value);

}  // namespace kiv::lang::kiv::decimal
