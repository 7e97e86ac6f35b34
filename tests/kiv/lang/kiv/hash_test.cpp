#include "kiv/lang/kiv/hash.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/lang/kiv/native_cases.hpp"

namespace {

using namespace kiv::lang::kiv::test;

constexpr std::string_view abc_sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::string_view empty_md5 = "d41d8cd98f00b204e9800998ecf8427e";
// RFC 4231 case 2.
constexpr std::string_view jefe_sha256 = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
const std::string jefe_data = "what do ya want for nothing?";

}  // namespace

TEST(HashNatives, TextBytesAndByteVecsDigestAlike) {
    expect_outcomes({
        {"::kiv::hash/sha256", {str("abc")}, text(abc_sha256)},
        {"::kiv::hash/sha256", {bytes_of("abc")}, text(abc_sha256)},
        {"::kiv::hash/sha256", {byte_vec({'a', 'b', 'c'})}, text(abc_sha256)},
        {"::kiv::hash/md5", {str("")}, text(empty_md5)},
        {"::kiv::hash/md5", {bytes_of({})}, text(empty_md5)},
        {"::kiv::hash/md5", {Val::vec({})}, text(empty_md5)},
        {"::kiv::hash/sha1", {str("abc")}, text("a9993e364706816aba3e25717850c26c9cd0d89d")},
        {"::kiv::hash/sha384",
         {str("abc")},
         text("cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7")},
        {"::kiv::hash/sha512",
         {str("abc")},
         text("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
              "454d4423643ce80e2a9ac94fa54ca49f")},
        {"::kiv::hash/blake3", {str("abc")}, text("6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85")},
        // Text is hashed as its UTF-8 bytes.
        {"::kiv::hash/md5", {str("\xc3\xa9")}, outcome(call_native("::kiv::hash/md5", {bytes_of({0xc3, 0xa9})}))},
    });
}

TEST(HashNatives, RejectOtherArguments) {
    expect_outcomes({
        {"::kiv::hash/md5", {Val::vec({int_(97)})}, error("::kiv::hash/md5: Vector elements must be bytes")},
        {"::kiv::hash/sha1", {Val::null()}, error("::kiv::hash/sha1: Argument must be a string or bytes")},
        {"::kiv::hash/blake3", {int_(1)}, error("::kiv::hash/blake3: Argument must be a string or bytes")},
        {"::kiv::hash/md5", {str("a"), str("b")}, error("::kiv::hash/md5 expects 1 argument, got 2")},
        {"::kiv::hash/sha512", {}, error("::kiv::hash/sha512 expects 1 argument, got 0")},
    });
}

TEST(HmacNatives, TagsMatchPublishedValues) {
    const std::vector<std::uint8_t> key_0b(20, 0x0b);
    const Val key = Val::bytes(key_0b);
    expect_outcomes({
        {"::kiv::hmac/hmac-sha256", {str("Jefe"), str(jefe_data)}, text(jefe_sha256)},
        {"::kiv::hmac/hmac-sha256", {byte_vec({'J', 'e', 'f', 'e'}), bytes_of(jefe_data)}, text(jefe_sha256)},
        {"::kiv::hmac/hmac-sha512",
         {key, str("Hi There")},
         text("87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4"
              "be9d914eeb61f1702e696c203a126854")},
        {"::kiv::hmac/hmac-sha1", {key, str("Hi There")}, text("b617318655057264e28bc0b6fb378c8ef146be00")},
        {"::kiv::hmac/hmac-sha256",
         {str(""), str("")},
         text("b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad")},
    });
}

TEST(HmacNatives, BytesTagEqualsHexTag) {
    const auto tag = call_native("::kiv::hmac/hmac-sha256-bytes", {str("Jefe"), str(jefe_data)});
    ASSERT_TRUE(tag.has_value());
    ASSERT_TRUE(tag->is_bytes());
    EXPECT_EQ(outcome(call_native("::kiv::hex/encode", {*tag})), text(jefe_sha256));
}

TEST(HmacNatives, ReportTheFirstBadArgument) {
    expect_outcomes({
        {"::kiv::hmac/hmac-sha512",
         {Val::null(), int_(1)},
         error("::kiv::hmac/hmac-sha512 key: Argument must be a string or bytes")},
        {"::kiv::hmac/hmac-sha256-bytes",
         {str("k"), Val::vec({int_(1)})},
         error("::kiv::hmac/hmac-sha256-bytes data: Vector elements must be bytes")},
        {"::kiv::hmac/hmac-sha256", {str("k")}, error("::kiv::hmac/hmac-sha256 expects 2 arguments, got 1")},
    });
}

TEST(HmacNatives, VerifyComparesTagsInEitherCase) {
    const std::string lower(jefe_sha256);
    std::string upper = lower;
    for (char& digit : upper) digit = static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
    const auto verify = [](std::string expected, std::string algorithm) {
        return NativeCase{"::kiv::hmac/hmac-verify", {str("Jefe"), str(jefe_data), str(expected), str(algorithm)}, ""};
    };
    std::vector<NativeCase> cases = {
        verify(lower, "sha256"),
        verify(upper, "SHA256"),
        verify(lower.substr(0, 62), "sha256"),  // truncated: a mismatch, not an error
        verify(lower, "sha512"),
        verify("", "sha1"),
    };
    const bool matches[] = {true, true, false, false, false};
    for (std::size_t i = 0; i < cases.size(); ++i) cases[i].expected = debug(Val::boolean(matches[i]));
    expect_outcomes(cases);
}

TEST(HmacNatives, VerifyChecksArgumentsInOrder) {
    const auto verify = [](Val key, Val data, Val expected, Val algorithm, std::string message) {
        return NativeCase{
            "::kiv::hmac/hmac-verify", {key, data, expected, algorithm}, error("::kiv::hmac/hmac-verify" + message)};
    };
    expect_outcomes({
        verify(int_(1), int_(1), int_(1), int_(1), " key: Argument must be a string or bytes"),
        verify(str("k"), int_(1), int_(1), int_(1), " data: Argument must be a string or bytes"),
        verify(str("k"), str("d"), int_(1), int_(1), ": expected must be a string"),
        verify(str("k"), str("d"), str("zz"), int_(1), ": algorithm must be a string"),
        // The algorithm is tested before the hex is decoded.
        verify(str("k"), str("d"), str("zzz"), str("Sha256"),
               ": unsupported algorithm 'Sha256'. Use 'sha256', 'sha512', or 'sha1'"),
        verify(str("k"), str("d"), str("abc"), str("sha1"), ": invalid hex in expected: Odd number of digits"),
        verify(str("k"), str("d"), str("zz"), str("sha1"),
               ": invalid hex in expected: Invalid character 'z' at position 0"),
        {"::kiv::hmac/hmac-verify",
         {str("k"), str("d"), str("00")},
         error("::kiv::hmac/hmac-verify expects 4 arguments, got 3")},
    });
}
