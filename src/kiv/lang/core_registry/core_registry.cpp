#include "kiv/lang/core_registry/core_registry.hpp"

#include "kiv/log.hpp"

namespace kiv::lang::core_registry {

namespace {

bool marks_core(const val::Val& meta) {
    if (meta.is_str()) return meta.as_str() == "core";
    if (meta.is_vec()) {
        for (const val::Val& element : meta.as_vec()) {
            if (element.is_str() && element.as_str() == "core") return true;
        }
        return false;
    }
    if (meta.is_map()) {
        const val::Val* core = meta.get("core");
        return core != nullptr && core->is_bool() && core->as_bool();
    }
    return false;
}

}  // namespace

std::string_view core_variable_kind_name(CoreVariableKind kind) {
    switch (kind) {
        case CoreVariableKind::Function: return "Function";
        case CoreVariableKind::Type: return "TypeConstructor";
        case CoreVariableKind::Other: break;
    }
    return "Constant";
}

void CoreRegistry::register_variable(std::string_view name, ast::Value value, std::string_view namespace_name,
                                     CoreVariableKind kind) {
    variables_.insert_or_assign(std::string(name), CoreVariable{std::move(value), std::string(namespace_name), kind});
    by_namespace_[std::string(namespace_name)].emplace_back(name);
}

const CoreVariable* CoreRegistry::get(std::string_view name) const {
    auto found = variables_.find(name);
    return found != variables_.end() ? &found->second : nullptr;
}

const std::vector<std::string>* CoreRegistry::names_of(std::string_view namespace_name) const {
    auto found = by_namespace_.find(namespace_name);
    return found != by_namespace_.end() ? &found->second : nullptr;
}

CoreVariableKind core_variable_kind_of(const ast::Value& value) {
    if (value.is<ast::Value::Fn>()) return CoreVariableKind::Function;
    if (value.is<ast::TypeDef>()) return CoreVariableKind::Type;
    return CoreVariableKind::Other;
}

bool is_core_marked(const ast::Value& value, const std::optional<ast::Meta>& meta) {
    if (meta && marks_core(meta->val)) return true;
    const auto* type_def = value.if_is<ast::TypeDef>();
    return type_def != nullptr && type_def->meta && marks_core(type_def->meta->val);
}

CoreRegistry extract_core_functions(const ast::OrderedMap<ast::NsPath, ast::Namespace>& namespaces) {
    static spdlog::logger& log = ::kiv::log::target("kiv::lang::core_registry");
    log.debug("Extracting core variables from {} namespaces (from cached AST)", namespaces.size());
    CoreRegistry registry;
    std::size_t count = 0;
    for (const auto& [path, ns] : namespaces) {
        const std::string namespace_name = path.to_string();
        for (const auto& [var, value] : ns.scope) {
            if (!is_core_marked(value, var.meta)) continue;
            ++count;
            log.trace("Found core variable: {} in namespace {}", var.sym.name, namespace_name);
            registry.register_variable(var.sym.name, value, namespace_name, core_variable_kind_of(value));
        }
    }
    log.debug("Extracted {} core variables from cached AST", count);
    return registry;
}

}  // namespace kiv::lang::core_registry
