#pragma once
// Equality and hashing of values by exact representation, for the records
// of compiled code: unlike language equality, Dec 1.5 and 1.50 differ, Int 5
// and Byte 5 differ, a Vec never equals Bytes, and maps are equal only with
// equal entries in the same order. Boxed objects compare with their own
// equality (a compiled lambda exactly, field by field).

#include "kiv/val/hasher.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::bytecode {

bool exact_equal(const ::kiv::val::Val& a, const ::kiv::val::Val& b);
// Consistent with exact_equal: exactly equal values feed the same.
void exact_hash(const ::kiv::val::Val& value, ::kiv::val::Hasher& hasher);

}  // namespace kiv::lang::bytecode
