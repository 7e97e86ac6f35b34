#include "kiv/lang/kiv/hex.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace kiv::lang::kiv::hex {
namespace {

constexpr std::string_view digits = "0123456789abcdef";

std::optional<std::uint8_t> digit_value(char digit) {
    if (digit >= '0' && digit <= '9') return static_cast<std::uint8_t>(digit - '0');
    if (digit >= 'a' && digit <= 'f') return static_cast<std::uint8_t>(digit - 'a' + 10);
    if (digit >= 'A' && digit <= 'F') return static_cast<std::uint8_t>(digit - 'A' + 10);
    return std::nullopt;
}

std::string utf8_of(std::uint8_t code_point) {
    if (code_point < 0x80) return std::string(1, static_cast<char>(code_point));
    return {static_cast<char>(0xC0 | (code_point >> 6)), static_cast<char>(0x80 | (code_point & 0x3F))};
}

std::string escaped_code_point(std::uint8_t code_point) {
    std::string text = "\\u{";
    if (code_point >= 0x10) text += digits[code_point >> 4];
    text += digits[code_point & 0x0F];
    return text + "}";
}

// The byte read as the character of the same code point, quoted; controls,
// the no-break space and the soft hyphen would be invisible, so they are
// written as escapes.
std::string quoted_character(std::uint8_t code_point) {
    switch (code_point) {
        case '\0': return "'\\0'";
        case '\t': return "'\\t'";
        case '\n': return "'\\n'";
        case '\r': return "'\\r'";
        case '\'': return "'\\''";
        case '\\': return "'\\\\'";
        default: break;
    }
    const bool invisible = code_point < 0x20 || (code_point >= 0x7F && code_point <= 0xA0) || code_point == 0xAD;
    return "'" + (invisible ? escaped_code_point(code_point) : utf8_of(code_point)) + "'";
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text) {
    if (text.size() % 2 != 0) return std::unexpected<std::string>("Odd number of digits");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t at = 0; at < text.size(); at += 2) {
        const auto high = digit_value(text[at]);
        const auto low = digit_value(text[at + 1]);
        if (!high || !low) {
            const std::size_t bad = high ? at + 1 : at;
            return std::unexpected("Invalid character " + quoted_character(static_cast<std::uint8_t>(text[bad])) +
                                   " at position " + std::to_string(bad));
        }
        bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    return bytes;
}

bool is_valid(std::string_view text) {
    return text.size() % 2 == 0 && std::ranges::all_of(text, [](char digit) { return digit_value(digit).has_value(); });
}

}  // namespace kiv::lang::kiv::hex
