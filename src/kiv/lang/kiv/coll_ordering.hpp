#pragma once

// The ordering natives of ::kiv::coll: reduce folds a collection with a
// function, sort orders a Vec (or the characters of a Str), sort-by orders a
// Vec by keys a function computes, and partition-by cuts a Vec into runs of
// elements with equal keys.

#include <compare>
#include <string>
#include <vector>

#include "kiv/lang/kiv/registry.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::coll {

// The order of sort and sort-by. Two Ints, Decs, Strs (by bytes), Bools or
// Bytes compare by value; every other pair compares by the two debug forms
// as texts: different kinds by kind name (Bool < Box < Byte < Bytes < Dec <
// Int < Map < Null < Str < Vec, so every Dec before every Int), and two
// Vecs, Maps, Boxes or Bytes by their texts.
//
// A sort key builds the debug form once, and only for the kinds whose
// order needs it; sorting compares keys, never fresh texts.
class SortKey {
public:
    explicit SortKey(const ::kiv::val::Val& value);
    const ::kiv::val::Val& value() const noexcept { return *value_; }
    friend std::strong_ordering compare(const SortKey& left, const SortKey& right) noexcept;

private:
    const ::kiv::val::Val* value_;
    std::string text_;
};

std::strong_ordering value_sort_order(const ::kiv::val::Val& left, const ::kiv::val::Val& right);

// The key equality of partition-by: same kind and equal value, with Vecs
// and Maps compared element by element and a Box equal to nothing.
bool partition_keys_equal(const ::kiv::val::Val& left, const ::kiv::val::Val& right) noexcept;

}  // namespace kiv::lang::kiv::coll

namespace kiv::lang::kiv::coll_ordering {

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::coll_ordering
