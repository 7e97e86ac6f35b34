#include "kiv/lang/kiv/hash.hpp"

#include <span>
#include <string_view>

#include "kiv/crypto/blake3.hpp"
#include "kiv/crypto/digest.hpp"
#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/hex.hpp"

namespace kiv::lang::kiv::hash {
namespace {

using ::kiv::crypto::DigestAlgorithm;
using ::kiv::val::Val;
using Bytes = std::vector<std::uint8_t>;

struct DigestNative {
    std::string_view name;
    std::string (*hex_digest)(std::span<const std::uint8_t>);
};

template <DigestAlgorithm algorithm>
std::string library_digest(std::span<const std::uint8_t> data) {
    return hex::encode(::kiv::crypto::digest(algorithm, data));
}

std::string blake3(std::span<const std::uint8_t> data) { return hex::encode(::kiv::crypto::blake3(data)); }

constexpr DigestNative digest_natives[] = {
    {"::kiv::hash/md5", &library_digest<DigestAlgorithm::Md5>},
    {"::kiv::hash/sha1", &library_digest<DigestAlgorithm::Sha1>},
    {"::kiv::hash/sha256", &library_digest<DigestAlgorithm::Sha256>},
    {"::kiv::hash/sha384", &library_digest<DigestAlgorithm::Sha384>},
    {"::kiv::hash/sha512", &library_digest<DigestAlgorithm::Sha512>},
    {"::kiv::hash/blake3", &blake3},
};

KivlibResult call_digest(const DigestNative& native, KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message(native.name, 1, args.size()));
    const auto data = value_to_bytes(args[0]);
    if (!data) return std::unexpected(std::string(native.name) + ": " + data.error());
    return Val::from_string(native.hex_digest(*data));
}

}  // namespace

std::expected<Bytes, std::string> value_to_bytes(const Val& value) {
    if (value.is_str()) {
        const std::string_view text = value.as_str();
        return Bytes(text.begin(), text.end());
    }
    if (value.is_bytes()) return value.as_bytes();
    if (!value.is_vec()) return std::unexpected<std::string>("Argument must be a string or bytes");
    Bytes bytes;
    bytes.reserve(value.as_vec().size());
    for (const Val& element : value.as_vec()) {
        if (!element.is_byte()) return std::unexpected<std::string>("Vector elements must be bytes");
        bytes.push_back(element.as_byte());
    }
    return bytes;
}

std::vector<NativeImplementation> natives() {
    std::vector<NativeImplementation> implementations;
    for (const auto& native : digest_natives) {
        implementations.push_back(
            {native.name, KivlibFunction::Regular{[&native](KivlibArgs args) { return call_digest(native, args); }}});
    }
    return implementations;
}

}  // namespace kiv::lang::kiv::hash
