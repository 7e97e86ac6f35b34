// The program compile: tables first (lazy parameters, callable names,
// namespace imports), then every type definition of every namespace, then
// all other definitions with the main namespace last, so that any function
// body can use any type of the program whatever the order of the files.

#include <algorithm>

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/compiler/log.hpp"
#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::compiler {

namespace {

std::string join_flags(const std::vector<bool>& flags) {
    std::string out = "[";
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (i > 0) out += ", ";
        out += flags[i] ? "true" : "false";
    }
    return out + "]";
}

std::uint64_t character_count(std::string_view text) {
    return static_cast<std::uint64_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

struct KnownCounts {
    std::size_t user_functions = 0;
    std::size_t type_constructors = 0;
    std::size_t enum_variants = 0;
};

}  // namespace

ast::NsRef Compiler::resolve_namespace_alias(const ast::NsRef& reference) const {
    ast::NsRef resolved = reference;
    if (auto alias = current_aliases.find(reference.ns); alias != current_aliases.end()) resolved.ns = alias->second;
    return resolved;
}

namespace {

void extract_lazy_params(Compiler& compiler, const ast::Program& program_tree) {
    auto& log = logger();
    for (const auto& [path, ns] : program_tree.namespaces) {
        const std::string namespace_path = path.to_string();
        for (const auto& [var, value] : ns.scope) {
            const auto* fn = value.if_is<ast::Value::Fn>();
            if (fn == nullptr) continue;
            const std::string name = namespace_path + "/" + var.sym.name;
            for (const ast::FnDef& def : fn->defs) {
                LazyParams record;
                for (const ast::FnArg& arg : def.args.args) record.lazy_params.push_back(arg.lazy);
                if (std::ranges::none_of(record.lazy_params, [](bool lazy) { return lazy; })) continue;
                record.is_variadic = def.args.variadic;
                log.trace("Compiler: Pre-extracted lazy params for '{}': {}, variadic={}", name,
                          join_flags(record.lazy_params), record.is_variadic);
                compiler.pre_extracted_lazy_params.insert_or_assign(name, record);
                compiler.pre_extracted_lazy_params.insert_or_assign(
                    name + "/" + std::to_string(def.args.args.size()), std::move(record));
            }
        }
    }
    log.debug("Compiler: Extracted lazy params for {} functions", compiler.pre_extracted_lazy_params.size());
}

void add_known_type(Compiler& compiler, const std::string& name, const ast::TypeDef& type_def, KnownCounts& counts) {
    auto& known = compiler.known_functions;
    if (type_def.constructor_functions) {
        known.insert(name);
        ++counts.type_constructors;
        for (const ast::FnDef& def : *type_def.constructor_functions)
            known.insert(name + "/" + std::to_string(def.args.args.size()));
    } else if (type_def.fields) {
        known.insert(name);
        ++counts.type_constructors;
        known.insert(name + "/1");
    }
    if (type_def.variants) {
        for (const ast::VariantDef& variant : *type_def.variants) {
            known.insert(name + "." + variant.name.name);
            ++counts.enum_variants;
        }
    }
}

void extract_known_functions(Compiler& compiler, const ast::Program& program_tree) {
    const std::vector<std::string> natives = kiv::kivlib_names();
    compiler.known_functions.insert(natives.begin(), natives.end());
    KnownCounts counts;
    for (const auto& [path, ns] : program_tree.namespaces) {
        const std::string namespace_path = path.to_string();
        for (const auto& [var, value] : ns.scope) {
            const std::string name = namespace_path + "/" + var.sym.name;
            if (const auto* fn = value.if_is<ast::Value::Fn>()) {
                compiler.known_functions.insert(name);
                ++counts.user_functions;
                for (const ast::FnDef& def : fn->defs)
                    compiler.known_functions.insert(name + "/" + std::to_string(def.args.args.size()));
            } else if (const auto* type_def = value.if_is<ast::TypeDef>()) {
                add_known_type(compiler, name, *type_def, counts);
            }
        }
    }
    logger().debug(
        "Compiler: Extracted {} known function names ({} built-ins, {} user fns, {} type constructors, {} enum variants)",
        compiler.known_functions.size(), natives.size(), counts.user_functions, counts.type_constructors,
        counts.enum_variants);
}

void enter_namespace(Compiler& compiler, const ast::NsPath& path, const ast::Namespace& ns) {
    compiler.current_namespace = path.to_string();
    compiler.current_aliases = ns.aliases;
}

void register_imports(Compiler& compiler, const ast::Program& program_tree) {
    auto& log = logger();
    log.debug("Compiler: Pass 0.5 - Registering namespace imports");
    for (const auto& [path, ns] : program_tree.namespaces) {
        enter_namespace(compiler, path, ns);
        compiler.program.namespaces.ensure_namespace(compiler.current_namespace);
        for (const auto& [var, value] : ns.scope) {
            const auto* ref = value.if_is<ast::Ref>();
            const auto* ns_ref = ref != nullptr ? std::get_if<ast::NsRef>(&ref->ref) : nullptr;
            if (ns_ref == nullptr) continue;
            const ast::NsRef resolved = compiler.resolve_namespace_alias(*ns_ref);
            std::string target = resolved.ns.to_string();
            if (resolved.function_name) target += "/" + *resolved.function_name;
            std::optional<::kiv::val::Val> metadata;
            if (var.meta) metadata = var.meta->val;
            compiler.program.namespaces.register_variable(
                compiler.current_namespace, var.sym.name,
                bytecode::VariableInfo{target, bytecode::VarType::Value, std::move(metadata), std::nullopt});
            log.trace("Compiler: Registered import '{}' -> '{}' in namespace '{}'", var.sym.name, target,
                      compiler.current_namespace);
        }
    }
}

void update_current_file(Compiler& compiler) {
    auto file = compiler.namespace_files.find(compiler.current_namespace);
    if (file == compiler.namespace_files.end()) return;
    compiler.current_file = file->second;
    logger().trace("Compiler: Updated current_file to {} for namespace {}", file->second, compiler.current_namespace);
}

void locate_definition(Compiler& compiler, const ast::Var& var) {
    if (var.src) {
        compiler.set_current_location(var.src->line, var.src->column, var.src->position, var.src->length);
    } else {
        compiler.set_current_location(1, 1, 0, character_count(var.sym.name));
    }
}

CompileStatus compile_type_definitions(Compiler& compiler, const ast::Program& program_tree) {
    auto& log = logger();
    log.debug("Compiler: Pass 1 - Compiling type definitions");
    for (const auto& [path, ns] : program_tree.namespaces) {
        enter_namespace(compiler, path, ns);
        log.trace("Compiler: Processing namespace {} for type definitions ({} aliases)", compiler.current_namespace,
                  compiler.current_aliases.size());
        update_current_file(compiler);
        for (const auto& [var, value] : ns.scope) {
            if (!value.is<ast::TypeDef>()) continue;
            log.trace("Compiler: Compiling type definition for '{}'", var.sym.name);
            locate_definition(compiler, var);
            compiler.switch_runtime_namespace(compiler.current_namespace);
            if (auto compiled = compiler.compile_namespace_var(var, value); !compiled)
                return std::unexpected(std::move(compiled.error()));
        }
    }
    return {};
}

// The namespaces in map order, the first "::kiv::main" moved to the end.
std::vector<const std::pair<ast::NsPath, ast::Namespace>*> compilation_order(const ast::Program& program_tree) {
    std::vector<const std::pair<ast::NsPath, ast::Namespace>*> order;
    for (const auto& entry : program_tree.namespaces) order.push_back(&entry);
    auto main = std::ranges::find_if(order, [](const auto* entry) { return entry->first.to_string() == "::kiv::main"; });
    if (main != order.end()) {
        std::rotate(main, main + 1, order.end());
        logger().trace("Compiler: Moved ::kiv::main namespace to end of compilation order");
    }
    return order;
}

CompileStatus compile_other_definitions(Compiler& compiler, const ast::Program& program_tree) {
    auto& log = logger();
    log.debug("Compiler: Pass 2 - Compiling all other declarations");
    log.trace("Total namespaces to compile: {}", program_tree.namespaces.size());
    for (const auto* entry : compilation_order(program_tree)) {
        const auto& [path, ns] = *entry;
        enter_namespace(compiler, path, ns);
        log.trace("Processing namespace '{}' with {} variables ({} aliases)", compiler.current_namespace,
                  ns.scope.size(), compiler.current_aliases.size());
        log.trace("Compiler: Processing namespace {} for non-type declarations", compiler.current_namespace);
        update_current_file(compiler);
        for (const auto& [var, value] : ns.scope) {
            if (value.is<ast::TypeDef>()) continue;
            log.trace("Compiler: Compiling variable '{}' (type: {})", var.sym.name,
                      value.is<ast::FnCall>() ? "FnCall" : "Other");
            locate_definition(compiler, var);
            compiler.switch_runtime_namespace(compiler.current_namespace);
            if (auto compiled = compiler.compile_namespace_var(var, value); !compiled)
                return std::unexpected(std::move(compiled.error()));
        }
    }
    return {};
}

}  // namespace

CompileStatus Compiler::compile_two_pass(const ast::Program& program_tree) {
    auto& log = logger();
    log.debug("Compiler: Starting two-pass compilation");
    log.debug("Compiler: Pass 0 - Extracting lazy parameter info and known functions");
    extract_lazy_params(*this, program_tree);
    extract_known_functions(*this, program_tree);
    register_imports(*this, program_tree);
    if (auto types = compile_type_definitions(*this, program_tree); !types) return types;
    if (auto others = compile_other_definitions(*this, program_tree); !others) return others;
    log.debug("Compiler: Two-pass compilation completed");
    program.entry_register_count = next_register;
    log.trace("Compiler: Set entry_register_count to {} (total registers allocated)", next_register);
    return {};
}

}  // namespace kiv::lang::compiler
