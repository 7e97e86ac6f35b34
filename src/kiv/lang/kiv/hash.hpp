#pragma once
// The natives of ::kiv::hash (message digests as lower-case hex) and the
// byte-string argument rule they share with the HMAC, hex and random natives.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "kiv/lang/kiv/registry.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::hash {

// A Str gives its UTF-8 bytes, Bytes its bytes, a Vec of Byte values those
// bytes in order. Errors: "Vector elements must be bytes" (an element that is
// not a Byte, Ints included) and "Argument must be a string or bytes".
std::expected<std::vector<std::uint8_t>, std::string> value_to_bytes(const ::kiv::val::Val& value);

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::hash
