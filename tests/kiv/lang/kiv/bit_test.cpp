#include "kiv/lang/kiv/bit.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "kiv/lang/kiv/native_cases.hpp"

namespace {

using namespace kiv::lang::kiv::test;

std::string b(std::uint8_t value) { return Val::byte(value).debug_string(); }

constexpr std::int64_t int_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t two_to_32 = std::int64_t{1} << 32;

}  // namespace

TEST(BitNatives, ShiftsIntsWithinSixtyFourBits) {
    expect_outcomes({
        {"::kiv::bit/shift-left", {int_(1), int_(63)}, i(int_min)},
        {"::kiv::bit/shift-left", {int_(1), int_(64)}, i(0)},
        {"::kiv::bit/shift-left", {int_(1), int_(two_to_32 + 1)}, i(2)},  // only the low 32 bits count
        {"::kiv::bit/shift-left", {int_(-1), int_(1)}, i(-2)},
        {"::kiv::bit/shift-left", {int_(int_min), int_(1)}, i(0)},
        {"::kiv::bit/shift-right", {int_(-8), int_(1)}, i(-4)},
        {"::kiv::bit/shift-right", {int_(-1), int_(100)}, i(-1)},
        {"::kiv::bit/shift-right", {int_(8), int_(100)}, i(0)},
        {"::kiv::bit/shift-right", {int_(int_min), int_(63)}, i(-1)},
        {"::kiv::bit/shift-right", {int_(5), int_(two_to_32)}, i(5)},
    });
}

TEST(BitNatives, ShiftsBytesWithinEightBits) {
    expect_outcomes({
        {"::kiv::bit/shift-left", {Val::byte(129), int_(1)}, b(2)},
        {"::kiv::bit/shift-left", {Val::byte(1), int_(8)}, b(0)},
        {"::kiv::bit/shift-right", {Val::byte(128), int_(7)}, b(1)},
        {"::kiv::bit/shift-right", {Val::byte(255), int_(8)}, b(0)},
    });
}

TEST(BitNatives, ShiftsCheckTheAmountFirst) {
    expect_outcomes({
        {"::kiv::bit/shift-left",
         {int_(1), int_(-1)},
         error("::kiv::bit/shift-left: Shift amount must be non-negative")},
        {"::kiv::bit/shift-left", {str("a"), str("b")}, error("::kiv::bit/shift-left: Shift amount must be an Int")},
        {"::kiv::bit/shift-right",
         {int_(1), Val::byte(1)},
         error("::kiv::bit/shift-right: Shift amount must be an Int")},
        {"::kiv::bit/shift-right",
         {str("a"), int_(1)},
         error("::kiv::bit/shift-right: First argument must be Int or Byte")},
        {"::kiv::bit/shift-left", {int_(1)}, error("::kiv::bit/shift-left expects 2 arguments, got 1")},
    });
}

TEST(BitNatives, OperationsFollowTheFirstKind) {
    expect_outcomes({
        {"::kiv::bit/or", {int_(1), Val::byte(2)}, i(3)},
        {"::kiv::bit/or", {Val::byte(1), int_(2)}, b(3)},
        {"::kiv::bit/and", {int_(256), Val::byte(15)}, i(0)},
        {"::kiv::bit/and", {int_(-1), int_(int_min)}, i(int_min)},
        {"::kiv::bit/and", {int_(-1), Val::byte(255)}, i(255)},  // the Byte widens with zeros
        {"::kiv::bit/xor", {Val::byte(0xF0), Val::byte(0xFF)}, b(0x0F)},
        {"::kiv::bit/xor", {int_(-1), int_(1)}, i(-2)},
        {"::kiv::bit/or", {Val::byte(1), int_(255)}, b(255)},
        {"::kiv::bit/and", {Val::byte(15), int_(256)}, error("::kiv::bit/and: Int 256 is out of byte range (0-255)")},
        {"::kiv::bit/or", {Val::byte(15), int_(-1)}, error("::kiv::bit/or: Int -1 is out of byte range (0-255)")},
        {"::kiv::bit/xor", {dec("1"), int_(1)}, error("::kiv::bit/xor: Arguments must be Int or Byte")},
        {"::kiv::bit/xor", {int_(1), str("1")}, error("::kiv::bit/xor: Arguments must be Int or Byte")},
        {"::kiv::bit/and", {int_(1)}, error("::kiv::bit/and expects 2 arguments, got 1")},
    });
}

TEST(BitNatives, NotComplementsWithinTheKind) {
    expect_outcomes({
        {"::kiv::bit/not", {int_(0)}, i(-1)},
        {"::kiv::bit/not", {int_(int_min)}, i(std::numeric_limits<std::int64_t>::max())},
        {"::kiv::bit/not", {Val::byte(0)}, b(255)},
        {"::kiv::bit/not", {Val::byte(15)}, b(240)},
        {"::kiv::bit/not", {Val::boolean(true)}, error("::kiv::bit/not: Argument must be Int or Byte")},
        {"::kiv::bit/not", {}, error("::kiv::bit/not expects 1 argument, got 0")},
    });
}
