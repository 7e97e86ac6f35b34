#pragma once
// Name lookups over a compiler's symbol state: whether, and where, a name as
// written in source is known. The compiler asks while checking references;
// the language server asks for names in a document. Nothing is changed.

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kiv/lang/bytecode/namespace_registry.hpp"
#include "kiv/lang/bytecode/text_map.hpp"

namespace kiv::lang::resolution {

// The names one lexical scope binds. The lookups only test membership, so
// a scope is its set of names whatever records its owner keeps beside.
using Scope = std::unordered_set<std::string, bytecode::TextHash, std::equal_to<>>;

// The part of a symbol state the lookups read, borrowed from its owner (the
// compiler or the language server) for the duration of the lookups.
struct SymbolState {
    const bytecode::NamespaceRegistry* namespaces = nullptr;
    // Path text of the namespace being compiled or analysed ("::a::b").
    std::string_view current_namespace{};
    // Outermost first, innermost last.
    std::span<const Scope> scopes{};
    // Core functions by bare name; absent when null.
    const bytecode::TextOrderedMap<std::uint32_t>* core_functions = nullptr;
    // Texts the compiler declared: names as written and "<namespace>/<name>".
    const std::unordered_set<std::string>* declared_names = nullptr;
    // Native function names, known as written (the bare "println" and the
    // qualified "::kiv::..." names); consulted last, only when supplied.
    const std::unordered_set<std::string>* native_names = nullptr;
};

struct SymbolResolution {
    std::string name{};
    // The name itself when it is qualified and its namespace defines it.
    std::vector<std::string> qualified_matches{};
    bool in_scope = false;
    bool in_namespace = false;
    bool in_core = false;
    bool in_declared_names = false;

    friend bool operator==(const SymbolResolution&, const SymbolResolution&) = default;
};

// The built-in that calls a function reference with a list of arguments.
inline constexpr std::string_view call_lib_name = "call-lib";

// "::a::b/name": the namespace before the last "/" defines the name after it.
bool is_qualified_defined(const SymbolState& state, std::string_view name);
// Scopes, then the current namespace, then the core functions.
bool is_defined(const SymbolState& state, std::string_view name);
// Scopes, then the declared names (qualified by the current namespace, then
// as written) and the core functions; the current namespace is not asked.
bool resolve_qualified(const SymbolState& state, std::string_view name);
// Every source that knows the name, each asked on its own.
SymbolResolution resolve_symbol(const SymbolState& state, std::string_view name);

}  // namespace kiv::lang::resolution
