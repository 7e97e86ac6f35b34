#pragma once

// The pattern language of ::kiv::regex rewritten for the matching engine
// (RE2), which lacks some of it: "\d", "\w" and "\s" become Unicode classes
// (RE2's are ASCII), "(?<name>" becomes "(?P<name>", and the "x" flag
// (ignore whitespace and "#" comments) is applied here, as RE2 has none.
// Backreferences and look-around are refused with a reason of their own.

#include <expected>
#include <string>
#include <string_view>

namespace kiv::lang::kiv::regex {

// Groups nested deeper than this make a pattern invalid.
inline constexpr int max_nesting_depth = 250;

// The engine's form of `pattern`, or why the pattern is not valid.
std::expected<std::string, std::string> to_engine_syntax(std::string_view pattern);

}  // namespace kiv::lang::kiv::regex
