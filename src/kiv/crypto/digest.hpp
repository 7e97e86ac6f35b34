#pragma once
// Message digests and HMAC tags of the SHA family and MD5, from OpenSSL.

#include <cstdint>
#include <span>
#include <vector>

namespace kiv::crypto {

enum class DigestAlgorithm : std::uint8_t { Md5, Sha1, Sha256, Sha384, Sha512 };

std::vector<std::uint8_t> digest(DigestAlgorithm algorithm, std::span<const std::uint8_t> data);

// HMAC (RFC 2104) of `data` under `key`; any key length, the empty key included.
std::vector<std::uint8_t> hmac(DigestAlgorithm algorithm, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> data);

// Compares every byte pair whatever the differences, so the time taken does
// not reveal where the first one lies. Different lengths are unequal at once.
bool constant_time_equal(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right);

}  // namespace kiv::crypto
