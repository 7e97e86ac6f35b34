#pragma once
// The program's registered type conversions: (source type, target type) to
// the name of the variable that holds the conversion function.

#include <cstddef>
#include <functional>
#include <string>

#include <tsl/ordered_map.h>

namespace kiv::lang::compiler {

// A registered conversion: the source type as written and the target's
// short name (the text after its last "/").
struct ImplementationKey {
    std::string source_type;
    std::string target_type;
    friend bool operator==(const ImplementationKey&, const ImplementationKey&) = default;
};

struct ImplementationKeyHash {
    std::size_t operator()(const ImplementationKey& key) const noexcept {
        const std::size_t source = std::hash<std::string>{}(key.source_type);
        return source ^ (std::hash<std::string>{}(key.target_type) + 0x9e3779b97f4a7c15ULL + (source << 6) + (source >> 2));
    }
};

// Conversion to the name of the variable holding its implementation.
using TypeImplementations = tsl::ordered_map<ImplementationKey, std::string, ImplementationKeyHash>;

}  // namespace kiv::lang::compiler
