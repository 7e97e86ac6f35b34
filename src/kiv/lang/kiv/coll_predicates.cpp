#include "kiv/lang/kiv/coll_predicates.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/coll_callable.hpp"
#include "kiv/lang/kiv/coll_elements.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::kiv::coll_predicates {
namespace {

using ::kiv::val::Kind;
using ::kiv::val::Val;
using ::kiv::val::ValVec;
using coll::EntryForm;
using coll::WalkStatus;

// Calls the predicate; a failed call becomes the native's failure text.
std::expected<Val, std::string> test(::kiv::lang::vm::VM& machine, const Val& predicate,
                                     std::span<const Val> element, std::string_view call_failed) {
    auto result = coll::call_with_args(machine, predicate, element);
    if (!result) return std::unexpected(std::string(call_failed) + result.error());
    return std::move(*result);
}

// The element as filter keeps it: a Map entry as [key, value].
Val kept_element(std::span<const Val> element) {
    return element.size() == 2 ? Val::vec({element[0], element[1]}) : element[0];
}

KivlibResult filter_native(::kiv::lang::vm::VM& machine, KivlibArgs args) {
    if (args.size() != 2) return std::unexpected(arity_message("::kiv::coll/filter", 2, args.size()));
    const Val& collection = args[0];
    if (collection.is_null()) return Val::vec(ValVec{});
    if (!coll::is_walkable(collection, {.str = true, .iterator = true}))
        return std::unexpected(std::string("Filter function expects a collection (Vec, Map, Str, or Iter)"));
    ValVec kept;
    auto keep_truthy = [&](std::span<const Val> element) -> WalkStatus {
        auto result = test(machine, args[1], element, "Filter predicate call failed: ");
        if (!result) return std::unexpected(std::move(result.error()));
        if (result->is_truthy()) kept.push_back(kept_element(element));
        return {};
    };
    if (auto walked = coll::for_each_element(collection, EntryForm::KeyAndValue, "Filter", keep_truthy); !walked)
        return std::unexpected(std::move(walked.error()));
    return Val::vec(std::move(kept));
}

// Gathers the kept elements into a value of the collection's own kind.
class SameKindResult {
public:
    explicit SameKindResult(Kind kind) : kind_(kind) {}

    void add(std::span<const Val> element) {
        switch (kind_) {
            case Kind::Map: entries_.insert(element[0], element[1]); return;
            case Kind::Str: text_ += element[0].as_str(); return;
            default: items_.push_back(element[0]); return;
        }
    }

    Val take() {
        switch (kind_) {
            case Kind::Map: return Val::map(std::move(entries_));
            case Kind::Str: return Val::from_string(std::move(text_));
            default: return Val::vec(std::move(items_));
        }
    }

private:
    Kind kind_;
    ValVec items_;
    ::kiv::val::ValMap entries_;
    std::string text_;
};

KivlibResult remove_native(::kiv::lang::vm::VM& machine, KivlibArgs args) {
    if (args.size() != 2) return std::unexpected(arity_message("::kiv::coll/remove", 2, args.size()));
    const Val& collection = args[0];
    if (!coll::is_walkable(collection, {.str = true, .iterator = false}))
        return std::unexpected(std::string("remove requires a collection"));
    SameKindResult kept(collection.kind());
    auto keep_failing = [&](std::span<const Val> element) -> WalkStatus {
        auto result = test(machine, args[1], element, "Remove predicate call failed: ");
        if (!result) return std::unexpected(std::move(result.error()));
        if (!holds(*result)) kept.add(element);
        return {};
    };
    if (auto walked = coll::for_each_element(collection, EntryForm::KeyAndValue, "Remove", keep_failing); !walked)
        return std::unexpected(std::move(walked.error()));
    return kept.take();
}

// some and all: the walk ends at the first element whose test result is
// `decisive`, with that answer; without one the answer is the opposite.
struct Quantifier {
    std::string_view name;
    bool decisive;
    bool null_gives_false;
    std::string_view kind_error;
    std::string_view call_failed;
};

constexpr Quantifier quantifiers[] = {
    {"::kiv::coll/some", true, true, "some requires a collection", "Some predicate call failed: "},
    {"::kiv::coll/all", false, false, "all requires a collection", "All predicate call failed: "},
};

KivlibResult quantify(const Quantifier& quantifier, ::kiv::lang::vm::VM& machine, KivlibArgs args) {
    if (args.size() != 2) return std::unexpected(arity_message(quantifier.name, 2, args.size()));
    const Val& collection = args[0];
    if (quantifier.null_gives_false && collection.is_null()) return Val::boolean(false);
    if (!coll::is_walkable(collection, {})) return std::unexpected(std::string(quantifier.kind_error));
    // Whether this element decides the answer; a failed call ends the native.
    auto decides = [&](const Val& element) -> std::expected<bool, std::string> {
        auto result = test(machine, args[1], std::span<const Val>(&element, 1), quantifier.call_failed);
        if (!result) return std::unexpected(std::move(result.error()));
        return holds(*result) == quantifier.decisive;
    };
    // Stops at a failed call or at the deciding element.
    std::expected<bool, std::string> decided = false;
    auto stops = [&](const Val& element) {
        decided = decides(element);
        return !decided || *decided;
    };
    if (collection.is_vec())
        std::ranges::any_of(collection.as_vec(), stops);
    else
        std::ranges::any_of(collection.as_map(), [&](const auto& entry) { return stops(Val::vec({entry.first, entry.second})); });
    if (!decided) return std::unexpected(std::move(decided.error()));
    if (*decided) return Val::boolean(quantifier.decisive);
    return Val::boolean(!quantifier.decisive);
}

}  // namespace

bool holds(const Val& value) noexcept {
    switch (value.kind()) {
        case Kind::Bool: return value.as_bool();
        case Kind::Null: return false;
        case Kind::Int: return value.as_int() != 0;
        case Kind::Str: return !value.as_str().empty();
        case Kind::Vec: return !value.as_vec().empty();
        case Kind::Map: return !value.as_map().empty();
        case Kind::Dec:
        case Kind::Box:
        case Kind::Byte:
        case Kind::Bytes: return true;
    }
    return true;
}

std::vector<NativeImplementation> natives() {
    std::vector<NativeImplementation> implementations{
        {"::kiv::coll/filter", KivlibFunction::VmAware{filter_native}},
        {"::kiv::coll/remove", KivlibFunction::VmAware{remove_native}},
    };
    for (const auto& quantifier : quantifiers)
        implementations.push_back({quantifier.name, KivlibFunction::VmAware{[&quantifier](auto& machine, KivlibArgs args) {
                                       return quantify(quantifier, machine, args);
                                   }}});
    return implementations;
}

}  // namespace kiv::lang::kiv::coll_predicates
