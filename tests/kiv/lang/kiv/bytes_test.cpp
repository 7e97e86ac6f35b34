#include "kiv/lang/kiv/bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "kiv/lang/kiv/native_cases.hpp"

namespace {

using namespace kiv::lang::kiv::test;


constexpr std::int64_t int_min = std::numeric_limits<std::int64_t>::min();

}  // namespace

TEST(BytesNatives, GetReadsOneByteOrNull) {
    const Val two = bytes_of({0x00, 0xFF});
    expect_outcomes({
        {"::kiv::bytes/get", {two, int_(1)}, i(255)},
        {"::kiv::bytes/get", {two, int_(2)}, debug(Val::null())},
        {"::kiv::bytes/get", {two, int_(std::numeric_limits<std::int64_t>::max())}, debug(Val::null())},
        {"::kiv::bytes/get", {two, int_(-1)}, error("::kiv::bytes/get: Index must be non-negative")},
        {"::kiv::bytes/get", {byte_vec({1}), int_(0)}, error("::kiv::bytes/get: First argument must be Bytes")},
        {"::kiv::bytes/get", {two, str("0")}, error("::kiv::bytes/get: Index must be an Int")},
        {"::kiv::bytes/get", {two}, error("::kiv::bytes/get expects 2 arguments, got 1")},
    });
}

TEST(BytesNatives, Crc32OfTextBytesAndNumbers) {
    ::kiv::val::ValVec digit_codes;
    for (const char digit : std::string_view("123456789")) digit_codes.push_back(int_(digit));
    const Val codes = Val::vec(digit_codes);
    expect_outcomes({
        {"::kiv::bytes/crc32", {str("123456789")}, i(3421780262)},
        {"::kiv::bytes/crc32", {bytes_of("123456789")}, i(3421780262)},
        {"::kiv::bytes/crc32", {codes}, i(3421780262)},
        {"::kiv::bytes/crc32", {byte_vec({'1', '2', '3', '4', '5', '6', '7', '8', '9'})}, i(3421780262)},
        {"::kiv::bytes/crc32", {str("")}, i(0)},
        {"::kiv::bytes/crc32",
         {Val::vec({int_(256)})},
         error("::kiv::bytes/crc32: Int 256 is out of byte range (0-255)")},
        {"::kiv::bytes/crc32",
         {Val::vec({Val::byte(1), int_(-1), int_(300)})},
         error("::kiv::bytes/crc32: Int -1 is out of byte range (0-255)")},
        {"::kiv::bytes/crc32", {Val::vec({str("1")})}, error("::kiv::bytes/crc32: Vec elements must be Int or Byte")},
        {"::kiv::bytes/crc32", {int_(1)}, error("::kiv::bytes/crc32: Argument must be Bytes, Str, or Vec")},
        {"::kiv::bytes/crc32", {}, error("::kiv::bytes/crc32 expects 1 argument, got 0")},
    });
}

// Every width from 1 to 8 bytes takes its top bit as the sign.
TEST(BytesNatives, ToIntReadsSignedIntegersOfAnyWidth) {
    expect_outcomes({
        {"::kiv::bytes/to-int", {bytes_of({0xFF})}, i(-1)},
        {"::kiv::bytes/to-int", {bytes_of({0xFF, 0xFF})}, i(-1)},
        {"::kiv::bytes/to-int", {bytes_of({0xFF, 0xFF, 0xFF})}, i(-1)},
        {"::kiv::bytes/to-int", {bytes_of({0x80, 0x00, 0x00})}, i(-8388608)},
        {"::kiv::bytes/to-int", {bytes_of({0x7F, 0xFF, 0xFF})}, i(8388607)},
        {"::kiv::bytes/to-int", {bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}, i(-1)},
        {"::kiv::bytes/to-int", {bytes_of({0x00, 0x00, 0x80}), str("le")}, i(-8388608)},
        {"::kiv::bytes/to-int", {bytes_of({0x80, 0, 0, 0, 0, 0, 0})}, i(-(std::int64_t{1} << 55))},
        {"::kiv::bytes/to-int", {bytes_of({0x80, 0, 0, 0, 0, 0, 0, 0})}, i(int_min)},
        {"::kiv::bytes/to-int", {bytes_of({0x01, 0x00})}, i(256)},
        {"::kiv::bytes/to-int", {bytes_of({0x01, 0x00}), str("big-endian")}, i(256)},
        {"::kiv::bytes/to-int", {bytes_of({0x01, 0x00}), str("le")}, i(1)},
        {"::kiv::bytes/to-int", {bytes_of({0x01, 0x00}), str("little")}, i(1)},
        {"::kiv::bytes/to-int", {bytes_of({})}, i(0)},
    });
}

TEST(BytesNatives, ToUintReadsUnsignedIntegers) {
    expect_outcomes({
        {"::kiv::bytes/to-uint", {bytes_of({0xFF})}, i(255)},
        {"::kiv::bytes/to-uint", {bytes_of({0xFF, 0xFF, 0xFF})}, i(16777215)},
        {"::kiv::bytes/to-uint", {bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}, i(1099511627775)},
        {"::kiv::bytes/to-uint", {bytes_of({0x01, 0x02, 0x03}), str("le")}, i(0x030201)},
        // Past the Int range the 64 bits are kept.
        {"::kiv::bytes/to-uint", {bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}, i(-1)},
        {"::kiv::bytes/to-uint", {bytes_of({})}, i(0)},
    });
}

