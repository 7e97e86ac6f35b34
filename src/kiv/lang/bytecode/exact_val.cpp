#include "kiv/lang/bytecode/exact_val.hpp"

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::bytecode {

using ::kiv::val::Kind;
using ::kiv::val::Val;

namespace {

bool exact_dec_equal(const ::kiv::val::Dec& a, const ::kiv::val::Dec& b) {
    return a.meta_word() == b.meta_word() && a.coefficient() == b.coefficient() &&
           a.rounding_mode() == b.rounding_mode();
}

bool exact_box_equal(const ::kiv::val::BoxedValue& a, const ::kiv::val::BoxedValue& b) {
    const auto* left = a.as<LambdaInfo>();
    const auto* right = b.as<LambdaInfo>();
    if (left != nullptr && right != nullptr) return left->exactly_equals(*right);
    return a.eq(b);
}

bool exact_vec_equal(const ::kiv::val::ValVec& a, const ::kiv::val::ValVec& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!exact_equal(a[i], b[i])) return false;
    return true;
}

bool exact_map_equal(const ::kiv::val::ValMap& a, const ::kiv::val::ValMap& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto& [key_a, value_a] = a.nth(i);
        const auto& [key_b, value_b] = b.nth(i);
        if (!exact_equal(key_a, key_b) || !exact_equal(value_a, value_b)) return false;
    }
    return true;
}

// Boxes feed their type name and a text their equality agrees with; a
// lambda feeds its own hash, since many lambdas share one display text.
void exact_box_hash(const ::kiv::val::BoxedValue& box, ::kiv::val::Hasher& hasher) {
    hasher.write_str(box.type_name());
    if (const auto* lambda = box.as<LambdaInfo>()) lambda->hash(hasher);
    else hasher.write_str(box.display());
}

}  // namespace

bool exact_equal(const Val& a, const Val& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Kind::Int: return a.as_int() == b.as_int();
        case Kind::Dec: return exact_dec_equal(a.as_dec(), b.as_dec());
        case Kind::Str: return a.as_str() == b.as_str();
        case Kind::Bool: return a.as_bool() == b.as_bool();
        case Kind::Byte: return a.as_byte() == b.as_byte();
        case Kind::Bytes: return a.as_bytes() == b.as_bytes();
        case Kind::Null: return true;
        case Kind::Vec: return exact_vec_equal(a.as_vec(), b.as_vec());
        case Kind::Map: return exact_map_equal(a.as_map(), b.as_map());
        case Kind::Box: return exact_box_equal(a.as_box(), b.as_box());
    }
    return false;
}

void exact_hash(const Val& value, ::kiv::val::Hasher& hasher) {
    hasher.write_u8(static_cast<std::uint8_t>(value.kind()));
    switch (value.kind()) {
        case Kind::Int: hasher.write_u64(static_cast<std::uint64_t>(value.as_int())); break;
        case Kind::Dec: {
            const auto& dec = value.as_dec();
            for (std::uint64_t word : dec.coefficient_words()) hasher.write_u64(word);
            hasher.write_u64(dec.meta_word());
            hasher.write_u8(static_cast<std::uint8_t>(dec.rounding_mode()));
            break;
        }
        case Kind::Str: hasher.write_str(value.as_str()); break;
        case Kind::Bool: hasher.write_u8(value.as_bool() ? 1 : 0); break;
        case Kind::Byte: hasher.write_u8(value.as_byte()); break;
        case Kind::Bytes:
            hasher.write_length_prefix(value.as_bytes().size());
            hasher.write_bytes(value.as_bytes().data(), value.as_bytes().size());
            break;
        case Kind::Null: break;
        case Kind::Vec:
            hasher.write_length_prefix(value.as_vec().size());
            for (const Val& item : value.as_vec()) exact_hash(item, hasher);
            break;
        case Kind::Map:
            hasher.write_length_prefix(value.as_map().size());
            for (const auto& [key, item] : value.as_map()) {
                exact_hash(key, hasher);
                exact_hash(item, hasher);
            }
            break;
        case Kind::Box: exact_box_hash(value.as_box(), hasher); break;
    }
}

}  // namespace kiv::lang::bytecode
