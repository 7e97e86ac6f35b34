#include "kiv/uuid/uuid.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/rand.h>

namespace kiv::uuid {
namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";
constexpr std::array<std::size_t, 5> kGroupLengths{8, 4, 4, 4, 12};
constexpr std::size_t kPlainLength = 32;
constexpr std::uint64_t kTimestampMask = (std::uint64_t{1} << 48) - 1;

// Bits that are not version (byte 6, high nibble) or variant (byte 8, top two).
constexpr Uuid::Bytes kFreeBits{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF,
                                0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

std::string random_failure_text() {
    std::string text = "the cryptographic random source failed; no UUID can be made";
    if (const unsigned long code = ERR_get_error(); code != 0) {
        std::array<char, 256> detail{};
        ERR_error_string_n(code, detail.data(), detail.size());
        text += " (";
        text += detail.data();
        text += ')';
    }
    return text;
}

Uuid::Bytes random_bytes() {
    Uuid::Bytes bytes{};
    fill_random(bytes);
    return bytes;
}

Uuid with_version(Uuid::Bytes bytes, std::uint8_t version) {
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | (version << 4));
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

bool has_standard_variant(const Uuid::Bytes& bytes) { return (bytes[8] & 0xC0) == 0x80; }

std::uint64_t unix_ms_now() {
    const auto since_epoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    return static_cast<std::uint64_t>(std::max<std::int64_t>(since_epoch.count(), 0)) & kTimestampMask;
}

// ---- text ----

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
               return p == ((t >= 'A' && t <= 'Z') ? static_cast<char>(t - 'A' + 'a') : t);
           });
}

// The part of the text that holds the digits; `offset` keeps error positions
// relative to the whole text.
struct Body {
    std::string_view digits;
    std::size_t offset = 0;
    bool wrapped = false;  // braces and the URN allow only the hyphenated form
};

Body unwrap(std::string_view text) {
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
        return {text.substr(1, text.size() - 2), 1, true};
    if (starts_with_ignoring_case(text, kUrnPrefix)) return {text.substr(kUrnPrefix.size()), kUrnPrefix.size(), true};
    return {text, 0, false};
}

std::string describe_character(char c) {
    if (c >= 0x20 && c <= 0x7E) return std::string{'\'', c, '\''};
    constexpr std::string_view kHex = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    return std::string{'0', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
}

std::optional<std::string> find_invalid_character(const Body& body) {
    for (std::size_t i = 0; i < body.digits.size(); ++i) {
        const char c = body.digits[i];
        if (c != '-' && hex_value(c) < 0)
            return "invalid character " + describe_character(c) + " at position " + std::to_string(body.offset + i + 1);
    }
    return std::nullopt;
}

std::optional<std::string> find_group_fault(std::string_view digits) {
    const auto groups = static_cast<std::size_t>(std::ranges::count(digits, '-')) + 1;
    if (groups != kGroupLengths.size()) return "wrong number of groups: " + std::to_string(groups) + " (expected 5)";
    for (std::size_t group = 0; group < kGroupLengths.size(); ++group) {
        const std::size_t length = std::min(digits.find('-'), digits.size());
        if (length != kGroupLengths[group])
            return "wrong group length: group " + std::to_string(group + 1) + " has " + std::to_string(length) +
                   " digits (expected " + std::to_string(kGroupLengths[group]) + ")";
        digits.remove_prefix(std::min(length + 1, digits.size()));
    }
    return std::nullopt;
}

// Checks in a fixed order so that one text always gets the same reason:
// characters first, then the shape.
std::optional<std::string> find_fault(const Body& body) {
    if (auto fault = find_invalid_character(body)) return fault;
    if (body.wrapped || body.digits.find('-') != std::string_view::npos) return find_group_fault(body.digits);
    if (body.digits.size() != kPlainLength)
        return "wrong length: " + std::to_string(body.digits.size()) +
               " characters (expected 32 hex digits, or 36 with hyphens)";
    return std::nullopt;
}

// `digits` has passed find_fault: exactly 32 hex digits, maybe with hyphens.
Uuid::Bytes decode(std::string_view digits) {
    Uuid::Bytes bytes{};
    std::size_t nibble = 0;
    for (const char c : digits) {
        if (c == '-') continue;
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | hex_value(c) << (nibble % 2 == 0 ? 4 : 0));
        ++nibble;
    }
    return bytes;
}

std::unexpected<std::string> invalid(std::string reason) { return std::unexpected("invalid UUID: " + reason); }

}  // namespace

void fill_random(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        const std::size_t chunk = std::min<std::size_t>(out.size(), std::numeric_limits<int>::max());
        if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) throw std::runtime_error(random_failure_text());
        out = out.subspan(chunk);
    }
}

std::expected<Uuid, std::string> Uuid::from_bytes(std::span<const std::uint8_t> bytes) {
    Bytes copy{};
    if (bytes.size() != copy.size())
        return invalid("wrong length: " + std::to_string(bytes.size()) + " bytes (expected 16)");
    std::ranges::copy(bytes, copy.begin());
    return Uuid(copy);
}

std::expected<Uuid, std::string> Uuid::parse(std::string_view text) {
    const Body body = unwrap(text);
    if (auto fault = find_fault(body)) return invalid(std::move(*fault));
    return Uuid(decode(body.digits));
}

Uuid Uuid::v4() { return with_version(random_bytes(), 4); }

Uuid Uuid::v7_at(std::uint64_t unix_ms) {
    Bytes bytes = random_bytes();
    for (std::size_t i = 0; i < 6; ++i) bytes[i] = static_cast<std::uint8_t>(unix_ms >> (40 - 8 * i));
    return with_version(bytes, 7);
}

Uuid Uuid::v7() {
    static std::mutex mutex;
    static Uuid last;
    const std::uint64_t now = unix_ms_now();
    // A fresh id once the clock has passed the last id's millisecond; otherwise
    // (same millisecond, or the clock went back) the last id counted up by one.
    // Randomness is thus drawn at most once per millisecond.
    std::scoped_lock lock(mutex);
    last = (last.is_nil() || now > last.timestamp_ms().value_or(0)) ? v7_at(now) : last.successor();
    return last;
}

Uuid Uuid::successor() const noexcept {
    Bytes bytes = bytes_;
    for (std::size_t i = bytes.size(); i-- > 0;) {
        const auto free = kFreeBits[i];
        const auto fixed = static_cast<std::uint8_t>(bytes[i] & ~free);
        const auto count = static_cast<std::uint8_t>(bytes[i] & free);
        if (count != free) {
            bytes[i] = static_cast<std::uint8_t>(fixed | (count + 1));
            break;
        }
        bytes[i] = fixed;  // carry into the byte above
    }
    return Uuid(bytes);
}

std::optional<std::uint64_t> Uuid::timestamp_ms() const noexcept {
    if (version() != 7 || !has_standard_variant(bytes_)) return std::nullopt;
    std::uint64_t ms = 0;
    for (std::size_t i = 0; i < 6; ++i) ms = ms << 8 | bytes_[i];
    return ms;
}

std::string Uuid::to_string() const {
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[bytes_[i] >> 4];
        text += kHex[bytes_[i] & 0x0F];
    }
    return text;
}

}  // namespace kiv::uuid
