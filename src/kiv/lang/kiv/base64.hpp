#pragma once

// Strict Base64 (RFC 4648) in two codecs: the standard alphabet with "="
// padding, and the URL-safe alphabet without padding. Decoders accept only
// the canonical encoding, so every byte sequence has exactly one valid text.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::base64 {

// Standard alphabet, padded with "=" to a multiple of 4 characters.
std::string encode_standard(std::span<const std::uint8_t> bytes);

// URL-safe alphabet ("-" and "_" for 62 and 63), never padded.
std::string encode_url(std::span<const std::uint8_t> bytes);

// On invalid input the error is "Base64 decode error: " and the reason.
std::expected<std::vector<std::uint8_t>, std::string> decode_standard(std::string_view text);

// On invalid input the error is "Base64 URL decode error: " and the reason.
std::expected<std::vector<std::uint8_t>, std::string> decode_url(std::string_view text);

// The natives of ::kiv::base64 over the two codecs.
std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::base64
