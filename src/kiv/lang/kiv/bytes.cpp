#include "kiv/lang/kiv/bytes.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/crypto/crc32.hpp"
#include "kiv/lang/kiv/arity.hpp"

namespace kiv::lang::kiv::bytes {
namespace {

using ::kiv::val::Val;
using ::kiv::val::ValVec;
using ByteVec = std::vector<std::uint8_t>;

constexpr std::size_t max_int_width = 8;

enum class ByteOrder : std::uint8_t { Big, Little };

// Big-endian when the argument is left out.
std::expected<ByteOrder, std::string> byte_order(std::string_view name, KivlibArgs args, std::size_t position) {
    if (args.size() <= position) return ByteOrder::Big;
    const Val& order = args[position];
    if (!order.is_str()) return failure(name, "Endian must be a string ('be' or 'le')");
    const std::string_view text = order.as_str();
    if (text == "be" || text == "big" || text == "big-endian") return ByteOrder::Big;
    if (text == "le" || text == "little" || text == "little-endian") return ByteOrder::Little;
    return failure(name, "Invalid endian '" + std::string(text) + "'. Use 'be' or 'le'");
}

KivlibResult get(KivlibArgs args) {
    constexpr std::string_view name = "::kiv::bytes/get";
    if (args.size() != 2) return std::unexpected(arity_message(name, 2, args.size()));
    if (!args[0].is_bytes()) return failure(name, "First argument must be Bytes");
    if (!args[1].is_int()) return failure(name, "Index must be an Int");
    const std::int64_t index = args[1].as_int();
    if (index < 0) return failure(name, "Index must be non-negative");
    const ByteVec& bytes = args[0].as_bytes();
    if (static_cast<std::uint64_t>(index) >= bytes.size()) return Val::null();
    return Val::integer(bytes[static_cast<std::size_t>(index)]);
}

std::expected<ByteVec, std::string> checksum_input(std::string_view name, const Val& value) {
    if (value.is_str()) return ByteVec(value.as_str().begin(), value.as_str().end());
    if (value.is_bytes()) return value.as_bytes();
    if (!value.is_vec()) return failure(name, "Argument must be Bytes, Str, or Vec");
    ByteVec bytes;
    bytes.reserve(value.as_vec().size());
    for (const Val& element : value.as_vec()) {
        if (element.is_byte()) {
            bytes.push_back(element.as_byte());
        } else if (!element.is_int()) {
            return failure(name, "Vec elements must be Int or Byte");
        } else if (element.as_int() < 0 || element.as_int() > 255) {
            return failure(name, "Int " + std::to_string(element.as_int()) + " is out of byte range (0-255)");
        } else {
            bytes.push_back(static_cast<std::uint8_t>(element.as_int()));
        }
    }
    return bytes;
}

KivlibResult crc32(KivlibArgs args) {
    constexpr std::string_view name = "::kiv::bytes/crc32";
    if (args.size() != 1) return std::unexpected(arity_message(name, 1, args.size()));
    const auto bytes = checksum_input(name, args[0]);
    if (!bytes) return std::unexpected(bytes.error());
    return Val::integer(::kiv::crypto::crc32(*bytes));
}

// The bytes as an unsigned number, most significant first in big-endian order.
std::uint64_t unsigned_value(const ByteVec& bytes, ByteOrder order) {
    std::uint64_t value = 0;
    const auto accumulate = [&value](std::uint8_t byte) { value = value << 8 | byte; };
    if (order == ByteOrder::Big) {
        std::ranges::for_each(bytes, accumulate);
    } else {
        std::for_each(bytes.rbegin(), bytes.rend(), accumulate);
    }
    return value;
}

// Every width takes its top bit as the sign, 3, 5, 6 and 7 bytes as well.
std::int64_t sign_extended(std::uint64_t value, std::size_t width) {
    const unsigned unused_bits = 64 - 8 * static_cast<unsigned>(width);
    return static_cast<std::int64_t>(value << unused_bits) >> unused_bits;
}

KivlibResult to_integer(std::string_view name, bool is_signed, KivlibArgs args) {
    if (args.size() != 1 && args.size() != 2) return failure(name, "Expected 1 or 2 arguments (bytes, [endian])");
    if (!args[0].is_bytes()) return failure(name, "First argument must be Bytes");
    const auto order = byte_order(name, args, 1);
    if (!order) return std::unexpected(order.error());
    const ByteVec& bytes = args[0].as_bytes();
    if (bytes.size() > max_int_width) {
        return failure(name, "Bytes length " + std::to_string(bytes.size()) + " exceeds maximum of 8");
    }
    if (bytes.empty()) return Val::integer(0);
    const std::uint64_t value = unsigned_value(bytes, *order);
    // An unsigned 8-byte value past the Int range keeps its 64 bits.
    return Val::integer(is_signed ? sign_extended(value, bytes.size()) : static_cast<std::int64_t>(value));
}

KivlibResult to_vec(KivlibArgs args) {
    constexpr std::string_view name = "::kiv::bytes/to-vec";
    if (args.size() != 1) return std::unexpected(arity_message(name, 1, args.size()));
    if (!args[0].is_bytes()) return failure(name, "Argument must be Bytes");
    ValVec numbers;
    numbers.reserve(args[0].as_bytes().size());
    for (const std::uint8_t byte : args[0].as_bytes()) numbers.push_back(Val::integer(byte));
    return Val::vec(std::move(numbers));
}

KivlibResult from_int(KivlibArgs args) {
    constexpr std::string_view name = "::kiv::bytes/from-int";
    if (args.size() != 2 && args.size() != 3) return failure(name, "Expected 2 or 3 arguments (int, size, [endian])");
    if (!args[0].is_int()) return failure(name, "First argument must be Int");
    if (!args[1].is_int()) return failure(name, "Size must be an Int");
    const std::int64_t size = args[1].as_int();
    if (size < 1 || size > static_cast<std::int64_t>(max_int_width)) return failure(name, "Size must be 1-8");
    const auto order = byte_order(name, args, 2);
    if (!order) return std::unexpected(order.error());
    // Two's complement bits; bytes above the size are dropped.
    const auto bits = static_cast<std::uint64_t>(args[0].as_int());
    ByteVec bytes(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    if (*order == ByteOrder::Big) std::ranges::reverse(bytes);
    return Val::bytes(std::move(bytes));
}

}  // namespace

std::vector<NativeImplementation> natives() {
    return {
        {"::kiv::bytes/get", KivlibFunction::Regular{&get}},
        {"::kiv::bytes/crc32", KivlibFunction::Regular{&crc32}},
        {"::kiv::bytes/to-int",
         KivlibFunction::Regular{[](KivlibArgs args) { return to_integer("::kiv::bytes/to-int", true, args); }}},
        {"::kiv::bytes/to-uint",
         KivlibFunction::Regular{[](KivlibArgs args) { return to_integer("::kiv::bytes/to-uint", false, args); }}},
        {"::kiv::bytes/to-vec", KivlibFunction::Regular{&to_vec}},
        {"::kiv::bytes/from-int", KivlibFunction::Regular{&from_int}},
    };
}

}  // namespace kiv::lang::kiv::bytes
