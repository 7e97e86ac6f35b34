#include "kiv/lang/kiv/registry.hpp"

#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace kiv::lang::kiv {

KivlibResult KivlibFunction::call(::kiv::lang::vm::VM& vm, KivlibArgs args) const {
    if (const auto* regular = std::get_if<Regular>(&body_)) return regular->call(args);
    return std::get<VmAware>(body_).call(vm, args);
}

const KivlibFunction* KivlibRegistry::get(std::string_view name) const {
    const auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : found->second;
}

std::vector<std::string> KivlibRegistry::names() const {
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const auto& entry : entries_) names.emplace_back(entry.first);
    return names;
}

namespace {

std::string unavailable_message(std::string_view name) {
    std::string message(name);
    message += " is not available yet";
    return message;
}

KivlibFunction::Body placeholder_body(std::string_view name, KivlibFunction::Kind kind) {
    if (kind == KivlibFunction::Kind::Regular) {
        return KivlibFunction::Regular{
            [name](KivlibArgs) -> KivlibResult { return std::unexpected(unavailable_message(name)); }};
    }
    return KivlibFunction::VmAware{[name](::kiv::lang::vm::VM&, KivlibArgs) -> KivlibResult {
        return std::unexpected(unavailable_message(name));
    }};
}

bool is_alias(const NativeName& entry) { return !entry.function_of.empty(); }

// The implementations by name, after checking each against the name table.
std::expected<std::unordered_map<std::string_view, const NativeImplementation*>, std::string> index_implementations(
    std::span<const NativeImplementation> implementations) {
    std::unordered_map<std::string_view, const NativeName*> known;
    for (const auto& entry : native_names()) known.emplace(entry.name, &entry);

    std::unordered_map<std::string_view, const NativeImplementation*> by_name;
    for (const auto& implementation : implementations) {
        const auto name = std::string(implementation.name);
        const auto found = known.find(implementation.name);
        if (found == known.end()) return std::unexpected("unknown native " + name);
        if (is_alias(*found->second)) {
            return std::unexpected("native " + name + " is an alias of " + std::string(found->second->function_of));
        }
        if (static_cast<KivlibFunction::Kind>(implementation.body.index()) != found->second->kind) {
            return std::unexpected("native " + name + " is implemented with the wrong kind");
        }
        if (!by_name.emplace(implementation.name, &implementation).second) {
            return std::unexpected("native " + name + " is implemented twice");
        }
    }
    return by_name;
}

}  // namespace

std::expected<KivlibRegistry, std::string> build_kivlib_registry(
    std::span<const NativeImplementation> implementations) {
    auto by_name = index_implementations(implementations);
    if (!by_name) return std::unexpected(std::move(by_name.error()));

    const auto table = native_names();
    KivlibRegistry registry;
    registry.functions_.reserve(table.size());
    registry.entries_.reserve(table.size());

    // Functions first, so that an alias listed before its function finds it.
    std::unordered_map<std::string_view, const KivlibFunction*> functions;
    std::unordered_set<std::string_view> placeholders;
    for (const auto& entry : table) {
        if (is_alias(entry)) continue;
        const auto implemented = by_name->find(entry.name);
        if (implemented != by_name->end()) {
            registry.functions_.emplace_back(entry.name, implemented->second->body);
        } else {
            registry.functions_.emplace_back(entry.name, placeholder_body(entry.name, entry.kind));
            placeholders.insert(entry.name);
        }
        functions.emplace(entry.name, &registry.functions_.back());
    }

    for (const auto& entry : table) {
        const auto function_name = is_alias(entry) ? entry.function_of : entry.name;
        const auto function = functions.find(function_name);
        if (function == functions.end()) {
            return std::unexpected("native " + std::string(entry.name) + " is an alias of the unknown " +
                                   std::string(function_name));
        }
        if (function->second->kind() != entry.kind) {
            return std::unexpected("native " + std::string(entry.name) + " differs in kind from " +
                                   std::string(function_name));
        }
        if (!registry.entries_.emplace(entry.name, function->second).second) {
            return std::unexpected("native " + std::string(entry.name) + " is listed twice");
        }
        if (placeholders.contains(function_name)) registry.unbuilt_.push_back(entry.name);
    }
    return registry;
}

KivlibRegistry build_kivlib_registry() {
    const auto implementations = native_implementations();
    auto registry = build_kivlib_registry(implementations);
    // Only a broken native table or module gets here; the tests build this
    // registry, so such a change never passes them.
    if (!registry) throw std::logic_error("native registry: " + registry.error());
    return std::move(*registry);
}

const KivlibRegistry& kivlib_registry() {
    static const KivlibRegistry registry = build_kivlib_registry();
    return registry;
}

std::vector<std::string> kivlib_names() { return kivlib_registry().names(); }

bool is_kivlib_name(std::string_view name) { return kivlib_registry().contains(name); }

std::vector<std::string_view> unbuilt_natives() { return kivlib_registry().unbuilt_natives(); }

}  // namespace kiv::lang::kiv
