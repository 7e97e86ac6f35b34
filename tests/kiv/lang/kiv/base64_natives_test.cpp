#include <gtest/gtest.h>

#include "kiv/lang/kiv/base64.hpp"
#include "kiv/lang/kiv/native_cases.hpp"

namespace {

using namespace kiv::lang::kiv::test;

}  // namespace

TEST(Base64Natives, EncodeInTwoAlphabets) {
    expect_outcomes({
        {"::kiv::base64/encode", {bytes_of("abc")}, text("YWJj")},
        {"::kiv::base64/encode", {bytes_of({97})}, text("YQ==")},
        {"::kiv::base64/encode", {byte_vec({251, 255})}, text("+/8=")},
        {"::kiv::base64/encode", {Val::vec({})}, text("")},
        {"::kiv::base64/encode-url", {str("a")}, text("YQ")},
        {"::kiv::base64/encode-url", {bytes_of({251, 255})}, text("-_8")},
        {"::kiv::base64/encode-url", {byte_vec({251, 255})}, text("-_8")},
        {"::kiv::base64/encode-url", {str("")}, text("")},
    });
}

TEST(Base64Natives, EncodersRejectOtherArguments) {
    expect_outcomes({
        {"::kiv::base64/encode", {str("abc")}, error("Argument must be bytes or a vector of bytes")},
        {"::kiv::base64/encode", {Val::vec({int_(1)})}, error("All vector elements must be bytes for base64 encoding")},
        {"::kiv::base64/encode-url", {int_(1)}, error("Argument must be string, bytes, or a vector of bytes")},
        {"::kiv::base64/encode-url",
         {Val::vec({Val::byte(1), str("x")})},
         error("All vector elements must be bytes for base64 encoding")},
        {"::kiv::base64/encode",
         {bytes_of("a"), bytes_of("b")},
         error("::kiv::base64/encode expects 1 argument, got 2")},
        {"::kiv::base64/encode-url", {}, error("::kiv::base64/encode-url expects 1 argument, got 0")},
    });
}

TEST(Base64Natives, DecodeStrictly) {
    expect_outcomes({
        {"::kiv::base64/decode", {str("YQ==")}, bytes_of({97}).debug_string()},
        {"::kiv::base64/decode", {str("")}, bytes_of({}).debug_string()},
        {"::kiv::base64/decode", {str("YQ")}, error("Base64 decode error: Invalid padding")},
        {"::kiv::base64/decode", {str("YQ=")}, error("Base64 decode error: Invalid padding")},
        {"::kiv::base64/decode", {str("YW Jj")}, error("Base64 decode error: Invalid symbol 32, offset 2.")},
        {"::kiv::base64/decode", {str("YR==")}, error("Base64 decode error: Invalid last symbol 82, offset 1.")},
        {"::kiv::base64/decode", {bytes_of("YQ==")}, error("Argument must be a string")},
        {"::kiv::base64/decode-url", {str("YQ")}, bytes_of({97}).debug_string()},
        {"::kiv::base64/decode-url", {str("-_8")}, bytes_of({251, 255}).debug_string()},
        {"::kiv::base64/decode-url", {str("YQ==")}, error("Base64 URL decode error: Invalid padding")},
        {"::kiv::base64/decode-url", {int_(1)}, error("Argument must be a string")},
        {"::kiv::base64/decode-url", {}, error("::kiv::base64/decode-url expects 1 argument, got 0")},
    });
}

TEST(Base64Natives, IsValidAcceptsOnlyStandardText) {
    expect_outcomes({
        {"::kiv::base64/is-valid", {str("")}, debug(Val::boolean(true))},
        {"::kiv::base64/is-valid", {str("YQ==")}, debug(Val::boolean(true))},
        {"::kiv::base64/is-valid", {str("YQ")}, debug(Val::boolean(false))},
        {"::kiv::base64/is-valid", {str("-_8")}, debug(Val::boolean(false))},
        {"::kiv::base64/is-valid", {int_(5)}, error("Argument must be a string")},
        {"::kiv::base64/is-valid", {str("a"), str("b")}, error("::kiv::base64/is-valid expects 1 argument, got 2")},
    });
}
