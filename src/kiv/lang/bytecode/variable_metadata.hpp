#pragma once
// What a StoreVar instruction records about the variable it binds.

#include <compare>
#include <optional>
#include <string>

#include "kiv/lang/bytecode/source_location.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::bytecode {

struct VariableMetadata {
    std::string name{};
    std::string namespace_{};
    // The namespace whose scope holds the variable.
    std::optional<std::string> static_scope{};
    // The metadata value written on the definition.
    std::optional<::kiv::val::Val> meta{};
    std::optional<SourceLocation> source{};

    // Compiled code compares values by exact representation (1.5 and 1.50 differ).
    friend bool operator==(const VariableMetadata& a, const VariableMetadata& b);
    friend std::weak_ordering operator<=>(const VariableMetadata& a, const VariableMetadata& b);
};

void fmt_debug(std::string& out, const VariableMetadata& metadata);

}  // namespace kiv::lang::bytecode
