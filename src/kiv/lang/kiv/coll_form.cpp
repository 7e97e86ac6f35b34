#include "kiv/lang/kiv/coll_form.hpp"

#include <algorithm>
#include <cstdint>

#include "kiv/val/boxed.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/hasher.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::kiv::coll_form {
namespace {

using ::kiv::val::Dec;
using ::kiv::val::KeyedHasher;
using ::kiv::val::Kind;
using ::kiv::val::Val;

bool same_digits(const Dec& a, const Dec& b) {
    if (a.is_nan() || b.is_nan()) return a.is_nan() && b.is_nan();
    return a.meta_word() == b.meta_word() && a.coefficient_words() == b.coefficient_words();
}

bool same_entries(const ::kiv::val::ValMap& a, const ::kiv::val::ValMap& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return same_form(x.first, y.first) && same_form(x.second, y.second);
           });
}

void feed(KeyedHasher& hasher, const Val& value) {
    hasher.write_u8(static_cast<std::uint8_t>(value.kind()));
    switch (value.kind()) {
        case Kind::Int: hasher.write_u64(static_cast<std::uint64_t>(value.as_int())); break;
        case Kind::Bool: hasher.write_u8(value.as_bool() ? 1 : 0); break;
        case Kind::Byte: hasher.write_u8(value.as_byte()); break;
        case Kind::Null: break;
        case Kind::Str: hasher.write_str(value.as_str()); break;
        case Kind::Bytes:
            hasher.write_length_prefix(value.as_bytes().size());
            hasher.write_bytes(value.as_bytes().data(), value.as_bytes().size());
            break;
        case Kind::Dec:
            if (value.as_dec().is_nan()) break;
            hasher.write_u64(value.as_dec().meta_word());
            for (const auto word : value.as_dec().coefficient_words()) hasher.write_u64(word);
            break;
        case Kind::Vec:
            hasher.write_length_prefix(value.as_vec().size());
            for (const auto& element : value.as_vec()) feed(hasher, element);
            break;
        case Kind::Map:
            hasher.write_length_prefix(value.as_map().size());
            for (const auto& [key, entry] : value.as_map()) {
                feed(hasher, key);
                feed(hasher, entry);
            }
            break;
        // Boxes of one type share a bucket; their debug forms tell them apart.
        case Kind::Box: hasher.write_str(value.as_box().type_name()); break;
    }
}

}  // namespace

bool same_form(const Val& a, const Val& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Kind::Int: return a.as_int() == b.as_int();
        case Kind::Bool: return a.as_bool() == b.as_bool();
        case Kind::Byte: return a.as_byte() == b.as_byte();
        case Kind::Null: return true;
        case Kind::Str: return a.as_str() == b.as_str();
        case Kind::Bytes: return a.as_bytes() == b.as_bytes();
        case Kind::Dec: return same_digits(a.as_dec(), b.as_dec());
        case Kind::Vec:
            return std::equal(a.as_vec().begin(), a.as_vec().end(), b.as_vec().begin(), b.as_vec().end(), same_form);
        case Kind::Map: return same_entries(a.as_map(), b.as_map());
        case Kind::Box: return a.as_box().debug_string() == b.as_box().debug_string();
    }
    return false;
}

std::size_t form_hash(const Val& value) {
    KeyedHasher hasher(0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL);
    feed(hasher, value);
    return static_cast<std::size_t>(hasher.finish());
}

}  // namespace kiv::lang::kiv::coll_form
