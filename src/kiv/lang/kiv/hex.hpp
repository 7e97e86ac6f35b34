#pragma once
// Hexadecimal text of bytes (two digits per byte, high digit first, written
// in lower case, read in either case) and the natives of ::kiv::hex.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::kiv::hex {

std::string encode(std::span<const std::uint8_t> bytes);

// The error describes the fault: "Odd number of digits", or "Invalid
// character 'z' at position 0" for the first byte that is not a digit.
std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text);

bool is_valid(std::string_view text);

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::hex
