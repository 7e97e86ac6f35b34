#include "kiv/lang/kiv/cmp.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::kiv::cmp {
namespace {

using ::kiv::val::BoxedValue;
using ::kiv::val::Dec;
using ::kiv::val::Kind;
using ::kiv::val::Val;

// Kinds in the order of their names; Int and Dec share one place, as numbers.
int kind_rank(Kind kind) {
    switch (kind) {
        case Kind::Bool: return 0;
        case Kind::Box: return 1;
        case Kind::Byte: return 2;
        case Kind::Bytes: return 3;
        case Kind::Dec:
        case Kind::Int: return 4;
        case Kind::Map: return 5;
        case Kind::Null: return 6;
        case Kind::Str: return 7;
        case Kind::Vec: return 8;
    }
    return 6;
}

Dec decimal_of(const Val& number) { return number.is_int() ? Dec::from_int64(number.as_int()) : number.as_dec(); }

std::strong_ordering number_order(const Val& left, const Val& right) {
    if (left.is_int() && right.is_int()) return left.as_int() <=> right.as_int();
    return decimal_of(left).total_cmp(decimal_of(right));
}

std::strong_ordering map_order(const ::kiv::val::ValMap& left, const ::kiv::val::ValMap& right) {
    return std::lexicographical_compare_three_way(
        left.begin(), left.end(), right.begin(), right.end(), [](const auto& a, const auto& b) {
            const auto keys = value_order(a.first, b.first);
            return keys != 0 ? keys : value_order(a.second, b.second);
        });
}

// Boxes without an order between them fall back to their type and text.
std::strong_ordering box_order(const BoxedValue& left, const BoxedValue& right) {
    const std::partial_ordering own = left.partial_cmp(right);
    if (own == std::partial_ordering::less) return std::strong_ordering::less;
    if (own == std::partial_ordering::greater) return std::strong_ordering::greater;
    if (own == std::partial_ordering::equivalent) return std::strong_ordering::equal;
    if (const auto types = left.type_name() <=> right.type_name(); types != 0) return types;
    return left.debug_string() <=> right.debug_string();
}

std::strong_ordering same_kind_order(const Val& left, const Val& right) {
    switch (left.kind()) {
        case Kind::Int:
        case Kind::Dec: return number_order(left, right);
        case Kind::Str: return left.as_str() <=> right.as_str();
        case Kind::Bool: return left.as_bool() <=> right.as_bool();
        case Kind::Byte: return left.as_byte() <=> right.as_byte();
        case Kind::Bytes: {
            const auto& a = left.as_bytes();
            const auto& b = right.as_bytes();
            return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
        }
        case Kind::Vec: {
            const auto& a = left.as_vec();
            const auto& b = right.as_vec();
            return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(), value_order);
        }
        case Kind::Map: return map_order(left.as_map(), right.as_map());
        case Kind::Box: return box_order(left.as_box(), right.as_box());
        case Kind::Null: break;
    }
    return std::strong_ordering::equal;
}

struct Comparison {
    std::string_view name;
    bool (*holds)(const Val&, const Val&);
};

constexpr Comparison comparisons[] = {
    {"::kiv::cmp/eq", [](const Val& a, const Val& b) { return a.eq(b); }},
    {"::kiv::cmp/ne", [](const Val& a, const Val& b) { return !a.eq(b); }},
    {"::kiv::cmp/gt", [](const Val& a, const Val& b) { return value_order(a, b) > 0; }},
    {"::kiv::cmp/lt", [](const Val& a, const Val& b) { return value_order(a, b) < 0; }},
    {"::kiv::cmp/gte", [](const Val& a, const Val& b) { return value_order(a, b) >= 0; }},
    {"::kiv::cmp/lte", [](const Val& a, const Val& b) { return value_order(a, b) <= 0; }},
};

}  // namespace

std::strong_ordering value_order(const Val& left, const Val& right) {
    if (const auto kinds = kind_rank(left.kind()) <=> kind_rank(right.kind()); kinds != 0) return kinds;
    return same_kind_order(left, right);
}

std::vector<NativeImplementation> natives() {
    std::vector<NativeImplementation> implementations;
    for (const auto& comparison : comparisons) {
        implementations.push_back({comparison.name, KivlibFunction::Regular{[&comparison](KivlibArgs args) -> KivlibResult {
                                       // One message for all six, naming the namespace.
                                       if (args.size() != 2) return std::unexpected(arity_message("::kiv::cmp", 2, args.size()));
                                       return Val::boolean(comparison.holds(args[0], args[1]));
                                   }}});
    }
    return implementations;
}

}  // namespace kiv::lang::kiv::cmp
