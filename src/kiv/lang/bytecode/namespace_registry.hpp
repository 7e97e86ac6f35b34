#pragma once
// The namespaces of a compiled program and the variables registered in
// each, in registration order, plus the program's test functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/lang/bytecode/text_map.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::bytecode {

enum class VarType : std::uint8_t { Function, TypeConstructor, Value, CoreFunction };

std::string_view var_type_name(VarType type);

struct VariableInfo {
    std::string name{};
    VarType var_type = VarType::Value;
    std::optional<::kiv::val::Val> metadata{};
    // Index into the program's functions.
    std::optional<std::uint32_t> function_id{};
};

struct NamespaceInfo {
    std::string path{};
    TextOrderedMap<VariableInfo> variables{};
};

// Metadata that marks a test: the text "test", a list holding it, or a map
// whose "test" entry is the boolean true.
bool marks_test(const std::optional<::kiv::val::Val>& metadata);

class NamespaceRegistry {
public:
    // Namespace path text ("::a::b") to its record; first registration order.
    TextOrderedMap<NamespaceInfo> namespaces;
    // "<namespace>/<name>" of every test function, in registration order,
    // once per registration.
    std::vector<std::string> test_functions;

    // Appends an empty namespace unless the path is present.
    void ensure_namespace(std::string_view path);
    // Registers a variable (creating its namespace); a name already present
    // keeps its position and gets the new record.
    void register_variable(std::string_view namespace_path, std::string_view name, VariableInfo info);
    // register_variable under the record's own name.
    void register_function(std::string_view namespace_path, VariableInfo info);

    const NamespaceInfo* find(std::string_view path) const;
    std::vector<std::string> namespace_paths() const;
    // The Function and CoreFunction records of a namespace, in order; empty
    // for an absent namespace.
    std::vector<const VariableInfo*> functions_in(std::string_view path) const;
};

}  // namespace kiv::lang::bytecode
