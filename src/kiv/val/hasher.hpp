#pragma once
// Hashers that values feed themselves into.
//
// Val::hash feeds a fixed sequence of primitive writes; the hash function
// behind them is ours to choose. KeyedHasher is the fast seeded one used by
// maps; Hasher is the abstract form that boxed objects receive.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace kiv::val {

// Abstract hasher handed to boxed objects (Val::hash_dyn).
class Hasher {
public:
    virtual ~Hasher() = default;
    virtual void write_bytes(const void* data, std::size_t size) = 0;
    virtual void write_u8(std::uint8_t value) = 0;
    virtual void write_u64(std::uint64_t value) = 0;
    virtual void write_usize(std::size_t value) = 0;
    virtual void write_length_prefix(std::size_t value) = 0;

    // Text is its bytes followed by 0xFF, so "a","bc" and "ab","c" differ.
    void write_str(std::string_view text) {
        write_bytes(text.data(), text.size());
        write_u8(0xFF);
    }
};

// A keyed 64-bit multiply-fold hash. Seeds are random per map, so the
// results differ between maps and runs and nothing may depend on them.
class KeyedHasher {
public:
    KeyedHasher(std::uint64_t key0, std::uint64_t key1) noexcept : acc_(key0), key_(key1) {}

    void write_u64(std::uint64_t value) noexcept { acc_ = fold(acc_ ^ value, kMultiplier); }
    void write_usize(std::size_t value) noexcept { write_u64(value); }
    void write_length_prefix(std::size_t value) noexcept { write_u64(value); }
    void write_u8(std::uint8_t value) noexcept { write_u64(0x100u | value); }

    void write_bytes(const void* data, std::size_t size) noexcept {
        auto bytes = static_cast<const unsigned char*>(data);
        std::size_t i = 0;
        for (; i + 16 <= size; i += 16) {
            std::uint64_t a, b;
            std::memcpy(&a, bytes + i, 8);
            std::memcpy(&b, bytes + i + 8, 8);
            acc_ = fold(acc_ ^ a, b ^ key_ ^ kMultiplier);
        }
        if (i + 8 <= size) {
            std::uint64_t a;
            std::memcpy(&a, bytes + i, 8);
            write_u64(a);
            i += 8;
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, bytes + i, size - i);
        write_u64(tail ^ (static_cast<std::uint64_t>(size) << 56));
    }

    void write_str(std::string_view text) noexcept {
        write_bytes(text.data(), text.size());
        write_u8(0xFF);
    }

    std::uint64_t finish() const noexcept { return std::rotl(fold(acc_, key_ ^ kMultiplier), 23); }

private:
    static constexpr std::uint64_t kMultiplier = 0x5851f42d4c957f2dULL;

    __extension__ using Wide = unsigned __int128;

    static std::uint64_t fold(std::uint64_t a, std::uint64_t b) noexcept {
        const Wide product = static_cast<Wide>(a) * b;
        return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
    }

    std::uint64_t acc_;
    std::uint64_t key_;
};

// Adapts any concrete hasher to the abstract interface.
template <class H>
class HasherRef final : public Hasher {
public:
    explicit HasherRef(H& inner) : inner_(inner) {}
    void write_bytes(const void* data, std::size_t size) override { inner_.write_bytes(data, size); }
    void write_u8(std::uint8_t value) override { inner_.write_u8(value); }
    void write_u64(std::uint64_t value) override { inner_.write_u64(value); }
    void write_usize(std::size_t value) override { inner_.write_usize(value); }
    void write_length_prefix(std::size_t value) override { inner_.write_length_prefix(value); }

private:
    H& inner_;
};

// The seed of a new map: a per-thread random pair, the first number
// advanced by one for each map made on that thread.
std::pair<std::uint64_t, std::uint64_t> next_map_seed() noexcept;

}  // namespace kiv::val
