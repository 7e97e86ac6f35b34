#pragma once

// Walking the elements of a collection in its order, as the higher-order
// collection natives hand them to their function: a Vec by position, a Map
// in insertion order, a Str character by character (each as a one-character
// Str), an iterator in yield order (consuming it). The iterator's lock is
// held only while one step is taken, never while an element is visited.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kiv/lang/kiv/iter_handle.hpp"
#include "kiv/val/unicode.hpp"
#include "kiv/val/val.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::kiv::coll {

// Ok to go on; an error text (the native's own failure) ends the walk.
using WalkStatus = std::expected<void, std::string>;

// How a Map entry reaches the visitor: as key and value, or as one
// two-element Vec [key, value].
enum class EntryForm : std::uint8_t { KeyAndValue, Pair };

// The characters of a text, one by one, as byte ranges of it.
template <class Visit>
WalkStatus for_each_char(std::string_view text, Visit&& visit) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        ::kiv::val::unicode::next_code_point(text, pos);
        if (auto status = visit(text.substr(start, pos - start)); !status) return status;
    }
    return {};
}

// Steps the iterator to its end. `label` opens its failure texts:
// "<label>: iterator error: " and "<label>: failed to lock iterator: ".
template <class Visit>
WalkStatus for_each_item(const iter::IterHandle& handle, std::string_view label, Visit&& visit) {
    for (;;) {
        auto step = handle.step();
        if (!step) {
            const bool lock = step.error().cause == iter::StepFailure::Cause::Lock;
            return std::unexpected(std::string(label) + (lock ? ": failed to lock iterator: " : ": iterator error: ") +
                                   step.error().text);
        }
        if (step->done) return {};
        if (auto status = visit(std::move(step->value)); !status) return status;
    }
}

// Hands each element to `visit` as the span of arguments it stands for.
// The caller has checked the kind: a Vec, a Map, a Str, or an iterator
// (labelled `iter_label`); any other value has no elements.
template <class Visit>
WalkStatus for_each_element(const ::kiv::val::Val& collection, EntryForm entry_form, std::string_view iter_label,
                            Visit&& visit) {
    using ::kiv::val::Val;
    auto one = [&](const Val& element) { return visit(std::span<const Val>(&element, 1)); };
    if (collection.is_vec()) {
        for (const Val& element : collection.as_vec())
            if (auto status = one(element); !status) return status;
        return {};
    }
    if (collection.is_map()) {
        for (const auto& [key, value] : collection.as_map()) {
            WalkStatus status;
            if (entry_form == EntryForm::Pair) {
                status = one(Val::vec({key, value}));
            } else {
                const std::array<Val, 2> key_and_value{key, value};
                status = visit(std::span<const Val>(key_and_value));
            }
            if (!status) return status;
        }
        return {};
    }
    if (collection.is_str())
        return for_each_char(collection.as_str(), [&](std::string_view character) { return one(Val::str(character)); });
    if (const auto* handle = iter::iter_handle_of(collection))
        return for_each_item(*handle, iter_label, [&](Val item) { return one(item); });
    return {};
}

// The kinds a native walks besides Vec and Map.
struct Walkable {
    bool str = false;
    bool iterator = false;
};

inline bool is_walkable(const ::kiv::val::Val& collection, Walkable walkable) {
    return collection.is_vec() || collection.is_map() || (walkable.str && collection.is_str()) ||
           (walkable.iterator && iter::iter_handle_of(collection) != nullptr);
}

// The number of elements a Vec or Map holds (0 for other kinds): a
// capacity hint for results.
inline std::size_t known_size(const ::kiv::val::Val& collection) {
    if (collection.is_vec()) return collection.as_vec().size();
    if (collection.is_map()) return collection.as_map().size();
    return 0;
}

}  // namespace kiv::lang::kiv::coll
