#include "kiv/lang/kiv/coll_ordering.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/coll_callable.hpp"
#include "kiv/lang/kiv/coll_elements.hpp"
#include "kiv/lang/vm/log.hpp"
#include "kiv/val/dec.hpp"

namespace kiv::lang::kiv::coll {
namespace {

using ::kiv::val::Kind;
using ::kiv::val::Val;

bool ordered_by_text(Kind kind) noexcept {
    return kind == Kind::Vec || kind == Kind::Map || kind == Kind::Box || kind == Kind::Bytes;
}

}  // namespace

SortKey::SortKey(const Val& value) : value_(&value) {
    if (ordered_by_text(value.kind())) value.fmt_debug(text_);
}

std::strong_ordering compare(const SortKey& left, const SortKey& right) noexcept {
    const Val& a = *left.value_;
    const Val& b = *right.value_;
    // A debug form opens with the kind's name.
    if (a.kind() != b.kind()) return ::kiv::val::kind_name(a.kind()) <=> ::kiv::val::kind_name(b.kind());
    switch (a.kind()) {
        case Kind::Int: return a.as_int() <=> b.as_int();
        // The total order, so that NaNs (last) keep the sort well defined.
        case Kind::Dec: return a.as_dec().total_cmp(b.as_dec());
        case Kind::Str: return a.as_str() <=> b.as_str();
        case Kind::Bool: return a.as_bool() <=> b.as_bool();
        case Kind::Byte: return a.as_byte() <=> b.as_byte();
        case Kind::Null: return std::strong_ordering::equal;
        case Kind::Vec:
        case Kind::Map:
        case Kind::Box:
        case Kind::Bytes: break;
    }
    return left.text_ <=> right.text_;
}

std::strong_ordering value_sort_order(const Val& left, const Val& right) {
    return compare(SortKey(left), SortKey(right));
}

bool partition_keys_equal(const Val& left, const Val& right) noexcept {
    if (left.kind() != right.kind() || left.is_box()) return false;
    return left.eq(right);
}

}  // namespace kiv::lang::kiv::coll

namespace kiv::lang::kiv::coll_ordering {
namespace {

using ::kiv::val::Val;
using ::kiv::val::ValVec;
using coll::SortKey;

KivlibResult reduce_native(::kiv::lang::vm::VM& machine, KivlibArgs args) {
    if (args.size() != 3) return std::unexpected(arity_message("::kiv::coll/reduce", 3, args.size()));
    const Val& collection = args[0];
    Val accumulator = args[2];
    if (collection.is_null()) {
        ::kiv::lang::vm::logger().debug("VM: reduce_vm_aware - collection is null, returning init value");
        return accumulator;
    }
    if (!coll::is_walkable(collection, {.str = false, .iterator = true}))
        return std::unexpected(std::string("Reduce requires a collection (Vec, Map, or Iter)"));
    auto fold = [&](std::span<const Val> element) -> coll::WalkStatus {
        const std::array<Val, 2> call_args{std::move(accumulator), element[0]};
        auto next = coll::call_with_args(machine, args[1], call_args);
        if (!next) return std::unexpected("Reduce function call failed: " + next.error());
        accumulator = std::move(*next);
        return {};
    };
    if (auto walked = coll::for_each_element(collection, coll::EntryForm::Pair, "Reduce", fold); !walked)
        return std::unexpected(std::move(walked.error()));
    return accumulator;
}

// An element and the key it is sorted by.
struct Keyed {
    SortKey key;
    const Val* element;
};

// Copies of the elements in ascending key order; equal keys keep their
// input order.
Val in_key_order(std::vector<Keyed> keyed) {
    std::ranges::stable_sort(keyed, [](const Keyed& a, const Keyed& b) { return compare(a.key, b.key) < 0; });
    ValVec sorted;
    sorted.reserve(keyed.size());
    for (const Keyed& entry : keyed) sorted.push_back(*entry.element);
    return Val::vec(std::move(sorted));
}

// The characters in code point order, which is the byte order of their
// UTF-8 forms.
Val sorted_characters(std::string_view text) {
    std::vector<std::string_view> characters;
    (void)coll::for_each_char(text, [&](std::string_view character) -> coll::WalkStatus {
        characters.push_back(character);
        return {};
    });
    std::ranges::stable_sort(characters);
    std::string sorted;
    sorted.reserve(text.size());
    for (std::string_view character : characters) sorted += character;
    return Val::from_string(std::move(sorted));
}

KivlibResult sort_native(KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message("::kiv::coll/sort", 1, args.size()));
    const Val& collection = args[0];
    if (collection.is_str()) return sorted_characters(collection.as_str());
    if (!collection.is_vec()) return std::unexpected(std::string("sort requires a collection"));
    std::vector<Keyed> keyed;
    keyed.reserve(collection.as_vec().size());
    for (const Val& element : collection.as_vec()) keyed.push_back({SortKey(element), &element});
    return in_key_order(std::move(keyed));
}

KivlibResult sort_by_native(::kiv::lang::vm::VM& machine, KivlibArgs args) {
    if (args.size() != 2) return std::unexpected(arity_message("::kiv::coll/sort-by", 2, args.size()));
    const Val& collection = args[0];
    if (!collection.is_vec()) return std::unexpected(std::string("sort-by requires a vector"));
    const ValVec& elements = collection.as_vec();
    // Every key first, one call per element; the sort then only compares.
    ValVec keys;
    keys.reserve(elements.size());
    for (const Val& element : elements) {
        auto key = coll::call_with_arg(machine, args[1], element);
        if (!key) return std::unexpected("Sort-by key function call failed: " + key.error());
        keys.push_back(std::move(*key));
    }
    std::vector<Keyed> keyed;
    keyed.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) keyed.push_back({SortKey(keys[i]), &elements[i]});
    return in_key_order(std::move(keyed));
}

KivlibResult partition_by_native(::kiv::lang::vm::VM& machine, KivlibArgs args) {
    if (args.size() != 2) return std::unexpected(arity_message("::kiv::coll/partition-by", 2, args.size()));
    const Val& collection = args[0];
    if (!collection.is_vec()) return std::unexpected(std::string("partition-by requires a vector"));
    ValVec runs;
    ValVec run;
    std::optional<Val> previous_key;
    for (const Val& element : collection.as_vec()) {
        auto key = coll::call_with_arg(machine, args[1], element);
        if (!key) return std::unexpected("Partition-by function call failed: " + key.error());
        if (previous_key && !coll::partition_keys_equal(*key, *previous_key)) runs.push_back(Val::vec(std::exchange(run, {})));
        run.push_back(element);
        previous_key = std::move(*key);
    }
    if (!run.empty()) runs.push_back(Val::vec(std::move(run)));
    return Val::vec(std::move(runs));
}

}  // namespace

std::vector<NativeImplementation> natives() {
    return {
        {"::kiv::coll/reduce", KivlibFunction::VmAware{reduce_native}},
        {"::kiv::coll/sort", KivlibFunction::Regular{sort_native}},
        {"::kiv::coll/sort-by", KivlibFunction::VmAware{sort_by_native}},
        {"::kiv::coll/partition-by", KivlibFunction::VmAware{partition_by_native}},
    };
}

}  // namespace kiv::lang::kiv::coll_ordering
