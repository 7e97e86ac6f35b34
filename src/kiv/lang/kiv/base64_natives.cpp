// The natives of ::kiv::base64. Their argument messages carry no native
// name; only the count message does.

#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/base64.hpp"

namespace kiv::lang::kiv::base64 {
namespace {

using ::kiv::val::Val;
using Bytes = std::vector<std::uint8_t>;
using Decoded = std::expected<Bytes, std::string>;

struct Encoder {
    std::string_view name;
    std::string (*encode)(std::span<const std::uint8_t>);
    bool takes_text;
    std::string_view kind_message;
};

constexpr Encoder encoders[] = {
    {"::kiv::base64/encode", &encode_standard, false, "Argument must be bytes or a vector of bytes"},
    {"::kiv::base64/encode-url", &encode_url, true, "Argument must be string, bytes, or a vector of bytes"},
};

std::expected<Bytes, std::string> bytes_to_encode(const Encoder& encoder, const Val& value) {
    if (value.is_bytes()) return value.as_bytes();
    if (encoder.takes_text && value.is_str()) return Bytes(value.as_str().begin(), value.as_str().end());
    if (!value.is_vec()) return std::unexpected(std::string(encoder.kind_message));
    Bytes bytes;
    bytes.reserve(value.as_vec().size());
    for (const Val& element : value.as_vec()) {
        if (!element.is_byte())
            return std::unexpected<std::string>("All vector elements must be bytes for base64 encoding");
        bytes.push_back(element.as_byte());
    }
    return bytes;
}

KivlibResult call_encoder(const Encoder& encoder, KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message(encoder.name, 1, args.size()));
    const auto bytes = bytes_to_encode(encoder, args[0]);
    if (!bytes) return std::unexpected(bytes.error());
    return Val::from_string(encoder.encode(*bytes));
}

struct Decoder {
    std::string_view name;
    Decoded (*decode)(std::string_view);
    bool only_validates;
};

constexpr Decoder decoders[] = {
    {"::kiv::base64/decode", &decode_standard, false},
    {"::kiv::base64/decode-url", &decode_url, false},
    {"::kiv::base64/is-valid", &decode_standard, true},
};

KivlibResult call_decoder(const Decoder& decoder, KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message(decoder.name, 1, args.size()));
    if (!args[0].is_str()) return std::unexpected<std::string>("Argument must be a string");
    Decoded decoded = decoder.decode(args[0].as_str());
    if (decoder.only_validates) return Val::boolean(decoded.has_value());
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    return Val::bytes(std::move(*decoded));
}

}  // namespace

std::vector<NativeImplementation> natives() {
    std::vector<NativeImplementation> implementations;
    for (const auto& encoder : encoders) {
        implementations.push_back({encoder.name, KivlibFunction::Regular{[&encoder](KivlibArgs args) {
                                       return call_encoder(encoder, args);
                                   }}});
    }
    for (const auto& decoder : decoders) {
        implementations.push_back({decoder.name, KivlibFunction::Regular{[&decoder](KivlibArgs args) {
                                       return call_decoder(decoder, args);
                                   }}});
    }
    return implementations;
}

}  // namespace kiv::lang::kiv::base64
