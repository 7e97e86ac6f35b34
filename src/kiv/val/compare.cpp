// Equality, hashing and the total order of values.

#include <algorithm>
#include <span>

#include "kiv/val/boxed.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/hasher.hpp"
#include "kiv/val/val.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::val {

namespace {

bool byte_list_equals_bytes(const ValVec& items, const ByteVec& bytes) noexcept {
    if (items.size() != bytes.size()) return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Val& item = items[i];
        if (item.is_byte()) {
            if (item.as_byte() != bytes[i]) return false;
        } else if (item.is_int()) {
            if (item.as_int() != bytes[i]) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Equality with or without the cross-kind cases (Int/Byte, Vec/Bytes).
template <bool CrossKind>
bool values_equal(const Val& a, const Val& b) noexcept {
    if (a.kind() != b.kind()) {
        if constexpr (CrossKind) {
            if (a.is_int() && b.is_byte()) return a.as_int() == b.as_byte();
            if (a.is_byte() && b.is_int()) return b.as_int() == a.as_byte();
            if (a.is_vec() && b.is_bytes()) return byte_list_equals_bytes(a.as_vec(), b.as_bytes());
            if (a.is_bytes() && b.is_vec()) return byte_list_equals_bytes(b.as_vec(), a.as_bytes());
        }
        return false;
    }
    switch (a.kind()) {
        case Kind::Int: return a.as_int() == b.as_int();
        case Kind::Dec: return a.as_dec() == b.as_dec();
        case Kind::Str: return a.as_str() == b.as_str();
        case Kind::Bool: return a.as_bool() == b.as_bool();
        case Kind::Byte: return a.as_byte() == b.as_byte();
        case Kind::Bytes: return a.as_bytes() == b.as_bytes();
        case Kind::Null: return true;
        case Kind::Box: return a.as_box().eq(b.as_box());
        case Kind::Vec: {
            const ValVec& x = a.as_vec();
            const ValVec& y = b.as_vec();
            if (x.size() != y.size()) return false;
            if (&x == &y) return true;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!values_equal<CrossKind>(x[i], y[i])) return false;
            return true;
        }
        case Kind::Map: {
            const ValMap& x = a.as_map();
            const ValMap& y = b.as_map();
            if (x.size() != y.size()) return false;
            if (&x == &y) return true;
            for (const auto& [key, value] : x) {
                const Val* other = y.get(key);
                if (other == nullptr || !values_equal<CrossKind>(value, *other)) return false;
            }
            return true;
        }
    }
    return false;
}

using EntryRef = const ValMap::Entry*;

// Map entries sorted by key, stably: keys the order calls equal (boxes
// without an order) keep their insertion order.
std::vector<EntryRef> sorted_entries(const ValMap& m, bool skip_type_key) {
    std::vector<EntryRef> refs;
    refs.reserve(m.size());
    for (const auto& entry : m)
        if (!(skip_type_key && entry.first.is_str() && entry.first.as_str() == kTypeKey)) refs.push_back(&entry);
    std::stable_sort(refs.begin(), refs.end(),
                     [](EntryRef x, EntryRef y) { return x->first.cmp(y->first) == std::strong_ordering::less; });
    return refs;
}

int kind_rank(Kind kind) noexcept {
    switch (kind) {
        case Kind::Null: return 0;
        case Kind::Bool: return 1;
        case Kind::Int: return 2;
        case Kind::Dec: return 3;
        case Kind::Str: return 4;
        case Kind::Byte: return 5;
        case Kind::Bytes: return 6;
        case Kind::Vec: return 7;
        case Kind::Box: return 8;
        case Kind::Map: return 9;
    }
    return 0;
}

std::strong_ordering bytes_order(std::span<const std::uint8_t> x, std::span<const std::uint8_t> y) noexcept {
    return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
}

std::strong_ordering map_order(const ValMap& x, const ValMap& y) {
    if (x.size() != y.size()) return x.size() <=> y.size();
    auto xs = sorted_entries(x, false);
    auto ys = sorted_entries(y, false);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (auto c = xs[i]->first.cmp(ys[i]->first); c != 0) return c;
        if (auto c = xs[i]->second.cmp(ys[i]->second); c != 0) return c;
    }
    return std::strong_ordering::equal;
}

}  // namespace

