#include "kiv/placeholder.hpp"

#include <algorithm>
#include <array>
#include <cassert>

namespace kiv {

namespace {

constexpr std::array kPlaceholders{
    Placeholder{"reading compiled lambdas", "the code generator"},
    Placeholder{"writing compiled lambdas", "the JSON form of instructions"},
    Placeholder{"evaluating source", "the engine"},
    Placeholder{"kiv dev", "the service modes"},
};

}  // namespace

std::span<const Placeholder> placeholders() { return kPlaceholders; }

std::string not_available(std::string_view name) {
    assert(std::ranges::any_of(kPlaceholders, [&](const Placeholder& p) { return p.name == name; }));
    return std::string(name) + " is not available yet";
}

}  // namespace kiv
