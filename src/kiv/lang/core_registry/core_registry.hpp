#pragma once
// The core variables of a program: definitions marked "core", which every
// namespace may use by bare name.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/lang/ast/ast.hpp"
#include "kiv/lang/ast/program.hpp"
#include "kiv/lang/bytecode/text_map.hpp"

namespace kiv::lang::core_registry {

enum class CoreVariableKind : std::uint8_t { Function, Type, Other };

std::string_view core_variable_kind_name(CoreVariableKind kind);

struct CoreVariable {
    ast::Value value;
    std::string namespace_;
    CoreVariableKind kind = CoreVariableKind::Other;
};

class CoreRegistry {
public:
    // Replaces an entry of the same name in place; lists the name under its
    // namespace either way.
    void register_variable(std::string_view name, ast::Value value, std::string_view namespace_name,
                           CoreVariableKind kind);
    const CoreVariable* get(std::string_view name) const;
    std::size_t len() const noexcept { return variables_.size(); }
    const bytecode::TextOrderedMap<CoreVariable>& variables() const noexcept { return variables_; }
    const std::vector<std::string>* names_of(std::string_view namespace_name) const;

private:
    bytecode::TextOrderedMap<CoreVariable> variables_;
    bytecode::TextHashMap<std::vector<std::string>> by_namespace_;
};

// The kind a definition registers as.
CoreVariableKind core_variable_kind_of(const ast::Value& value);

// Whether metadata marks a definition core: "core", a list holding "core",
// or a map with "core": true; failing that, a type definition's own
// metadata by the same test.
bool is_core_marked(const ast::Value& value, const std::optional<ast::Meta>& meta);

// The core variables of parsed (or cached) namespaces, by the metadata rules.
CoreRegistry extract_core_functions(const ast::OrderedMap<ast::NsPath, ast::Namespace>& namespaces);

}  // namespace kiv::lang::core_registry
