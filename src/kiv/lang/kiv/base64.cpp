#include "kiv/lang/kiv/base64.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace kiv::lang::kiv::base64 {
namespace {

constexpr std::uint8_t not_a_symbol = 0xFF;
constexpr char padding_symbol = '=';

using SymbolValues = std::array<std::uint8_t, 256>;

struct Codec {
  std::string_view alphabet;  // the 64 symbols in value order
  SymbolValues values;        // byte -> value, not_a_symbol outside the alphabet
  bool padded;
};

constexpr SymbolValues values_of(std::string_view alphabet) {
  SymbolValues values{};
  values.fill(not_a_symbol);
  for (std::size_t value = 0; value < alphabet.size(); ++value) {
    values[static_cast<unsigned char>(alphabet[value])] = static_cast<std::uint8_t>(value);
  }
  return values;
}

constexpr std::string_view standard_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr Codec standard_codec{standard_alphabet, values_of(standard_alphabet), true};
constexpr Codec url_codec{url_alphabet, values_of(url_alphabet), false};

using Decoded = std::expected<std::vector<std::uint8_t>, std::string>;

std::uint8_t value_of(char symbol, const Codec& codec) {
  return codec.values[static_cast<unsigned char>(symbol)];
}

std::string encode(std::span<const std::uint8_t> bytes, const Codec& codec) {
  const std::size_t whole_groups = bytes.size() / 3;
  const std::size_t rest = bytes.size() % 3;
  const std::size_t tail_length = rest == 0 ? 0 : codec.padded ? 4 : rest + 1;
  // Prefilled with "=" so the padding needs no separate pass.
  std::string text(whole_groups * 4 + tail_length, padding_symbol);
  const std::uint8_t* in = bytes.data();
  char* out = text.data();
  const auto symbol = [&codec](std::uint32_t group, int shift) {
    return codec.alphabet[(group >> shift) & 0x3F];
  };
  for (std::size_t group_index = 0; group_index < whole_groups; ++group_index, in += 3, out += 4) {
    const std::uint32_t group = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    out[0] = symbol(group, 18);
    out[1] = symbol(group, 12);
    out[2] = symbol(group, 6);
    out[3] = symbol(group, 0);
  }
  if (rest != 0) {
    const std::uint32_t group = std::uint32_t{in[0]} << 16 | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
    out[0] = symbol(group, 18);
    out[1] = symbol(group, 12);
    if (rest == 2) out[2] = symbol(group, 6);
  }
  return text;
}

std::unexpected<std::string> invalid_symbol(std::string_view text, std::size_t offset) {
  return std::unexpected("Invalid symbol " + std::to_string(static_cast<unsigned char>(text[offset])) +
                         ", offset " + std::to_string(offset) + ".");
}

std::unexpected<std::string> invalid_last_symbol(std::string_view text, std::size_t offset) {
  return std::unexpected("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[offset])) +
                         ", offset " + std::to_string(offset) + ".");
}

std::optional<std::size_t> first_outside_alphabet(std::string_view symbols, const Codec& codec) {
  for (std::size_t offset = 0; offset < symbols.size(); ++offset) {
    if (value_of(symbols[offset], codec) == not_a_symbol) return offset;
  }
  return std::nullopt;
}

// Decodes complete 4-symbol groups into `out`; returns the offset of the first
// character outside the alphabet instead when there is one.
std::optional<std::size_t> decode_whole_groups(std::string_view symbols, const Codec& codec,
                                               std::uint8_t* out) {
  for (std::size_t at = 0; at < symbols.size(); at += 4, out += 3) {
    const std::uint32_t a = value_of(symbols[at], codec);
    const std::uint32_t b = value_of(symbols[at + 1], codec);
    const std::uint32_t c = value_of(symbols[at + 2], codec);
    const std::uint32_t d = value_of(symbols[at + 3], codec);
    // Valid values are below 64, so one test covers all four symbols.
    if (((a | b | c | d) & 0x80) != 0) return at + *first_outside_alphabet(symbols.substr(at, 4), codec);
    const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
    out[0] = static_cast<std::uint8_t>(group >> 16);
    out[1] = static_cast<std::uint8_t>(group >> 8);
    out[2] = static_cast<std::uint8_t>(group);
  }
  return std::nullopt;
}

// The trailing "=" run may only fill positions 2 and 3 of the last group; one
// standing anywhere else is reported as a stray symbol. URL-safe text takes none.
std::optional<std::unexpected<std::string>> misplaced_padding(std::string_view text, std::size_t data_length,
                                                              const Codec& codec) {
  if (data_length == text.size()) return std::nullopt;
  if (!codec.padded) return std::unexpected<std::string>("Invalid padding");
  const std::size_t position_in_group = data_length % 4;
  const std::size_t first_misplaced = position_in_group < 2 ? data_length : data_length - position_in_group + 4;
  if (first_misplaced < text.size()) return invalid_symbol(text, first_misplaced);
  return std::nullopt;
}

// Decodes the final 2 or 3 symbols into `out` (1 or 2 bytes); the bits they
// carry beyond those bytes must be zero or the text would not be canonical.
std::optional<std::unexpected<std::string>> decode_tail(std::string_view text, std::size_t tail_offset,
                                                        const Codec& codec, std::uint8_t* out) {
  const std::string_view tail = text.substr(tail_offset);
  std::uint32_t group = 0;
  for (std::size_t index = 0; index < tail.size(); ++index) {
    group |= std::uint32_t{value_of(tail[index], codec)} << (18 - 6 * index);
  }
  // n symbols yield n - 1 bytes, taken from the top of the 24-bit group.
  const std::uint32_t unused_bits_mask = (std::uint32_t{1} << (32 - 8 * tail.size())) - 1;
  if ((group & unused_bits_mask) != 0) return invalid_last_symbol(text, tail_offset + tail.size() - 1);
  for (std::size_t index = 0; index + 1 < tail.size(); ++index) {
    out[index] = static_cast<std::uint8_t>(group >> (16 - 8 * index));
  }
  return std::nullopt;
}

// The text splits into the data part and its run of trailing "=". Faults are
// reported in this order, so every invalid text has exactly one description:
//   1. the first character of the data part outside the alphabet ("=" included),
//      then misplaced padding (see misplaced_padding);
//   2. a data part whose last group holds a single symbol;
//   3. non-zero unused bits in the last data symbol;
//   4. for the standard codec, fewer "=" than the last group needs.
Decoded decode(std::string_view text, const Codec& codec) {
  const std::size_t data_length = text.find_last_not_of(padding_symbol) + 1;  // npos + 1 wraps to 0
  const std::size_t whole_length = data_length - data_length % 4;
  const std::size_t tail_length = data_length % 4;
  std::vector<std::uint8_t> bytes(whole_length / 4 * 3 + 2);  // room for a partial last group
  if (const auto offset = decode_whole_groups(text.substr(0, whole_length), codec, bytes.data())) {
    return invalid_symbol(text, *offset);
  }
  if (const auto offset = first_outside_alphabet(text.substr(whole_length, tail_length), codec)) {
    return invalid_symbol(text, whole_length + *offset);
  }
  if (auto fault = misplaced_padding(text, data_length, codec)) return std::move(*fault);
  if (tail_length == 1) return std::unexpected("Invalid input length: " + std::to_string(text.size()));
  if (tail_length != 0) {
    const std::string_view data = text.substr(0, data_length);
    if (auto fault = decode_tail(data, whole_length, codec, bytes.data() + whole_length / 4 * 3)) {
      return std::move(*fault);
    }
  }
  // Padding never overshoots past this point, so a short text lacks some.
  if (codec.padded && text.size() % 4 != 0) return std::unexpected<std::string>("Invalid padding");
  bytes.resize(whole_length / 4 * 3 + (tail_length == 0 ? 0 : tail_length - 1));
  return bytes;
}

Decoded with_prefix(Decoded decoded, std::string_view prefix) {
  if (!decoded) return std::unexpected(std::string(prefix) + decoded.error());
  return decoded;
}

}  // namespace

std::string encode_standard(std::span<const std::uint8_t> bytes) { return encode(bytes, standard_codec); }

std::string encode_url(std::span<const std::uint8_t> bytes) { return encode(bytes, url_codec); }

std::expected<std::vector<std::uint8_t>, std::string> decode_standard(std::string_view text) {
  return with_prefix(decode(text, standard_codec), "Base64 decode error: ");
}

std::expected<std::vector<std::uint8_t>, std::string> decode_url(std::string_view text) {
  return with_prefix(decode(text, url_codec), "Base64 URL decode error: ");
}

}  // namespace kiv::lang::kiv::base64
