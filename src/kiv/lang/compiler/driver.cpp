// The compile driver: core variable extraction, variable resolution, type
// checking, then code generation.

#include <algorithm>

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/compiler/log.hpp"
#include "kiv/lang/type_checker/type_checker.hpp"

namespace kiv::lang::compiler {

namespace {

std::optional<::kiv::val::Val> meta_of(const std::optional<ast::Meta>& meta) {
    if (!meta) return std::nullopt;
    return meta->val;
}

bool is_builtin_type_name(std::string_view name) {
    static constexpr std::string_view names[] = {"Bool", "Null", "Vec", "Map", "Str", "Int", "Dec"};
    for (std::string_view builtin : names) {
        if (name == builtin) return true;
    }
    return false;
}

bool is_core_definition(const ast::Var& var, const ast::Value& value) {
    if (has_core_metadata(meta_of(var.meta))) return true;
    const auto* type_def = value.if_is<ast::TypeDef>();
    if (type_def == nullptr) return false;
    if (!type_def->meta) return is_builtin_type_name(type_def->name.name);
    return has_core_metadata(type_def->meta->val, false);
}

GlobalEntry::Kind global_kind_of(const ast::Value& value) {
    if (value.is<ast::Value::Fn>()) return GlobalEntry::Kind::Function;
    if (value.is<ast::TypeDef>()) return GlobalEntry::Kind::Type;
    return GlobalEntry::Kind::Value;
}

bytecode::VarType core_var_type(GlobalEntry::Kind kind) {
    switch (kind) {
        case GlobalEntry::Kind::Function: return bytecode::VarType::CoreFunction;
        case GlobalEntry::Kind::Type: return bytecode::VarType::TypeConstructor;
        case GlobalEntry::Kind::Value: break;
    }
    return bytecode::VarType::Value;
}

CompileErrors code_generation_failure(std::string message) {
    CompileErrors failure;
    failure.errors.push_back(CompileError{CompileError::CallLibError{"compilation", std::move(message)}, std::nullopt});
    return failure;
}

// Sorted, so that failures list their sources in the same order every run.
std::vector<const std::pair<const std::string, std::string>*> files_by_path(
    const std::unordered_map<std::string, std::string>& files) {
    std::vector<const std::pair<const std::string, std::string>*> sorted;
    for (const auto& file : files) sorted.push_back(&file);
    std::ranges::sort(sorted, {}, [](const auto* file) { return file->first; });
    return sorted;
}

}  // namespace

void Compiler::extract_core_variables(const ast::Program& program_tree) {
    auto& log = logger();
    log.trace("Extracting core variables from {} namespaces", program_tree.namespaces.size());
    std::size_t count = 0;
    for (const auto& [path, ns] : program_tree.namespaces) {
        const std::string namespace_path = path.to_string();
        for (const auto& [var, value] : ns.scope) {
            if (!is_core_definition(var, value)) continue;
            ++count;
            log.trace("Found core variable: {} in namespace {}", var.sym.name, namespace_path);
            const GlobalEntry::Kind kind = global_kind_of(value);
            program.namespaces.register_function(
                namespace_path, bytecode::VariableInfo{var.sym.name, core_var_type(kind), meta_of(var.meta), std::nullopt});
            global_types.entries.insert_or_assign(var.sym.name, GlobalEntry{value, namespace_path, kind});
            global_types.namespaces.insert(namespace_path);
        }
    }
    log.trace("Extracted {} core variables total", count);
}

std::expected<void, CompileErrors> Compiler::compile_with_validation(const ast::Program& program_tree) {
    auto& log = logger();
    log.debug("Compiler: Starting compilation with validation");

    log.debug("Compiler: Phase 0 - Core variable extraction");
    extract_core_variables(program_tree);

    log.debug("Compiler: Phase 1 - Variable resolution");
    if (auto resolved = check_variable_resolution(program_tree); !resolved) return resolved;

    log.debug("Compiler: Phase 2 - Type checking");
    type_checker::TypeChecker checker;
    checker.set_current_file(current_file, current_file_source());
    for (const auto* file : files_by_path(source_files)) checker.add_source_file(file->first, file->second);
    if (auto checked = checker.check_program(program_tree); !checked) return std::unexpected(std::move(checked.error()));

    log.debug("Compiler: Phase 3 - Bytecode compilation");
    if (auto compiled = compile_two_pass(program_tree); !compiled)
        return std::unexpected(code_generation_failure(std::move(compiled.error())));
    return {};
}

}  // namespace kiv::lang::compiler
