#include "kiv/lang/kiv/bit.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/lang/kiv/arity.hpp"

namespace kiv::lang::kiv::bit {
namespace {

using ::kiv::val::Val;

// Shifts work on unsigned bits, so no shift is undefined whatever the value.
struct Shift {
    std::string_view name;
    std::int64_t (*of_int)(std::int64_t value, std::uint32_t count);
    std::uint8_t (*of_byte)(std::uint8_t value, std::uint32_t count);
};

constexpr Shift shifts[] = {
    {"::kiv::bit/shift-left",
     [](std::int64_t value, std::uint32_t count) -> std::int64_t {
         return count < 64 ? static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << count) : 0;
     },
     [](std::uint8_t value, std::uint32_t count) -> std::uint8_t {
         return count < 8 ? static_cast<std::uint8_t>(value << count) : 0;
     }},
    {"::kiv::bit/shift-right",
     [](std::int64_t value, std::uint32_t count) -> std::int64_t {
         // Arithmetic: the sign bit fills in, so a long shift leaves only the sign.
         return count < 64 ? value >> count : (value < 0 ? -1 : 0);
     },
     [](std::uint8_t value, std::uint32_t count) -> std::uint8_t {
         return count < 8 ? static_cast<std::uint8_t>(value >> count) : 0;
     }},
};

KivlibResult call_shift(const Shift& shift, KivlibArgs args) {
    if (args.size() != 2) return std::unexpected(arity_message(shift.name, 2, args.size()));
    const Val& value = args[0];
    const Val& amount = args[1];
    if (!amount.is_int()) return failure(shift.name, "Shift amount must be an Int");
    if (amount.as_int() < 0) return failure(shift.name, "Shift amount must be non-negative");
    // Only the amount's low 32 bits count.
    const auto count = static_cast<std::uint32_t>(static_cast<std::uint64_t>(amount.as_int()));
    if (value.is_int()) return Val::integer(shift.of_int(value.as_int(), count));
    if (value.is_byte()) return Val::byte(shift.of_byte(value.as_byte(), count));
    return failure(shift.name, "First argument must be Int or Byte");
}

struct Operation {
    std::string_view name;
    std::uint64_t (*apply)(std::uint64_t, std::uint64_t);
};

constexpr Operation operations[] = {
    {"::kiv::bit/or", [](std::uint64_t a, std::uint64_t b) { return a | b; }},
    {"::kiv::bit/and", [](std::uint64_t a, std::uint64_t b) { return a & b; }},
    {"::kiv::bit/xor", [](std::uint64_t a, std::uint64_t b) { return a ^ b; }},
};

// An operand's bits: an Int as its two's complement, a Byte widened with zeros.
std::uint64_t bits_of(const Val& operand) {
    return operand.is_int() ? static_cast<std::uint64_t>(operand.as_int()) : operand.as_byte();
}

bool is_int_or_byte(const Val& value) { return value.is_int() || value.is_byte(); }

KivlibResult call_operation(const Operation& operation, KivlibArgs args) {
    if (args.size() != 2) return std::unexpected(arity_message(operation.name, 2, args.size()));
    const Val& a = args[0];
    const Val& b = args[1];
    if (!is_int_or_byte(a) || !is_int_or_byte(b)) return failure(operation.name, "Arguments must be Int or Byte");
    const std::uint64_t result = operation.apply(bits_of(a), bits_of(b));
    if (a.is_int()) return Val::integer(static_cast<std::int64_t>(result));
    if (b.is_int() && (b.as_int() < 0 || b.as_int() > 255)) {
        return failure(operation.name, "Int " + std::to_string(b.as_int()) + " is out of byte range (0-255)");
    }
    return Val::byte(static_cast<std::uint8_t>(result));
}

KivlibResult call_not(KivlibArgs args) {
    constexpr std::string_view name = "::kiv::bit/not";
    if (args.size() != 1) return std::unexpected(arity_message(name, 1, args.size()));
    const Val& value = args[0];
    if (value.is_int()) return Val::integer(~value.as_int());
    if (value.is_byte()) return Val::byte(static_cast<std::uint8_t>(~value.as_byte()));
    return failure(name, "Argument must be Int or Byte");
}

}  // namespace

std::vector<NativeImplementation> natives() {
    std::vector<NativeImplementation> implementations;
    for (const auto& shift : shifts) {
        implementations.push_back(
            {shift.name, KivlibFunction::Regular{[&shift](KivlibArgs args) { return call_shift(shift, args); }}});
    }
    for (const auto& operation : operations) {
        implementations.push_back({operation.name, KivlibFunction::Regular{[&operation](KivlibArgs args) {
                                       return call_operation(operation, args);
                                   }}});
    }
    implementations.push_back({"::kiv::bit/not", KivlibFunction::Regular{&call_not}});
    return implementations;
}

}  // namespace kiv::lang::kiv::bit
