#pragma once
// 128-bit identifiers: random (version 4) and time-ordered (version 7) ones,
// their text form and their 16-byte binary form.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiv::uuid {

// Fills `out` from the cryptographic random source. Throws std::runtime_error
// when the source fails: without randomness no id can be made safely.
void fill_random(std::span<std::uint8_t> out);

class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil id, all bits zero.
    constexpr Uuid() noexcept = default;
    constexpr explicit Uuid(const Bytes& bytes) noexcept : bytes_(bytes) {}

    static constexpr Uuid nil() noexcept { return Uuid(); }

    // Exactly 16 bytes, in network (big-endian) order.
    static std::expected<Uuid, std::string> from_bytes(std::span<const std::uint8_t> bytes);

    // Accepts 32 hex digits, the 36-character hyphenated form, that form in
    // braces or after "urn:uuid:"; digits of either case. Errors read
    // "invalid UUID: " followed by the fault.
    static std::expected<Uuid, std::string> parse(std::string_view text);

    static Uuid v4();

    // A version-7 id for now. Ids from one process are strictly increasing
    // in byte order, across threads and within one millisecond.
    static Uuid v7();

    // A version-7 id for the given Unix time in milliseconds, random
    // otherwise; only the low 48 bits of the time are kept.
    static Uuid v7_at(std::uint64_t unix_ms);

    // The next id in byte order that keeps the version and variant bits:
    // the other 122 bits are counted up by one (wrapping at the very end).
    Uuid successor() const noexcept;

    constexpr bool is_nil() const noexcept { return *this == nil(); }
    constexpr const Bytes& bytes() const noexcept { return bytes_; }

    // The 4-bit version field, whatever the variant.
    constexpr int version() const noexcept { return bytes_[6] >> 4; }

    // The embedded Unix milliseconds of a version-7 id of the standard
    // variant; nothing for any other id.
    std::optional<std::uint64_t> timestamp_ms() const noexcept;

    // Lower-case, hyphenated, 36 characters.
    std::string to_string() const;

    friend constexpr bool operator==(const Uuid&, const Uuid&) noexcept = default;
    friend constexpr auto operator<=>(const Uuid&, const Uuid&) noexcept = default;

private:
    Bytes bytes_{};
};

}  // namespace kiv::uuid

template <>
struct std::hash<kiv::uuid::Uuid> {
    std::size_t operator()(const kiv::uuid::Uuid& id) const noexcept {
        const auto& bytes = id.bytes();
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
};
