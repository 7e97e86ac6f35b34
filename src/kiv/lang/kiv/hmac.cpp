#include "kiv/lang/kiv/hmac.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kiv/crypto/digest.hpp"
#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/hash.hpp"
#include "kiv/lang/kiv/hex.hpp"

namespace kiv::lang::kiv::hmac {
namespace {

using ::kiv::crypto::DigestAlgorithm;
using ::kiv::val::Val;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view verify_name = "::kiv::hmac/hmac-verify";

struct TagNative {
    std::string_view name;
    DigestAlgorithm algorithm;
    bool as_bytes;  // the tag as Bytes rather than hex text
};

constexpr TagNative tag_natives[] = {
    {"::kiv::hmac/hmac-sha1", DigestAlgorithm::Sha1, false},
    {"::kiv::hmac/hmac-sha256", DigestAlgorithm::Sha256, false},
    {"::kiv::hmac/hmac-sha512", DigestAlgorithm::Sha512, false},
    {"::kiv::hmac/hmac-sha256-bytes", DigestAlgorithm::Sha256, true},
};

struct KeyAndData {
    Bytes key;
    Bytes data;
};

// Key first, then data; each failure names the argument after the native.
std::expected<KeyAndData, std::string> key_and_data(std::string_view name, KivlibArgs args) {
    auto key = hash::value_to_bytes(args[0]);
    if (!key) return std::unexpected(std::string(name) + " key: " + key.error());
    auto data = hash::value_to_bytes(args[1]);
    if (!data) return std::unexpected(std::string(name) + " data: " + data.error());
    return KeyAndData{std::move(*key), std::move(*data)};
}

KivlibResult call_tag(const TagNative& native, KivlibArgs args) {
    if (args.size() != 2) return std::unexpected(arity_message(native.name, 2, args.size()));
    const auto inputs = key_and_data(native.name, args);
    if (!inputs) return std::unexpected(inputs.error());
    Bytes tag = ::kiv::crypto::hmac(native.algorithm, inputs->key, inputs->data);
    if (native.as_bytes) return Val::bytes(std::move(tag));
    return Val::from_string(hex::encode(tag));
}

// Wholly lower-case or wholly upper-case names only.
std::optional<DigestAlgorithm> algorithm_named(std::string_view name) {
    if (name == "sha1" || name == "SHA1") return DigestAlgorithm::Sha1;
    if (name == "sha256" || name == "SHA256") return DigestAlgorithm::Sha256;
    if (name == "sha512" || name == "SHA512") return DigestAlgorithm::Sha512;
    return std::nullopt;
}

std::unexpected<std::string> verify_error(std::string_view message) {
    return std::unexpected(std::string(verify_name) + ": " + std::string(message));
}

KivlibResult call_verify(KivlibArgs args) {
    if (args.size() != 4) return std::unexpected(arity_message(verify_name, 4, args.size()));
    const auto inputs = key_and_data(verify_name, args);
    if (!inputs) return std::unexpected(inputs.error());
    if (!args[2].is_str()) return verify_error("expected must be a string");
    if (!args[3].is_str()) return verify_error("algorithm must be a string");
    const auto algorithm = algorithm_named(args[3].as_str());
    if (!algorithm) {
        return verify_error("unsupported algorithm '" + std::string(args[3].as_str()) +
                            "'. Use 'sha256', 'sha512', or 'sha1'");
    }
    const auto expected = hex::decode(args[2].as_str());
    if (!expected) return verify_error("invalid hex in expected: " + expected.error());
    const Bytes tag = ::kiv::crypto::hmac(*algorithm, inputs->key, inputs->data);
    return Val::boolean(::kiv::crypto::constant_time_equal(tag, *expected));
}

}  // namespace

std::vector<NativeImplementation> natives() {
    std::vector<NativeImplementation> implementations;
    for (const auto& native : tag_natives) {
        implementations.push_back(
            {native.name, KivlibFunction::Regular{[&native](KivlibArgs args) { return call_tag(native, args); }}});
    }
    implementations.push_back({verify_name, KivlibFunction::Regular{&call_verify}});
    return implementations;
}

}  // namespace kiv::lang::kiv::hmac
