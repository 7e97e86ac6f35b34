#pragma once

// The natives of ::kiv::meta (a definition's metadata and where it was
// written) and the test marker ::kiv::test/is-test built on them.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/lang/kiv/registry.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::meta {

std::vector<NativeImplementation> natives();

// Reads metadata the compiled program keeps as text. Lenient and flat: no
// escapes, no nesting; a list or map element that reads as nothing else is
// kept as its text. Fails with "Cannot parse JSON: <trimmed text>".
std::expected<::kiv::val::Val, std::string> parse_json_value(std::string_view text);

}  // namespace kiv::lang::kiv::meta
