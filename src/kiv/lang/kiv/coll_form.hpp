#pragma once

// Sameness of form: two values that would print the same debug form, decided
// on the values themselves rather than on formatted text. The kinds must
// match (Int 1 is not Byte 1 or Dec 1), decimals match digit for digit and
// scale for scale (1.0 is not 1.00), lists and maps element by element in
// order (maps with the same entries in another order differ), boxed objects
// by their debug form.

#include <cstddef>

#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::coll_form {

bool same_form(const ::kiv::val::Val& a, const ::kiv::val::Val& b);

// Equal for values of the same form.
std::size_t form_hash(const ::kiv::val::Val& value);

// For hashed containers keyed by form.
struct FormHash {
    std::size_t operator()(const ::kiv::val::Val& value) const { return form_hash(value); }
};
struct FormEq {
    bool operator()(const ::kiv::val::Val& a, const ::kiv::val::Val& b) const { return same_form(a, b); }
};

}  // namespace kiv::lang::kiv::coll_form
