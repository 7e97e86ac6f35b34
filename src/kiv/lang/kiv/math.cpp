#include "kiv/lang/kiv/math.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/decimal_arithmetic.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::math {
namespace {

using ::kiv::val::Dec;
using ::kiv::val::Kind;
using ::kiv::val::Val;
using decimal::Rounding;

bool is_number(const Val& value) { return value.is_int() || value.is_dec(); }

Dec decimal_of(const Val& number) { return number.is_int() ? Dec::from_int64(number.as_int()) : number.as_dec(); }

Val error_result(std::string message) { return Val::result_err(Val::from_string(std::move(message))); }

// Two's complement wrap-around, computed in unsigned arithmetic where
// overflow is defined.
std::uint64_t bits_of(std::int64_t value) { return static_cast<std::uint64_t>(value); }
Val wrapped(std::uint64_t bits) { return Val::integer(static_cast<std::int64_t>(bits)); }

Val int_add(std::int64_t a, std::int64_t b) { return wrapped(bits_of(a) + bits_of(b)); }
Val int_sub(std::int64_t a, std::int64_t b) { return wrapped(bits_of(a) - bits_of(b)); }
Val int_mul(std::int64_t a, std::int64_t b) { return wrapped(bits_of(a) * bits_of(b)); }

Val dec_add(const Dec& a, const Dec& b) { return Val::dec(decimal::add(a, b)); }
Val dec_sub(const Dec& a, const Dec& b) { return Val::dec(decimal::subtract(a, b)); }
Val dec_mul(const Dec& a, const Dec& b) { return Val::dec(decimal::multiply(a, b)); }

Val int_div(std::int64_t a, std::int64_t b) {
    if (b == 0) return error_result("Division by zero");
    // The smallest Int over -1 does not fit an Int; it becomes a Dec below.
    const bool fits = !(a == std::numeric_limits<std::int64_t>::min() && b == -1);
    if (fits && a % b == 0) return Val::integer(a / b);
    return Val::dec(decimal::divide(Dec::from_int64(a), Dec::from_int64(b)));
}

Val dec_div(const Dec& a, const Dec& b) {
    if (b.is_zero()) return error_result("Division by zero");
    return Val::dec(decimal::divide(a, b));
}

// Truncated: the remainder has the sign of the dividend.
Val int_mod(std::int64_t a, std::int64_t b) {
    if (b == 0) return error_result("Modulo by zero");
    if (b == -1) return Val::integer(0);  // % would overflow for the smallest Int
    return Val::integer(a % b);
}

// Floored: the remainder has the sign of the divisor.
Val dec_mod(const Dec& a, const Dec& b) {
    if (b.is_zero()) return error_result("Modulo by zero");
    const Dec quotient = decimal::to_integral(decimal::divide(a, b), Rounding::Floor);
    return Val::dec(decimal::subtract(a, decimal::multiply(b, quotient)));
}

std::optional<std::int64_t> exact_power(std::int64_t base, std::int64_t exponent) {
    std::int64_t result = 1;
    while (exponent > 0) {
        if ((exponent & 1) != 0 && __builtin_mul_overflow(result, base, &result)) return std::nullopt;
        exponent >>= 1;
        // A square past the range means a result past it too: the result
        // still takes that square at least once.
        if (exponent > 0 && __builtin_mul_overflow(base, base, &base)) return std::nullopt;
    }
    return result;
}

Val int_pow(std::int64_t base, std::int64_t exponent) {
    if (exponent < 0) return Val::dec(decimal::power(Dec::from_int64(base), Dec::from_int64(exponent)));
    if (const auto power = exact_power(base, exponent)) return Val::integer(*power);
    return error_result(std::to_string(base) + " to the power " + std::to_string(exponent) +
                        " does not fit in an Int");
}

Val dec_pow(const Dec& base, const Dec& exponent) { return Val::dec(decimal::power(base, exponent)); }

struct BinaryRule {
    std::string_view name;
    std::string_view shown_name;  // in the argument-count message
    std::string_view kind_error;
    Val (*on_ints)(std::int64_t, std::int64_t);
    Val (*on_decimals)(const Dec&, const Dec&);
};

constexpr BinaryRule binary_rules[] = {
    {"::kiv::math/add", "::kiv::math/add", "add requires numbers", int_add, dec_add},
    {"::kiv::math/sub", "::kiv::math/sub", "sub requires numbers", int_sub, dec_sub},
    {"::kiv::math/mul", "::kiv::math/mul", "mul requires numbers", int_mul, dec_mul},
    {"::kiv::math/div", "::kiv::math/div", "div requires numbers", int_div, dec_div},
    {"::kiv::math/pow", "::kiv::math/pow", "pow requires numbers", int_pow, dec_pow},
    {"::kiv::math/modulo", "::kiv::math/modulo", "mod requires numbers", int_mod, dec_mod},
};

KivlibFunction::Body binary_body(const BinaryRule& rule) {
    return KivlibFunction::Regular{[&rule](KivlibArgs args) -> KivlibResult {
        if (args.size() != 2) return std::unexpected(arity_message(rule.shown_name, 2, args.size()));
        const Val& a = args[0];
        const Val& b = args[1];
        if (!is_number(a) || !is_number(b)) return std::unexpected(std::string(rule.kind_error));
        if (a.is_int() && b.is_int()) return rule.on_ints(a.as_int(), b.as_int());
        return rule.on_decimals(decimal_of(a), decimal_of(b));
    }};
}

struct RoundingRule {
    std::string_view name;
    std::string_view verb;
    std::string_view kind_error;
    Rounding rounding;
};

constexpr RoundingRule rounding_rules[] = {
    {"::kiv::math/ceil", "ceil", "ceil requires a number", Rounding::Ceiling},
    {"::kiv::math/floor", "floor", "floor requires a number", Rounding::Floor},
    {"::kiv::math/round", "round", "round requires a number", Rounding::HalfUp},
};

KivlibFunction::Body rounding_body(const RoundingRule& rule) {
    return KivlibFunction::Regular{[&rule](KivlibArgs args) -> KivlibResult {
        if (args.size() != 1) return std::unexpected(arity_message(rule.name, 1, args.size()));
        const Val& number = args[0];
        if (!is_number(number)) return std::unexpected(std::string(rule.kind_error));
        if (number.is_int()) return number;
        const Dec& value = number.as_dec();
        if (const auto whole = decimal::to_integral(value, rule.rounding).to_i64()) return Val::integer(*whole);
        return error_result(std::string(rule.verb) + " of " + value.to_string() + " does not fit in an Int");
    }};
}

std::mt19937_64& thread_generator() {
    thread_local std::mt19937_64 generator = [] {
        std::random_device source;
        std::seed_seq seed{source(), source(), source(), source()};
        return std::mt19937_64(seed);
    }();
    return generator;
}

// Uniform over [0, 1): 53 random bits scaled by 2^-53.
double unit_draw() { return static_cast<double>(thread_generator()() >> 11) * 0x1.0p-53; }

std::expected<double, std::string> rand_limit(const Val& max) {
    double limit = 0;
    if (max.is_int()) {
        limit = static_cast<double>(max.as_int());
    } else if (max.is_dec()) {
        limit = decimal::to_double(max.as_dec());
    } else {
        return std::unexpected("rand expects a numeric max value");
    }
    if (!(limit > 0)) return std::unexpected("rand max must be positive");
    if (std::isinf(limit)) return std::unexpected("rand max must be finite");
    return limit;
}

KivlibResult rand_native(KivlibArgs args) {
    if (args.size() > 1) return std::unexpected(arity_message("::kiv::math/rand", 1, args.size()));
    if (args.empty()) return Val::dec(Dec::from_double(unit_draw()));
    const auto limit = rand_limit(args[0]);
    if (!limit) return std::unexpected(limit.error());
    double drawn = unit_draw() * *limit;
    // The product can round up to the limit itself, which the range excludes.
    if (drawn >= *limit) drawn = std::nextafter(*limit, 0.0);
    return Val::dec(Dec::from_double(drawn));
}

KivlibResult is_zero_native(KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message("::kiv::math/is-zero", 1, args.size()));
    const Val& value = args[0];
    const auto not_a_number = [](std::string_view kind) -> KivlibResult {
        return std::unexpected("is-zero requires a number, got " + std::string(kind));
    };
    switch (value.kind()) {
        case Kind::Int: return Val::boolean(value.as_int() == 0);
        case Kind::Dec: return Val::boolean(value.as_dec().is_zero());
        case Kind::Map:
        case Kind::Null: return Val::boolean(true);
        case Kind::Str: return not_a_number("string");
        case Kind::Bool: return not_a_number("boolean");
        case Kind::Vec: return not_a_number("vector");
        case Kind::Box: return not_a_number("boxed value");
        case Kind::Byte:
        case Kind::Bytes: break;
    }
    return not_a_number("unknown");
}

}  // namespace

std::vector<NativeImplementation> natives() {
    std::vector<NativeImplementation> implementations;
    for (const auto& rule : binary_rules) implementations.push_back({rule.name, binary_body(rule)});
    for (const auto& rule : rounding_rules) implementations.push_back({rule.name, rounding_body(rule)});
    implementations.push_back({"::kiv::math/rand", KivlibFunction::Regular{rand_native}});
    implementations.push_back({"::kiv::math/is-zero", KivlibFunction::Regular{is_zero_native}});
    return implementations;
}

}  // namespace kiv::lang::kiv::math
