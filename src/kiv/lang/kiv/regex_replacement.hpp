#pragma once

// The replacement text of ::kiv::regex/replace and replace-all, expanded for
// one match: "$$" is a "$", "$name", "${name}" and "$1" insert what a group
// captured, and every other "$" stays as it is.

#include <string>
#include <string_view>

#include "kiv/lang/kiv/regex_pattern.hpp"

namespace kiv::lang::kiv::regex {

// Whether the replacement needs the groups of a match at all.
bool refers_to_groups(std::string_view replacement);

// Appends the expansion of `replacement` for `match` of `pattern` in `text`.
void append_expansion(std::string& out, std::string_view replacement, const Pattern& pattern, const Match& match,
                      std::string_view text);

}  // namespace kiv::lang::kiv::regex
