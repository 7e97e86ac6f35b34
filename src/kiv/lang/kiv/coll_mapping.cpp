#include "kiv/lang/kiv/coll_mapping.hpp"

#include <array>
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/coll_callable.hpp"
#include "kiv/lang/kiv/coll_elements.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::coll_mapping {
namespace {

using ::kiv::val::Val;
using ::kiv::val::ValVec;
using coll::EntryForm;
using coll::WalkStatus;

// How one mapping native differs from the others.
struct MappingNative {
    std::string_view name;
    coll::Walkable walkable;
    bool null_is_empty;
    EntryForm entry_form;
    bool indexed;  // the element's index goes first
    bool splice;   // a Vec result adds its elements
    std::string_view kind_error;
    std::string_view call_failed;
};

constexpr MappingNative mapping_natives[] = {
    {"::kiv::coll/map", {.str = true, .iterator = true}, true, EntryForm::KeyAndValue, false, false,
     "Map function expects a collection (Vec, Map, Str, or Iter)", "Map function call failed: "},
    {"::kiv::coll/map-indexed", {.str = true, .iterator = false}, false, EntryForm::KeyAndValue, true, false,
     "map-indexed requires a collection", "Map-indexed function call failed: "},
    {"::kiv::coll/mapcat", {.str = false, .iterator = false}, true, EntryForm::Pair, false, true,
     "mapcat requires a collection", "Mapcat function call failed: "},
};

void append_result(ValVec& results, Val value, bool splice) {
    if (!splice || !value.is_vec()) {
        results.push_back(std::move(value));
        return;
    }
    // Moves the elements out when the Vec is not shared, copies them otherwise.
    ValVec& parts = value.vec_mut();
    results.insert(results.end(), std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
}

KivlibResult map_collection(const MappingNative& native, ::kiv::lang::vm::VM& machine, KivlibArgs args) {
    if (args.size() != 2) return std::unexpected(arity_message(native.name, 2, args.size()));
    const Val& collection = args[0];
    const Val& function = args[1];
    if (native.null_is_empty && collection.is_null()) return Val::vec(ValVec{});
    if (!coll::is_walkable(collection, native.walkable)) return std::unexpected(std::string(native.kind_error));

    ValVec results;
    results.reserve(coll::known_size(collection));
    std::int64_t index = 0;
    auto apply = [&](std::span<const Val> element) -> WalkStatus {
        std::array<Val, 3> indexed;
        std::span<const Val> call_args = element;
        if (native.indexed) {
            indexed[0] = Val::integer(index++);
            std::copy(element.begin(), element.end(), indexed.begin() + 1);
            call_args = std::span<const Val>(indexed.data(), element.size() + 1);
        }
        auto value = coll::call_with_args(machine, function, call_args);
        if (!value) return std::unexpected(std::string(native.call_failed) + value.error());
        append_result(results, std::move(*value), native.splice);
        return {};
    };
    if (auto walked = coll::for_each_element(collection, native.entry_form, "Map", apply); !walked)
        return std::unexpected(std::move(walked.error()));
    return Val::vec(std::move(results));
}

}  // namespace

std::vector<NativeImplementation> natives() {
    std::vector<NativeImplementation> implementations;
    for (const auto& native : mapping_natives)
        implementations.push_back({native.name, KivlibFunction::VmAware{[&native](auto& machine, KivlibArgs args) {
                                       return map_collection(native, machine, args);
                                   }}});
    return implementations;
}

}  // namespace kiv::lang::kiv::coll_mapping
