#include "kiv/crypto/digest.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstddef>
#include <stdexcept>

namespace kiv::crypto {
namespace {

const EVP_MD* message_digest(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::Md5: return EVP_md5();
        case DigestAlgorithm::Sha1: return EVP_sha1();
        case DigestAlgorithm::Sha256: return EVP_sha256();
        case DigestAlgorithm::Sha384: return EVP_sha384();
        case DigestAlgorithm::Sha512: return EVP_sha512();
    }
    return EVP_sha256();
}

// The library fails only when out of memory or misbuilt; no caller can
// recover a digest from that.
void require(bool done, const char* what) {
    if (!done) throw std::runtime_error(what);
}

// A null pointer would make HMAC reuse a previous key; an empty input gets a
// valid address instead.
const std::uint8_t* non_null(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t nothing = 0;
    return bytes.empty() ? &nothing : bytes.data();
}

constexpr std::size_t max_key_length = 1 << 20;

}  // namespace

std::vector<std::uint8_t> digest(DigestAlgorithm algorithm, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    require(EVP_Digest(non_null(data), data.size(), out.data(), &length, message_digest(algorithm), nullptr) == 1,
            "digest failed");
    out.resize(length);
    return out;
}

std::vector<std::uint8_t> hmac(DigestAlgorithm algorithm, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    // HMAC itself replaces a key longer than the block by its digest; doing
    // so first keeps a huge key's length within the library's int.
    std::vector<std::uint8_t> hashed_key;
    if (key.size() > max_key_length) {
        hashed_key = digest(algorithm, key);
        key = hashed_key;
    }
    require(HMAC(message_digest(algorithm), non_null(key), static_cast<int>(key.size()), non_null(data), data.size(),
                 out.data(), &length) != nullptr,
            "HMAC failed");
    out.resize(length);
    return out;
}

bool constant_time_equal(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right) {
    if (left.size() != right.size()) return false;
    return left.empty() || CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
}

}  // namespace kiv::crypto
