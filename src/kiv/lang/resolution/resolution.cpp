#include "kiv/lang/resolution/resolution.hpp"

#include <ranges>

namespace kiv::lang::resolution {

namespace {

bool is_qualified(std::string_view name) { return name.starts_with("::"); }

bool in_scopes(const SymbolState& state, std::string_view name) {
    for (const Scope& scope : std::views::reverse(state.scopes)) {
        if (scope.contains(name)) return true;
    }
    return false;
}

bool namespace_holds(const SymbolState& state, std::string_view path, std::string_view name) {
    if (state.namespaces == nullptr) return false;
    const bytecode::NamespaceInfo* info = state.namespaces->find(path);
    return info != nullptr && info->variables.contains(name);
}

bool in_current_namespace(const SymbolState& state, std::string_view name) {
    return namespace_holds(state, state.current_namespace, name);
}

bool in_core(const SymbolState& state, std::string_view name) {
    return state.core_functions != nullptr && state.core_functions->contains(name);
}

bool declared(const SymbolState& state, std::string name) {
    return state.declared_names != nullptr && state.declared_names->contains(name);
}

bool is_native(const SymbolState& state, std::string_view name) {
    return state.native_names != nullptr && state.native_names->contains(std::string(name));
}

bool defined_without_natives(const SymbolState& state, std::string_view name) {
    if (name == call_lib_name) return true;
    if (is_qualified(name)) return is_qualified_defined(state, name);
    return in_scopes(state, name) || in_current_namespace(state, name) || in_core(state, name);
}

bool resolved_without_natives(const SymbolState& state, std::string_view name) {
    if (name == call_lib_name) return true;
    if (is_qualified(name)) return declared(state, std::string(name)) || is_qualified_defined(state, name);
    return in_scopes(state, name) || declared(state, std::string(state.current_namespace) + "/" + std::string(name)) ||
           in_core(state, name) || declared(state, std::string(name));
}

}  // namespace

bool is_qualified_defined(const SymbolState& state, std::string_view name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string_view::npos) return false;
    return namespace_holds(state, name.substr(0, slash), name.substr(slash + 1));
}

bool is_defined(const SymbolState& state, std::string_view name) {
    return defined_without_natives(state, name) || is_native(state, name);
}

bool resolve_qualified(const SymbolState& state, std::string_view name) {
    return resolved_without_natives(state, name) || is_native(state, name);
}

SymbolResolution resolve_symbol(const SymbolState& state, std::string_view name) {
    SymbolResolution resolution{.name = std::string(name)};
    if (is_qualified(name) && is_qualified_defined(state, name)) resolution.qualified_matches.emplace_back(name);
    resolution.in_scope = in_scopes(state, name);
    resolution.in_namespace = in_current_namespace(state, name);
    resolution.in_core = in_core(state, name);
    resolution.in_declared_names = declared(state, std::string(name));
    return resolution;
}

}  // namespace kiv::lang::resolution
