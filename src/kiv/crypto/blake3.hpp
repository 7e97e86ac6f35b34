#pragma once
// BLAKE3 in its plain hashing mode with the default 32-byte output. No
// packaged library provides it, so it is kept here: a portable, single-
// threaded form of the published algorithm.

#include <array>
#include <cstdint>
#include <span>

namespace kiv::crypto {

using Blake3Digest = std::array<std::uint8_t, 32>;

Blake3Digest blake3(std::span<const std::uint8_t> input);

}  // namespace kiv::crypto
