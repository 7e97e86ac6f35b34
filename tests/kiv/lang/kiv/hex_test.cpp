#include "kiv/lang/kiv/hex.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kiv/lang/kiv/native_cases.hpp"

namespace {

using namespace kiv::lang::kiv::test;

std::string decode_fault(std::string_view description) {
    return error("::kiv::hex/decode: Invalid hex: " + std::string(description));
}

}  // namespace

TEST(HexNatives, DecodeEitherCase) {
    expect_outcomes({
        {"::kiv::hex/decode", {str("0aFF")}, bytes_of({10, 255}).debug_string()},
        {"::kiv::hex/decode", {str("")}, bytes_of({}).debug_string()},
        {"::kiv::hex/decode", {str("abc")}, decode_fault("Odd number of digits")},
        {"::kiv::hex/decode", {str("zz")}, decode_fault("Invalid character 'z' at position 0")},
        {"::kiv::hex/decode", {str("a1g0")}, decode_fault("Invalid character 'g' at position 2")},
        {"::kiv::hex/decode", {str("0g")}, decode_fault("Invalid character 'g' at position 1")},
        {"::kiv::hex/decode", {bytes_of("00")}, error("::kiv::hex/decode: Argument must be a string")},
        {"::kiv::hex/decode", {str("a"), str("b")}, error("::kiv::hex/decode expects 1 argument, got 2")},
    });
}

// The offending byte is shown as the character of its code point; unseen
// ones are escaped.
TEST(HexNatives, DecodeQuotesTheOffendingByte) {
    expect_outcomes({
        {"::kiv::hex/decode", {str("0\n")}, decode_fault("Invalid character '\\n' at position 1")},
        {"::kiv::hex/decode",
         {str("\x01"
              "0")},
         decode_fault("Invalid character '\\u{1}' at position 0")},
        {"::kiv::hex/decode", {str("'0")}, decode_fault("Invalid character '\\'' at position 0")},
        {"::kiv::hex/decode", {str("\\0")}, decode_fault("Invalid character '\\\\' at position 0")},
        {"::kiv::hex/decode", {str(" 0")}, decode_fault("Invalid character ' ' at position 0")},
        // The first byte of "é" (0xC3) reads as U+00C3, and U+0080 as an escape.
        {"::kiv::hex/decode", {str("\xc3\xa9")}, decode_fault("Invalid character '\xc3\x83' at position 0")},
        {"::kiv::hex/decode", {str("\xc2\x80")}, decode_fault("Invalid character '\xc3\x82' at position 0")},
        {"::kiv::hex/decode", {str("0\x7f")}, decode_fault("Invalid character '\\u{7f}' at position 1")},
    });
}

TEST(HexNatives, EncodeInLowerCase) {
    expect_outcomes({
        {"::kiv::hex/encode", {str("Hi")}, text("4869")},
        {"::kiv::hex/encode", {byte_vec({0, 255})}, text("00ff")},
        {"::kiv::hex/encode", {bytes_of({0xAB, 0x01})}, text("ab01")},
        {"::kiv::hex/encode", {str("")}, text("")},
        {"::kiv::hex/encode", {Val::vec({int_(1)})}, error("::kiv::hex/encode: Vector elements must be bytes")},
        {"::kiv::hex/encode", {int_(1)}, error("::kiv::hex/encode: Argument must be a string or bytes")},
        {"::kiv::hex/encode", {}, error("::kiv::hex/encode expects 1 argument, got 0")},
    });
}

TEST(HexNatives, IsValidNeverDecodes) {
    expect_outcomes({
        {"::kiv::hex/is-valid", {str("")}, debug(Val::boolean(true))},
        {"::kiv::hex/is-valid", {str("0aFF")}, debug(Val::boolean(true))},
        {"::kiv::hex/is-valid", {str("abc")}, debug(Val::boolean(false))},
        {"::kiv::hex/is-valid", {str("0G")}, debug(Val::boolean(false))},
        {"::kiv::hex/is-valid", {byte_vec({0})}, error("::kiv::hex/is-valid: Argument must be a string")},
        {"::kiv::hex/is-valid", {}, error("::kiv::hex/is-valid expects 1 argument, got 0")},
    });
}
