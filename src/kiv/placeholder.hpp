#pragma once
// Capabilities that exist by name but are not built yet. Each answers with
// one clear error naming itself; the list keeps them from being forgotten.

#include <span>
#include <string>
#include <string_view>

namespace kiv {

struct Placeholder {
    std::string_view name;
    std::string_view arrives_with;
};

std::span<const Placeholder> placeholders();

// "<name> is not available yet"; `name` must be in placeholders().
std::string not_available(std::string_view name);

}  // namespace kiv
