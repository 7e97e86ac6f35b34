#include "kiv/lang/kiv/random.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/base64.hpp"
#include "kiv/lang/kiv/hash.hpp"
#include "kiv/lang/kiv/hex.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::random {
namespace {

using ::kiv::val::ByteVec;
using ::kiv::val::Val;

constexpr std::int64_t max_length = 1048576;
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The largest multiple of the alphabet's size a byte can hold: bytes from
// here on are drawn again, so that every character is equally likely.
constexpr unsigned rejection_limit = 256 / alphabet.size() * alphabet.size();

std::string generator_error() {
    const unsigned long code = ERR_get_error();
    if (code == 0) return "the random generator failed";
    std::array<char, 256> text{};
    ERR_error_string_n(code, text.data(), text.size());
    return text.data();
}

// Fills `out` from the secure generator, or says why it failed.
std::expected<void, std::string> fill_secure(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        const std::size_t chunk = std::min<std::size_t>(out.size(), INT_MAX);
        if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) return std::unexpected(generator_error());
        out = out.subspan(chunk);
    }
    return {};
}

// The same three checks of a length, with each native's texts.
std::expected<std::size_t, std::string> checked_length(const Val& length, std::string_view prefix,
                                                       std::string_view too_long) {
    if (!length.is_int()) return std::unexpected(std::string(prefix) + "length must be an integer");
    if (length.as_int() < 1) return std::unexpected(std::string(prefix) + "length must be positive");
    if (length.as_int() > max_length) return std::unexpected(std::string(prefix) + std::string(too_long));
    return static_cast<std::size_t>(length.as_int());
}

KivlibResult encoded(ByteVec bytes, const Val& encoding) {
    constexpr std::string_view prefix = "::kiv::random/random-bytes: ";
    if (!encoding.is_str()) return std::unexpected(std::string(prefix) + "encoding must be a string");
    const std::string_view name = encoding.as_str();
    if (name == "hex") return Val::from_string(hex::encode(bytes));
    if (name == "base64") return Val::from_string(base64::encode_standard(bytes));
    if (name == "bytes") return Val::bytes(std::move(bytes));
    return std::unexpected(std::string(prefix) + "unknown encoding '" + std::string(name) +
                           "'. Use 'hex', 'base64', or 'bytes'");
}

KivlibResult random_bytes(KivlibArgs args) {
    constexpr std::string_view prefix = "::kiv::random/random-bytes: ";
    if (args.empty() || args.size() > 2)
        return std::unexpected(std::string(prefix) + "Expected 1 or 2 arguments (length, [encoding])");
    const auto length = checked_length(args[0], prefix, "length cannot exceed 1MB (1048576 bytes)");
    if (!length) return std::unexpected(length.error());
    ByteVec bytes(*length);
    if (auto filled = fill_secure(bytes); !filled)
        return std::unexpected(std::string(prefix) + "Failed to generate random bytes: " + filled.error());
    if (args.size() == 1) return Val::bytes(std::move(bytes));
    return encoded(std::move(bytes), args[1]);
}

// Bytes are drawn in batches; each is used once, as if drawn alone.
KivlibResult random_string(KivlibArgs args) {
    constexpr std::string_view prefix = "::kiv::random/random-string: ";
    if (args.size() != 1) return std::unexpected(arity_message("::kiv::random/random-string", 1, args.size()));
    const auto length = checked_length(args[0], prefix, "length cannot exceed 1MB");
    if (!length) return std::unexpected(length.error());
    std::string text;
    text.reserve(*length);
    ByteVec batch;
    while (text.size() < *length) {
        batch.resize(*length - text.size() + 16);
        if (auto filled = fill_secure(batch); !filled)
            return std::unexpected(std::string(prefix) + "Failed to generate random bytes: " + filled.error());
        for (const std::uint8_t byte : batch) {
            if (text.size() == *length) break;
            if (byte < rejection_limit) text += alphabet[byte % alphabet.size()];
        }
    }
    return Val::from_string(std::move(text));
}

// Every byte is looked at whatever the earlier ones held; only the lengths
// may end the comparison early.
bool equal_in_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

KivlibResult secure_compare(KivlibArgs args) {
    if (args.size() != 2) return std::unexpected(arity_message("::kiv::random/secure-compare", 2, args.size()));
    const auto first = hash::value_to_bytes(args[0]);
    if (!first) return std::unexpected("::kiv::random/secure-compare first: " + first.error());
    const auto second = hash::value_to_bytes(args[1]);
    if (!second) return std::unexpected("::kiv::random/secure-compare second: " + second.error());
    return Val::boolean(equal_in_constant_time(*first, *second));
}

}  // namespace

std::vector<NativeImplementation> natives() {
    return {
        {"::kiv::random/random-bytes", KivlibFunction::Regular{random_bytes}},
        {"::kiv::random/random-string", KivlibFunction::Regular{random_string}},
        {"::kiv::random/secure-compare", KivlibFunction::Regular{secure_compare}},
    };
}

}  // namespace kiv::lang::kiv::random
