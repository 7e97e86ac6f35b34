#include "kiv/lang/kiv/map.hpp"

#include <string>
#include <string_view>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/val/val.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::kiv::map {
namespace {

using ::kiv::val::Val;

// A Map gives a part of its first entry; any other value is its own answer.
struct FirstEntryPart {
    std::string_view name;
    std::string_view empty_error;
    const Val& (*part)(const ::kiv::val::ValMap::Entry&);
};

constexpr FirstEntryPart parts[] = {
    {"::kiv::map/key", "Cannot extract key from empty map",
     [](const ::kiv::val::ValMap::Entry& entry) -> const Val& { return entry.first; }},
    {"::kiv::map/value", "Cannot extract value from empty map",
     [](const ::kiv::val::ValMap::Entry& entry) -> const Val& { return entry.second; }},
};

KivlibFunction::Body body_of(const FirstEntryPart& part) {
    return KivlibFunction::Regular{[&part](KivlibArgs args) -> KivlibResult {
        if (args.size() != 1) return std::unexpected(arity_message(part.name, 1, args.size()));
        const Val& value = args[0];
        if (!value.is_map()) return value;
        const auto& entries = value.as_map();
        if (entries.empty()) return std::unexpected(std::string(part.empty_error));
        return part.part(entries.nth(0));
    }};
}

}  // namespace

std::vector<NativeImplementation> natives() {
    std::vector<NativeImplementation> implementations;
    for (const auto& part : parts) implementations.push_back({part.name, body_of(part)});
    return implementations;
}

}  // namespace kiv::lang::kiv::map
