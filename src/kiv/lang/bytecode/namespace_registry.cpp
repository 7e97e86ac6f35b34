#include "kiv/lang/bytecode/namespace_registry.hpp"

#include <algorithm>
#include <array>

#include "kiv/val/val_map.hpp"

namespace kiv::lang::bytecode {

using ::kiv::val::Val;

namespace {

constexpr std::string_view kTestMarker = "test";

bool is_test_text(const Val& value) { return value.is_str() && value.as_str() == kTestMarker; }

}  // namespace

std::string_view var_type_name(VarType type) {
    static constexpr std::array<std::string_view, 4> kNames{"Function", "TypeConstructor", "Value", "CoreFunction"};
    return kNames[static_cast<std::size_t>(type)];
}

bool marks_test(const std::optional<Val>& metadata) {
    if (!metadata) return false;
    if (is_test_text(*metadata)) return true;
    if (metadata->is_vec()) return std::ranges::any_of(metadata->as_vec(), is_test_text);
    if (metadata->is_map()) {
        const Val* flag = metadata->as_map().get(kTestMarker);
        return flag != nullptr && flag->is_bool() && flag->as_bool();
    }
    return false;
}

void NamespaceRegistry::ensure_namespace(std::string_view path) {
    if (namespaces.find(path) == namespaces.end()) namespaces.emplace(std::string(path), NamespaceInfo{std::string(path), {}});
}

void NamespaceRegistry::register_variable(std::string_view namespace_path, std::string_view name, VariableInfo info) {
    ensure_namespace(namespace_path);
    if (info.var_type == VarType::Function && marks_test(info.metadata))
        test_functions.push_back(std::string(namespace_path) + "/" + std::string(name));
    auto& variables = namespaces.find(namespace_path).value().variables;
    if (auto it = variables.find(name); it != variables.end()) it.value() = std::move(info);
    else variables.emplace(std::string(name), std::move(info));
}

void NamespaceRegistry::register_function(std::string_view namespace_path, VariableInfo info) {
    const std::string name = info.name;
    register_variable(namespace_path, name, std::move(info));
}

const NamespaceInfo* NamespaceRegistry::find(std::string_view path) const {
    auto it = namespaces.find(path);
    return it == namespaces.end() ? nullptr : &it->second;
}

std::vector<std::string> NamespaceRegistry::namespace_paths() const {
    std::vector<std::string> paths;
    paths.reserve(namespaces.size());
    for (const auto& [path, info] : namespaces) paths.push_back(path);
    return paths;
}

std::vector<const VariableInfo*> NamespaceRegistry::functions_in(std::string_view path) const {
    std::vector<const VariableInfo*> functions;
    const NamespaceInfo* info = find(path);
    if (info == nullptr) return functions;
    for (const auto& [name, variable] : info->variables)
        if (variable.var_type == VarType::Function || variable.var_type == VarType::CoreFunction)
            functions.push_back(&variable);
    return functions;
}

}  // namespace kiv::lang::bytecode