bool Val::eq(const Val& other) const noexcept { return values_equal<true>(*this, other); }
bool Val::key_eq(const Val& other) const noexcept { return values_equal<false>(*this, other); }

template <class H>
void Val::hash(H& hasher) const {
    if (is_map()) {
        // Typed values feed their type name first, then the other entries;
        // no kind number and no entry count, and insertion order is ignored.
        const ValMap& m = as_map();
        const Val* type = m.get(kTypeKey);
        const bool typed = type != nullptr && type->is_str();
        hasher.write_usize(static_cast<std::size_t>(Kind::Map));
        if (typed) hasher.write_str(type->as_str());
        for (EntryRef entry : sorted_entries(m, typed)) {
            entry->first.hash(hasher);
            entry->second.hash(hasher);
        }
        return;
    }
    hasher.write_usize(static_cast<std::size_t>(kind_));
    switch (kind_) {
        case Kind::Int: hasher.write_u64(static_cast<std::uint64_t>(as_int())); break;
        case Kind::Dec: {
            const Dec normal = as_dec().normalized();
            hasher.write_length_prefix(4);
            for (std::uint64_t word : normal.coefficient_words()) hasher.write_u64(word);
            hasher.write_u64(normal.meta_word());
            break;
        }
        case Kind::Str: hasher.write_str(as_str()); break;
        case Kind::Bool: hasher.write_u8(as_bool() ? 1 : 0); break;
        case Kind::Byte: hasher.write_u8(as_byte()); break;
        case Kind::Null: hasher.write_u8(0); break;
        case Kind::Vec:
            hasher.write_usize(as_vec().size());
            for (const Val& item : as_vec()) item.hash(hasher);
            break;
        case Kind::Bytes:
            hasher.write_usize(as_bytes().size());
            hasher.write_bytes(as_bytes().data(), as_bytes().size());
            break;
        // All boxes of one type hash alike; their own hash is not used.
        case Kind::Box: hasher.write_str(as_box().type_name()); break;
        case Kind::Map: break;
    }
}

template void Val::hash<KeyedHasher>(KeyedHasher&) const;
template void Val::hash<Hasher>(Hasher&) const;

void Val::hash_dyn(Hasher& hasher) const { hash(hasher); }

std::strong_ordering Val::cmp(const Val& other) const noexcept {
    if (kind_ != other.kind_) return kind_rank(kind_) <=> kind_rank(other.kind_);
    switch (kind_) {
        case Kind::Null: return std::strong_ordering::equal;
        case Kind::Bool: return as_bool() <=> other.as_bool();
        case Kind::Int: return as_int() <=> other.as_int();
        case Kind::Dec: return as_dec().total_cmp(other.as_dec());
        case Kind::Str: return as_str() <=> other.as_str();
        case Kind::Byte: return as_byte() <=> other.as_byte();
        case Kind::Bytes: return bytes_order(as_bytes(), other.as_bytes());
        case Kind::Vec: {
            const ValVec& x = as_vec();
            const ValVec& y = other.as_vec();
            const std::size_t n = std::min(x.size(), y.size());
            for (std::size_t i = 0; i < n; ++i)
                if (auto c = x[i].cmp(y[i]); c != 0) return c;
            return x.size() <=> y.size();
        }
        case Kind::Box: {
            const std::partial_ordering c = as_box().partial_cmp(other.as_box());
            if (c == std::partial_ordering::less) return std::strong_ordering::less;
            if (c == std::partial_ordering::greater) return std::strong_ordering::greater;
            return std::strong_ordering::equal;
        }
        case Kind::Map: return map_order(as_map(), other.as_map());
    }
    return std::strong_ordering::equal;
}

}  // namespace kiv::val
