// The natives of ::kiv::hex over the hex codec.

#include <string>
#include <string_view>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/hash.hpp"
#include "kiv/lang/kiv/hex.hpp"

namespace kiv::lang::kiv::hex {
namespace {

using ::kiv::val::Val;

constexpr std::string_view decode_name = "::kiv::hex/decode";
constexpr std::string_view encode_name = "::kiv::hex/encode";
constexpr std::string_view is_valid_name = "::kiv::hex/is-valid";

KivlibResult call_decode(KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message(decode_name, 1, args.size()));
    if (!args[0].is_str()) return failure(decode_name, "Argument must be a string");
    auto bytes = decode(args[0].as_str());
    if (!bytes) return failure(decode_name, "Invalid hex: " + bytes.error());
    return Val::bytes(std::move(*bytes));
}

KivlibResult call_encode(KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message(encode_name, 1, args.size()));
    const auto bytes = hash::value_to_bytes(args[0]);
    if (!bytes) return failure(encode_name, bytes.error());
    return Val::from_string(encode(*bytes));
}

KivlibResult call_is_valid(KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message(is_valid_name, 1, args.size()));
    if (!args[0].is_str()) return failure(is_valid_name, "Argument must be a string");
    return Val::boolean(is_valid(args[0].as_str()));
}

}  // namespace

std::vector<NativeImplementation> natives() {
    return {
        {decode_name, KivlibFunction::Regular{&call_decode}},
        {encode_name, KivlibFunction::Regular{&call_encode}},
        {is_valid_name, KivlibFunction::Regular{&call_is_valid}},
    };
}

}  // namespace kiv::lang::kiv::hex
