#include "kiv/lang/kiv/coll_range.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/val/dec.hpp"

namespace kiv::lang::kiv::coll_range {
namespace {

using ::kiv::val::Dec;
using ::kiv::val::Val;
using ::kiv::val::ValVec;

std::unexpected<std::string> too_long() {
    return failure("range would hold more than " + std::to_string(max_elements) + " elements");
}

// --- Int ranges ----------------------------------------------------------------
// Counted first, in unsigned arithmetic, so no step runs past the 64-bit range.

std::uint64_t int_range_length(std::int64_t start, std::int64_t end, std::int64_t step) {
    const auto bits = [](std::int64_t value) { return static_cast<std::uint64_t>(value); };
    if (step > 0 && start < end) return (bits(end) - bits(start) - 1) / bits(step) + 1;
    if (step < 0 && start > end) return (bits(start) - bits(end) - 1) / (0 - bits(step)) + 1;
    return 0;
}

KivlibResult int_range(std::int64_t start, std::int64_t end, std::int64_t step) {
    if (step == 0) return failure("range step cannot be zero");
    const std::uint64_t length = int_range_length(start, end, step);
    if (length > max_elements) return too_long();
    ValVec numbers;
    numbers.reserve(length);
    auto value = static_cast<std::uint64_t>(start);
    for (std::uint64_t i = 0; i < length; ++i, value += static_cast<std::uint64_t>(step))
        numbers.push_back(Val::integer(static_cast<std::int64_t>(value)));
    return Val::vec(std::move(numbers));
}

// --- floating-point ranges -------------------------------------------------------

// An Int as the nearest double; a Dec through its text (0 when the text does
// not read as a number).
std::optional<double> double_of(const Val& number) {
    if (number.is_int()) return static_cast<double>(number.as_int());
    if (!number.is_dec()) return std::nullopt;
    const std::string text = number.as_dec().to_string();
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return 0.0;
    return value;
}

// The shortest text that reads back as the same double, without exponent.
Val dec_of(double number) {
    number += 0.0;  // no negative zero
    char text[512];
    const auto [end, error] = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed);
    if (error != std::errc()) return Val::dec(Dec::zero());
    return Val::dec(Dec::parse(std::string_view(text, static_cast<std::size_t>(end - text))).value_or(Dec::zero()));
}

KivlibResult float_range(double start, double end, double step) {
    if (step == 0) return failure("range step cannot be zero");
    if ((end - start) / step > static_cast<double>(max_elements)) return too_long();
    ValVec numbers;
    // Each element afresh from its position, so errors do not add up. A NaN
    // bound or step ends the range at once; an endless one meets the limit.
    for (std::size_t i = 0;; ++i) {
        const double value = static_cast<double>(i) * step + start;
        if (step > 0 ? !(value < end) : !(value > end)) break;
        if (numbers.size() == max_elements) return too_long();
        numbers.push_back(dec_of(value));
    }
    return Val::vec(std::move(numbers));
}

KivlibResult range_to(const Val& end) {
    if (end.is_int()) return int_range(0, end.as_int(), 1);
    if (end.is_dec()) return float_range(0, *double_of(end), 1);
    return failure("range end must be a number");
}

KivlibResult range_between(const Val& start, const Val& end, const Val& step) {
    if (start.is_int() && end.is_int() && step.is_int()) return int_range(start.as_int(), end.as_int(), step.as_int());
    const auto from = double_of(start);
    if (!from) return failure("range start must be a number");
    const auto to = double_of(end);
    if (!to) return failure("range end must be a number");
    const auto by = double_of(step);
    if (!by) return failure("range step must be a number");
    return float_range(*from, *to, *by);
}

}  // namespace

KivlibResult range(KivlibArgs args) {
    switch (args.size()) {
        case 1: return range_to(args[0]);
        case 2: return range_between(args[0], args[1], Val::integer(1));
        case 3: return range_between(args[0], args[1], args[2]);
        default: return failure("::kiv::coll/range expects 1, 2, or 3 arguments, got " + std::to_string(args.size()));
    }
}

}  // namespace kiv::lang::kiv::coll_range
