// Namespace-level definitions: the value is compiled by the generator of
// its kind and bound to the definition's name in the current namespace.

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/compiler/log.hpp"
#include "kiv/lang/cache/namespace_ref.hpp"

namespace kiv::lang::compiler {

namespace {

std::optional<::kiv::val::Val> meta_of(const ast::Var& var) {
    if (!var.meta) return std::nullopt;
    return var.meta->val;
}

std::string refused(const ast::Var& var, std::string_view what, std::string_view detail) {
    std::string message = "Cannot declare variable '" + var.sym.name + "' with " + std::string(what);
    if (!detail.empty()) message += ": " + std::string(detail);
    return message;
}

}  // namespace

void Compiler::emit_store_var(std::string_view name, std::uint32_t value_register,
                              const std::optional<::kiv::val::Val>& metadata) {
    auto& log = logger();
    log.trace("Storing variable '{}' in register {}", name, value_register);
    const std::uint32_t name_constant = text_constant(name);
    bytecode::VariableMetadata record{std::string(name), current_namespace, current_namespace, metadata,
                                      current_location};
    emit_instruction(bytecode::op::StoreVar{.var_name = name_constant, .value = value_register, .metadata = record});
    log.trace(
        "Compiler: Generated StoreVar instruction for '{}' with var_name_constant={}, value_register=r{}, "
        "has_metadata=true, has_ast_meta={}",
        name, name_constant, value_register, metadata.has_value());
}

void Compiler::switch_runtime_namespace(const std::string& path) {
    // Code outside any declared namespace runs in the main namespace.
    const std::string& target = path == "::" ? std::string("::kiv::main") : path;
    if (target == runtime_namespace) return;
    runtime_namespace = target;
    emit_instruction(bytecode::op::SetNamespace{.namespace_ = text_constant(target)});
}

CompileResult Compiler::compile_namespace_declaration(const ast::Value& value) {
    const auto* ref = value.if_is<ast::Ref>();
    const auto* ns_ref = ref != nullptr ? std::get_if<ast::NsRef>(&ref->ref) : nullptr;
    if (ns_ref == nullptr) return std::unexpected("ns declaration must be a namespace reference, got: " + ast::debug_text(value));
    std::string path = ns_ref->ns.to_string();
    auto& log = logger();
    log.trace("Compiler: ns declaration switching namespace from '{}' to '{}'", current_namespace, path);
    current_namespace = path;
    program.namespaces.ensure_namespace(path);
    switch_runtime_namespace(path);
    const std::uint32_t reg = take_register();
    const std::uint32_t reference = find_constant(
        bytecode::Constant::val(::kiv::val::Val::boxed(std::make_unique<cache::NamespaceRef>(path, std::nullopt))));
    emit_instruction(bytecode::op::LoadConst{.dest = reg, .constant = reference});
    emit_instruction(bytecode::op::StoreVar{.var_name = text_constant("ns"), .value = reg, .metadata = std::nullopt});
    log.trace("Compiler: Set ns variable in namespace '{}' to '{}'", path, path);
    return reg;
}

CompileResult Compiler::bind_definition(const ast::Var& var, std::uint32_t value_register, std::string_view kind_word) {
    auto& log = logger();
    if (var.deep_set) {
        if (log.should_log(spdlog::level::trace))
            log.trace("Compiler: Deep set operation for '{}' with path {}", var.sym.name, ast::debug_text(*var.deep_set));
        if (auto set = compile_deep_set(var.sym.name, *var.deep_set, value_register); !set)
            return std::unexpected(std::move(set.error()));
        return value_register;
    }
    log.trace("Compiler: About to store variable '{}' ({})", var.sym.name, kind_word);
    emit_store_var(var.sym.name, value_register, std::nullopt);
    return value_register;
}

CompileResult Compiler::compile_literal_definition(const ast::Var& var, const ast::Value::Literal& literal) {
    const std::uint32_t reg = take_register();
    if (auto compiled = compile_collection_literal(literal.val, reg); !compiled)
        return std::unexpected(std::move(compiled.error()));
    const bytecode::VarType type = has_core_metadata(meta_of(var)) ? bytecode::VarType::CoreFunction
                                                                   : bytecode::VarType::Value;
    program.namespaces.register_variable(current_namespace, var.sym.name,
                                         bytecode::VariableInfo{var.sym.name, type, meta_of(var), std::nullopt});
    return bind_definition(var, reg, "literal value");
}

CompileResult Compiler::compile_reference_definition(const ast::Var& var, const ast::Value& value) {
    const auto& reference = value.as<ast::Ref>();
    if (const auto* ns_ref = std::get_if<ast::NsRef>(&reference.ref); ns_ref != nullptr && ns_ref->function_name) {
        const ast::NsRef resolved = resolve_namespace_alias(*ns_ref);
        const std::string target = resolved.ns.to_string() + "/" + *resolved.function_name;
        if (is_known_function(target)) {
            logger().trace("Compiler: Creating function alias '{}' -> '{}'", var.sym.name, target);
            symbol_table.insert_or_assign(qualified(var.sym.name), target);
            const std::uint32_t reg = take_register();
            const ::kiv::val::Val alias = ::kiv::val::Val::map(
                {{::kiv::val::Val::str("$type"), ::kiv::val::Val::str("::kiv::type/FunctionAlias")},
                 {::kiv::val::Val::str("$target"), ::kiv::val::Val::str(target)}});
            emit_instruction(bytecode::op::LoadConst{.dest = reg, .constant = find_constant(bytecode::Constant::val(alias))});
            program.namespaces.register_variable(
                current_namespace, var.sym.name,
                bytecode::VariableInfo{target, bytecode::VarType::Value, meta_of(var), std::nullopt});
            emit_store_var(var.sym.name, reg, std::nullopt);
            return reg;
        }
    }
    logger().trace("Compiler: Compiling reference for variable '{}'", var.sym.name);
    auto reg = compile_reference(reference);
    if (!reg) return reg;
    std::string recorded = var.sym.name;
    if (const auto* ns_ref = std::get_if<ast::NsRef>(&reference.ref)) {
        const ast::NsRef resolved = resolve_namespace_alias(*ns_ref);
        recorded = resolved.ns.to_string();
        if (resolved.function_name) recorded += "/" + *resolved.function_name;
    }
    program.namespaces.register_variable(current_namespace, var.sym.name,
                                         bytecode::VariableInfo{recorded, bytecode::VarType::Value, meta_of(var), std::nullopt});
    return bind_definition(var, *reg, "reference");
}

CompileResult Compiler::compile_namespace_var(const ast::Var& var, const ast::Value& value) {
    logger().trace("Compiler: Compiling variable '{}' in namespace '{}' with value type: {}", var.sym.name,
                   current_namespace, ast::kind_name(value.kind()));
    if (var.sym.name == "ns") return compile_namespace_declaration(value);
    declare(var.sym.name);

    // Every kind that binds honours a deep-set target path.
    const auto bind = [&](CompileResult compiled, std::string_view kind_word) -> CompileResult {
        if (!compiled) return compiled;
        return bind_definition(var, *compiled, kind_word);
    };

    using Kind = ast::Value::Kind;
    switch (value.kind()) {
        case Kind::Val: return compile_literal_definition(var, value.as<ast::Value::Literal>());
        case Kind::TemplateLiteral: return bind(compile_template_literal(value.as<ast::TemplateLiteral>()), "template");
        case Kind::Do: return bind(compile_value(*value.as<ast::Value::Do>().value), "do");
        case Kind::FnCall:
            logger().trace("Compiler: Compiling function call for variable '{}'", var.sym.name);
            return bind(compile_function_call(value.as<ast::FnCall>()), "function call");
        case Kind::Flow: return bind(compile_flow(value.as<ast::Flow>()), "flow");
        case Kind::Lambda:
            logger().trace("Compiler: Compiling lambda for variable '{}'", var.sym.name);
            return bind(compile_lambda(value.as<ast::Lambda>(), false), "lambda");
        case Kind::MultipleValues: {
            const auto& values = value.as<ast::Value::MultipleValues>().values;
            if (values.empty()) {
                const std::uint32_t reg = take_register();
                emit_instruction(bytecode::op::LoadConst{
                    .dest = reg, .constant = find_constant(bytecode::Constant::val(::kiv::val::Val::null()))});
                return bind_definition(var, reg, "MultipleValues");
            }
            return bind(compile_value(values.back()), "MultipleValues");
        }
        // Compiled as expressions: nothing is bound.
        case Kind::Raw:
        case Kind::Cond:
        case Kind::CondDefault:
        case Kind::Match: return compile_value(value);
        case Kind::Ref: return compile_reference_definition(var, value);
        case Kind::Fn: return compile_function_definition(var, value.as<ast::Value::Fn>());
        case Kind::TypeDef: return compile_type_definition(var, value.as<ast::TypeDef>());
        case Kind::TypeImplementation: return compile_value(value);
        case Kind::Unbound: return std::unexpected(refused(var, "unbound reference", value.as<ast::Unbound>().name));
        case Kind::VariadicExpansion:
            return std::unexpected(
                refused(var, "variadic expansion", value.as<ast::Value::VariadicExpansion>().name));
        case Kind::MatchArm: return std::unexpected(refused(var, "standalone match arm", ""));
    }
    return std::unexpected(std::string("unknown syntax-tree node"));
}

}  // namespace kiv::lang::compiler
