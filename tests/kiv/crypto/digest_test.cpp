#include "kiv/crypto/digest.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/crypto/crc32.hpp"

namespace {

using kiv::crypto::DigestAlgorithm;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string hex_of(const Bytes& bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

struct DigestCase {
    DigestAlgorithm algorithm;
    std::string input;
    std::string digest;
};

struct HmacCase {
    DigestAlgorithm algorithm;
    Bytes key;
    std::string data;
    std::string tag;
};

constexpr std::string_view two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

}  // namespace

TEST(Digest, MatchesPublishedExamples) {
    const std::vector<DigestCase> cases = {
        {DigestAlgorithm::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {DigestAlgorithm::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {DigestAlgorithm::Md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {DigestAlgorithm::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {DigestAlgorithm::Sha1, std::string(two_blocks), "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {DigestAlgorithm::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {DigestAlgorithm::Sha256, std::string(two_blocks),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {DigestAlgorithm::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {DigestAlgorithm::Sha384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {DigestAlgorithm::Sha512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
         "454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const auto& [algorithm, input, digest] : cases) {
        EXPECT_EQ(hex_of(kiv::crypto::digest(algorithm, bytes_of(input))), digest) << input;
    }
}

// RFC 4231 cases 1, 2 and 6 (a key longer than the block) and RFC 2202 for SHA-1.
TEST(Digest, HmacMatchesPublishedTags) {
    const Bytes key_0b(20, 0x0b);
    const Bytes key_aa(131, 0xaa);
    const std::string big_key_data = "Test Using Larger Than Block-Size Key - Hash Key First";
    const std::vector<HmacCase> cases = {
        {DigestAlgorithm::Sha256, key_0b, "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {DigestAlgorithm::Sha512, key_0b, "Hi There",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f"
         "170"
         "2e696c203a126854"},
        {DigestAlgorithm::Sha256, bytes_of("Jefe"), "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {DigestAlgorithm::Sha512, bytes_of("Jefe"), "what do ya want for nothing?",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6"
         "b4b"
         "636e070a38bce737"},
        {DigestAlgorithm::Sha256, key_aa, big_key_data,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {DigestAlgorithm::Sha512, key_aa, big_key_data,
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0"
         "aec"
         "8b915a985d786598"},
        {DigestAlgorithm::Sha1, key_0b, "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {DigestAlgorithm::Sha1, bytes_of("Jefe"), "what do ya want for nothing?",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {DigestAlgorithm::Sha256, {}, "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const auto& [algorithm, key, data, tag] : cases) {
        EXPECT_EQ(hex_of(kiv::crypto::hmac(algorithm, key, bytes_of(data))), tag) << data;
    }
}

// A key past the library's own limit is hashed first, as HMAC does anyway.
TEST(Digest, HmacOfHugeKeyEqualsHmacOfItsDigest) {
    const Bytes huge_key((1 << 20) + 1, 0x5a);
    const Bytes data = bytes_of("message");
    EXPECT_EQ(kiv::crypto::hmac(DigestAlgorithm::Sha256, huge_key, data),
              kiv::crypto::hmac(DigestAlgorithm::Sha256, kiv::crypto::digest(DigestAlgorithm::Sha256, huge_key), data));
}

TEST(Digest, ConstantTimeEqualNeedsSameLengthAndBytes) {
    EXPECT_TRUE(kiv::crypto::constant_time_equal(Bytes{}, Bytes{}));
    EXPECT_TRUE(kiv::crypto::constant_time_equal(Bytes{1, 2}, Bytes{1, 2}));
    EXPECT_FALSE(kiv::crypto::constant_time_equal(Bytes{1, 2}, Bytes{1, 3}));
    EXPECT_FALSE(kiv::crypto::constant_time_equal(Bytes{1, 2}, Bytes{1}));
}

TEST(Crc32, MatchesCheckValues) {
    EXPECT_EQ(kiv::crypto::crc32(bytes_of("123456789")), 0xCBF43926U);
    EXPECT_EQ(kiv::crypto::crc32(bytes_of("")), 0U);
    EXPECT_EQ(kiv::crypto::crc32(bytes_of("The quick brown fox jumps over the lazy dog")), 0x414FA339U);
}