TEST(BytesNatives, ToIntegerChecksArgumentsInOrder) {
    const Val nine = bytes_of({1, 2, 3, 4, 5, 6, 7, 8, 9});
    expect_outcomes({
        {"::kiv::bytes/to-int", {nine}, error("::kiv::bytes/to-int: Bytes length 9 exceeds maximum of 8")},
        {"::kiv::bytes/to-uint", {nine}, error("::kiv::bytes/to-uint: Bytes length 9 exceeds maximum of 8")},
        {"::kiv::bytes/to-int",
         {bytes_of({1}), str("BE")},
         error("::kiv::bytes/to-int: Invalid endian 'BE'. Use 'be' or 'le'")},
        // The byte order is tested before the length.
        {"::kiv::bytes/to-uint",
         {nine, str("xx")},
         error("::kiv::bytes/to-uint: Invalid endian 'xx'. Use 'be' or 'le'")},
        {"::kiv::bytes/to-int",
         {bytes_of({1}), int_(1)},
         error("::kiv::bytes/to-int: Endian must be a string ('be' or 'le')")},
        {"::kiv::bytes/to-int", {str("\x01")}, error("::kiv::bytes/to-int: First argument must be Bytes")},
        {"::kiv::bytes/to-int", {}, error("::kiv::bytes/to-int: Expected 1 or 2 arguments (bytes, [endian])")},
        {"::kiv::bytes/to-uint",
         {nine, str("be"), str("be")},
         error("::kiv::bytes/to-uint: Expected 1 or 2 arguments (bytes, [endian])")},
    });
}

TEST(BytesNatives, ToVecListsByteNumbers) {
    expect_outcomes({
        {"::kiv::bytes/to-vec", {bytes_of({0x00, 0xFF})}, Val::vec({int_(0), int_(255)}).debug_string()},
        {"::kiv::bytes/to-vec", {bytes_of({})}, Val::vec({}).debug_string()},
        {"::kiv::bytes/to-vec", {byte_vec({1})}, error("::kiv::bytes/to-vec: Argument must be Bytes")},
        {"::kiv::bytes/to-vec", {}, error("::kiv::bytes/to-vec expects 1 argument, got 0")},
    });
}

TEST(BytesNatives, FromIntWritesTheLowBytes) {
    expect_outcomes({
        {"::kiv::bytes/from-int", {int_(-1), int_(2)}, bytes_of({0xFF, 0xFF}).debug_string()},
        {"::kiv::bytes/from-int", {int_(258), int_(1)}, bytes_of({0x02}).debug_string()},
        {"::kiv::bytes/from-int", {int_(1), int_(2), str("le")}, bytes_of({0x01, 0x00}).debug_string()},
        {"::kiv::bytes/from-int",
         {int_(0x0102030405060708), int_(8), str("little-endian")},
         bytes_of({8, 7, 6, 5, 4, 3, 2, 1}).debug_string()},
        {"::kiv::bytes/from-int", {int_(int_min), int_(8)}, bytes_of({0x80, 0, 0, 0, 0, 0, 0, 0}).debug_string()},
        {"::kiv::bytes/from-int", {int_(1), int_(0)}, error("::kiv::bytes/from-int: Size must be 1-8")},
        // The size is tested before the byte order.
        {"::kiv::bytes/from-int", {int_(1), int_(9), str("xx")}, error("::kiv::bytes/from-int: Size must be 1-8")},
        {"::kiv::bytes/from-int",
         {int_(1), int_(2), str("xx")},
         error("::kiv::bytes/from-int: Invalid endian 'xx'. Use 'be' or 'le'")},
        {"::kiv::bytes/from-int",
         {int_(1), int_(2), Val::null()},
         error("::kiv::bytes/from-int: Endian must be a string ('be' or 'le')")},
        {"::kiv::bytes/from-int", {Val::byte(1), int_(1)}, error("::kiv::bytes/from-int: First argument must be Int")},
        {"::kiv::bytes/from-int", {int_(1), str("1")}, error("::kiv::bytes/from-int: Size must be an Int")},
        {"::kiv::bytes/from-int",
         {int_(1)},
         error("::kiv::bytes/from-int: Expected 2 or 3 arguments (int, size, [endian])")},
    });
}

// Whatever width is written, reading it back signed gives the value again.
TEST(BytesNatives, FromIntAndToIntRoundTrip) {
    for (std::int64_t size = 1; size <= 8; ++size) {
        // The smallest value of the width, computed without signed overflow.
        const auto value = static_cast<std::int64_t>(std::uint64_t{0} - (std::uint64_t{1} << (8 * size - 1)));
        for (const char* order : {"be", "le"}) {
            const auto written = call_native("::kiv::bytes/from-int", {int_(value), int_(size), str(order)});
            ASSERT_TRUE(written.has_value());
            EXPECT_EQ(outcome(call_native("::kiv::bytes/to-int", {*written, str(order)})), i(value))
                << size << " " << order;
        }
    }
}
