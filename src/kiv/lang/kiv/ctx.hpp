#pragma once

// The natives of ::kiv::ctx: the running VM's context variables and secrets.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kiv/lang/kiv/registry.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::ctx {

// SipHash-1-3 with both keys zero, fed with any number of byte writes as
// one stream; the value hash feeds it through the Hasher interface.
class SipHasher13 {
public:
    void write_bytes(const void* data, std::size_t size) noexcept;
    void write_u8(std::uint8_t value) noexcept { write_bytes(&value, 1); }
    // Little-endian on every platform, so fingerprints agree everywhere.
    void write_u64(std::uint64_t value) noexcept;
    void write_usize(std::size_t value) noexcept { write_u64(value); }
    void write_length_prefix(std::size_t value) noexcept { write_usize(value); }
    void write_str(std::string_view text) noexcept {
        write_bytes(text.data(), text.size());
        write_u8(0xFF);
    }
    std::uint64_t finish() const noexcept;

private:
    void compress(std::uint64_t block) noexcept;

    std::uint64_t v0_ = 0x736f6d6570736575ULL;
    std::uint64_t v1_ = 0x646f72616e646f6dULL;
    std::uint64_t v2_ = 0x6c7967656e657261ULL;
    std::uint64_t v3_ = 0x7465646279746573ULL;
    std::uint64_t tail_ = 0;  // pending bytes, little-endian
    std::size_t tail_size_ = 0;
    std::size_t length_ = 0;
};

// The fingerprint of a secret value: equal values give equal fingerprints,
// in every process. The run recording must compute the same function.
std::uint64_t secret_fingerprint(const ::kiv::val::Val& value);

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::ctx
