#pragma once

// The table of MIME types by file extension, and by type the extensions.
// Both directions ignore letter case.

#include <optional>
#include <string_view>
#include <vector>

namespace kiv::lang::kiv::mime {

// The preferred type of a file extension (given without its dot).
std::optional<std::string_view> type_of_extension(std::string_view extension);

// The extensions of a type in alphabetical order; a top-level type "*"
// stands for every type, a subtype "*" for every type under its top-level
// type (then type by type, each extension once).
std::vector<std::string_view> extensions_of_type(std::string_view top_level, std::string_view subtype);

}  // namespace kiv::lang::kiv::mime
