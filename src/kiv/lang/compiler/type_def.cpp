// Type definitions: struct and marker types get a default constructor that
// checks its argument against the type information, plus any explicit
// constructors; union types get one constructor per variant. Every
// constructor is found in the function mapping under several keys, by
// name, arity and parameter types.

#include <algorithm>
#include <array>

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/compiler/log.hpp"
#include "kiv/lang/type_ref.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::compiler {

namespace {

using ::kiv::val::Val;
using ::kiv::val::ValVec;

constexpr std::string_view compiled_suffix = "__compiled";

// The constructor name without the core suffix.
std::string base_name_of(std::string_view constructor_name) {
    if (constructor_name.size() > compiled_suffix.size() && constructor_name.ends_with(compiled_suffix))
        constructor_name.remove_suffix(compiled_suffix.size());
    return std::string(constructor_name);
}

bool is_builtin_field_type(std::string_view name) {
    static constexpr std::array<std::string_view, 14> names{"Str",   "Int",    "Dec",    "Vec",    "Map",
                                                            "Any",   "Bool",   "Null",   "Float",  "String",
                                                            "Number", "Result", "Integer", "Boolean"};
    return std::ranges::find(names, name) != names.end();
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Annotations nest at most this deep ("Vec<Vec<...>>"); deeper ones are
// checked for presence only.
constexpr std::size_t max_descriptor_depth = 64;

bytecode::FunctionInfo synthesized_function(std::string name, std::string namespace_path,
                                            std::vector<std::string> params, std::uint32_t registers,
                                            std::vector<bytecode::Instruction> instructions) {
    bytecode::FunctionInfo info;
    info.name = std::move(name);
    info.namespace_ = std::move(namespace_path);
    info.arity = static_cast<std::uint8_t>(params.size());
    info.param_types.assign(params.size(), 0);
    info.lazy_params.assign(params.size(), false);
    info.param_names = std::move(params);
    info.register_count = registers;
    info.instructions = std::move(instructions);
    return info;
}

Val descriptor(const Compiler& compiler, std::string_view annotation, std::size_t depth) {
    std::string_view text = trimmed(annotation);
    const bool optional = text.ends_with('?');
    if (optional) text.remove_suffix(1);
    if (depth >= max_descriptor_depth || is_builtin_field_type(text)) return Val::new_map();
    if (text.starts_with("Map<") && text.ends_with('>')) return Val::new_map();
    if (text.size() > 3 && text.starts_with("Vec<") && text.ends_with('>')) {
        Val item = descriptor(compiler, text.substr(4, text.size() - 5), depth + 1);
        if (item.as_map().empty()) return Val::new_map();
        return Val::map({{Val::str("$type"), Val::str("Vec")}, {Val::str("$item_type"), std::move(item)}});
    }
    ::kiv::val::ValMap entries;
    entries.insert("$type", Val::str(compiler.resolve_type_name(text).path));
    if (optional) entries.insert("$optional", Val::boolean(true));
    return Val::map(std::move(entries));
}

}  // namespace

std::string normalize_type_text(std::string_view text) {
    if (text.size() >= 9 && text.starts_with("Builtin(") && text.ends_with(")"))
        return std::string(text.substr(8, text.size() - 9));
    if (text.size() >= 9 && text.starts_with("Named(\"") && text.ends_with("\")"))
        return std::string(text.substr(7, text.size() - 9));
    if (const auto bar = text.find(" | "); bar != std::string_view::npos) return normalize_type_text(text.substr(0, bar));
    return std::string(text);
}

Val Compiler::field_type_descriptor(std::string_view annotation) const { return descriptor(*this, annotation, 0); }

Compiler::ResolvedTypeName Compiler::resolve_type_name(std::string_view name) const {
    if (name.starts_with("::")) return {std::string(name), true};
    std::string candidate = qualified(name);
    if (const auto* ns = program.namespaces.find(current_namespace)) {
        if (ns->variables.find(candidate) != ns->variables.end()) return {std::move(candidate), true};
        if (auto bare = ns->variables.find(name); bare != ns->variables.end()) return {bare->second.name, true};
    }
    if (auto core = global_types.entries.find(name); core != global_types.entries.end())
        return {core->second.namespace_path + "/" + std::string(name), true};
    return {std::move(candidate), false};
}

void Compiler::register_constructor(const std::string& key, std::uint32_t id, bool only_if_absent) {
    if (only_if_absent) {
        function_mapping.try_emplace(key, id);
    } else {
        function_mapping.insert_or_assign(key, id);
    }
}

std::uint32_t Compiler::compile_default_constructor(std::string_view constructor_name, const ast::TypeDef& type_def) {
    const std::string base_name = base_name_of(constructor_name);
    const std::size_t field_count = type_def.fields ? type_def.fields->size() : 0;
    logger().trace("Compiler: Building default constructor '{}' for type '{}' with {} fields", constructor_name,
                   base_name, field_count);
    ::kiv::val::ValMap info;
    info.insert("$type", Val::str(base_name));
    ::kiv::val::ValMap fields;
    ValVec required;
    ValVec all_fields;
    for (const ast::TypeField& field : type_def.fields.value_or(std::vector<ast::TypeField>{})) {
        all_fields.push_back(Val::str(field.name.name));
        if (!trimmed(field.type_annotation).ends_with('?')) required.push_back(Val::str(field.name.name));
        Val field_descriptor = field_type_descriptor(field.type_annotation);
        if (!field_descriptor.as_map().empty()) fields.insert(field.name.name, std::move(field_descriptor));
    }
    if (!fields.empty()) info.insert("$fields", Val::map(std::move(fields)));
    if (!required.empty()) info.insert("$required", Val::vec(std::move(required)));
    info.insert("$all_fields", Val::vec(std::move(all_fields)));

    const std::uint32_t data = text_constant("data");
    const std::uint32_t type_info = find_constant(bytecode::Constant::val(Val::map(std::move(info))));
    const auto id = static_cast<std::uint32_t>(program.functions.size());
    program.functions.push_back(synthesized_function(std::string(constructor_name), current_namespace, {"data"}, 2,
                                                     {bytecode::op::LoadVar{.dest = 1, .var_name = data},
                                                      bytecode::op::ConstructTyped{.dest = 0, .src = 1, .type_info = type_info},
                                                      bytecode::op::Return{.value = 0}}));
    return id;
}

CompileStatus Compiler::compile_explicit_constructors(const std::string& constructor_name,
                                                      const std::vector<ast::FnDef>& defs) {
    for (const ast::FnDef& def : defs) {
        auto id = compile_function_body(constructor_name, def, std::nullopt);
        if (!id) return std::unexpected(std::move(id.error()));
        const std::string arity = std::to_string(def.args.args.size());
        std::string types;
        for (std::size_t i = 0; i < def.args.args.size(); ++i)
            types += (i > 0 ? "," : "") + normalize_type_text(def.args.args[i].type_annotation.value_or("Any"));
        register_constructor(constructor_signature(constructor_name, def.args), *id);
        register_constructor(constructor_name + "/" + arity, *id);
        register_constructor(constructor_name + "/" + arity + ":" + types, *id);
        register_constructor(constructor_name, *id, true);
    }
    return {};
}

CompileResult Compiler::compile_type_def(std::string_view name, const ast::TypeDef& type_def, bool is_core_type) {
    auto& log = logger();
    if (log.should_log(spdlog::level::trace))
        log.trace("Compiler: Compiling type definition '{}': {}", name, ast::debug_text(ast::Value{type_def}));
    if (type_def.variants) return compile_union_type(name, type_def);

    const std::string type_path = qualified(name);
    const std::string constructor_name = is_core_type ? type_path + std::string(compiled_suffix) : type_path;
    const std::string base_name = base_name_of(constructor_name);
    const bool has_base = base_name != constructor_name;
    const bool explicit_constructors = type_def.constructor_functions.has_value();
    // The keys of a default constructor, for the constructor name and, for a
    // core type, again for the base name.
    const auto register_default = [&](std::uint32_t id, bool with_map_key, bool with_plain_keys) {
        for (const std::string* prefix : {&constructor_name, &base_name}) {
            if (prefix == &base_name && !has_base) break;
            if (with_map_key) register_constructor(*prefix + "/1:Map", id);
            if (with_plain_keys) {
                register_constructor(*prefix, id);
                register_constructor(*prefix + "/1", id);
            }
        }
    };
    if (!type_def.fields) {
        if (!explicit_constructors) register_default(compile_default_constructor(constructor_name, type_def), false, true);
    } else {
        register_default(compile_default_constructor(constructor_name, type_def), true, !explicit_constructors);
    }
    if (explicit_constructors) {
        if (auto compiled = compile_explicit_constructors(constructor_name, *type_def.constructor_functions); !compiled)
            return std::unexpected(std::move(compiled.error()));
    }
    if (current_function) {
        emit_instruction(bytecode::op::RegisterLocalType{
            .type_name = find_constant(bytecode::Constant::string_ref(std::string(name))),
            .constructor_function_name = find_constant(bytecode::Constant::string_ref(constructor_name))});
    }
    const std::uint32_t reg = take_register();
    emit_instruction(bytecode::op::LoadFunctionRef{
        .dest = reg, .function_name = find_constant(bytecode::Constant::string_ref(constructor_name))});
    return reg;
}

CompileResult Compiler::compile_union_type(std::string_view name, const ast::TypeDef& type_def) {
    auto& log = logger();
    const std::string type_path = qualified(name);
    const auto& variants = *type_def.variants;
    log.trace("Compiler: Creating variant union type '{}' with {} variants", type_path, variants.size());
    type_ref::TypeRef::Variants variant_map;
    for (const ast::VariantDef& variant : variants) variant_map.emplace_back(variant.name.name, variant.type_ref);
    const std::uint32_t reg = take_register();
    emit_instruction(bytecode::op::LoadTypeRef{
        .dest = reg, .type_ref = find_constant(bytecode::Constant::variant_type_ref({type_path, std::move(variant_map)}))});

    for (const ast::VariantDef& variant : variants) {
        const std::string variant_path = type_path + "." + variant.name.name;
        const std::uint32_t path_constant = text_constant(variant_path);
        const std::uint32_t type_key = text_constant("$type");
        const std::uint32_t empty_map = find_constant(bytecode::Constant::val(Val::new_map()));
        const auto id = static_cast<std::uint32_t>(program.functions.size());
        namespace op = bytecode::op;
        if (!variant.type_ref) {
            program.functions.push_back(synthesized_function(
                variant_path, current_namespace, {}, 3,
                {op::LoadConst{.dest = 0, .constant = empty_map}, op::LoadConst{.dest = 1, .constant = type_key},
                 op::LoadConst{.dest = 2, .constant = path_constant},
                 op::SetElement{.collection = 0, .index = 1, .value = 2}, op::Return{.value = 0}}));
        } else {
            const Val payload_info = Val::map({{Val::str("$type"), Val::str(resolve_type_name(*variant.type_ref).path)}});
            const std::uint32_t data = text_constant("data");
            const std::uint32_t info = find_constant(bytecode::Constant::val(payload_info.clone()));
            const std::uint32_t val_key = text_constant("$val");
            program.functions.push_back(synthesized_function(
                variant_path, current_namespace, {"data"}, 9,
                {op::LoadVar{.dest = 1, .var_name = data}, op::ExtractInnerVal{.dest = 6, .src = 1},
                 op::ConstructTyped{.dest = 7, .src = 6, .type_info = info}, op::ReturnIfErr{.src = 7},
                 op::ExtractInnerVal{.dest = 8, .src = 7}, op::LoadConst{.dest = 2, .constant = empty_map},
                 op::LoadConst{.dest = 3, .constant = type_key}, op::LoadConst{.dest = 4, .constant = path_constant},
                 op::SetElement{.collection = 2, .index = 3, .value = 4},
                 op::LoadConst{.dest = 5, .constant = val_key},
                 op::SetElement{.collection = 2, .index = 5, .value = 8}, op::Return{.value = 2}}));
        }
        register_constructor(variant_path, id);
        register_constructor(variant_path + "/" + (variant.type_ref ? "1" : "0"), id);
    }
    log.trace("Compiler: Compiled variant union type '{}' with {} variants", type_path, variants.size());
    return reg;
}

CompileResult Compiler::compile_type_definition(const ast::Var& var, const ast::TypeDef& type_def) {
    auto& log = logger();
    const std::string& name = var.sym.name;
    const std::string qualified_name = qualified(name);
    log.trace("Compiler: Compiling type definition for '{}'", name);
    std::optional<Val> metadata;
    if (var.meta) metadata = var.meta->val;
    const bool core = has_core_metadata(metadata);
    log.trace(
        "Compiler: Processing type definition '{}' in namespace '{}', is_core_type: {}, has_constructor_functions: {}, "
        "metadata: {}",
        name, current_namespace, core, type_def.constructor_functions.has_value(),
        metadata ? metadata->debug_string() : std::string("None"));
    const bool pre = core && !type_def.variants;
    if (pre) {
        log.trace("Compiler: Detected core type: '{}' (has explicit constructors: {})", qualified_name,
                  type_def.constructor_functions.has_value());
        core_functions.insert_or_assign(name, 0);
        core_functions.insert_or_assign(qualified_name, 0);
        log.trace("Compiler: Pre-registered core type constructor '{}' and '{}' in core_functions", name, qualified_name);
    }
    auto reg = compile_type_def(name, type_def, core);
    if (!reg) return reg;
    if (pre) {
        const std::string constructor_name = qualified_name + std::string(compiled_suffix);
        log.trace("Compiler: Looking for compiled function '{}' in function_mapping", constructor_name);
        if (auto found = function_mapping.find(constructor_name); found != function_mapping.end()) {
            const std::uint32_t id = found->second;
            core_functions.insert_or_assign(qualified_name, id);
            core_functions.insert_or_assign(name, id);
            log.trace(
                "Compiler: Successfully registered core type constructor '{}' (unqualified: '{}') with compiled ID {} "
                "from '{}'",
                qualified_name, name, id, constructor_name);
        } else {
            log.error("Compiler: Failed to find compiled function '{}' in function_mapping for core type '{}'",
                      constructor_name, name);
        }
    }
    if (type_def.variants) {
        compile_global_store(current_namespace, name, *reg);
        return reg;
    }
    emit_store_var(name, *reg, metadata);
    program.namespaces.register_variable(
        current_namespace, qualified_name,
        bytecode::VariableInfo{qualified_name, bytecode::VarType::TypeConstructor, metadata, std::nullopt});
    return reg;
}

}  // namespace kiv::lang::compiler
