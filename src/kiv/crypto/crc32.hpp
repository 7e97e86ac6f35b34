#pragma once
// CRC-32 of the ISO-HDLC variant (as in zlib, gzip and PNG): reflected
// polynomial 0xEDB88320, initial value and final xor 0xFFFFFFFF.

#include <cstdint>
#include <span>

namespace kiv::crypto {

std::uint32_t crc32(std::span<const std::uint8_t> data);

}  // namespace kiv::crypto
