// The checker's state, its built-in tables and the walk over a program.

#include "kiv/lang/type_checker/type_checker.hpp"

#include "kiv/lang/type_checker/log.hpp"

namespace kiv::lang::type_checker {
namespace {

using T = CheckedType;

FunctionSignature signature(std::vector<CheckedType> params, CheckedType return_type) {
    return FunctionSignature{std::move(params), std::move(return_type), false};
}

CheckedType number() { return CheckedType::union_of({{T::Int{}}, {T::Dec{}}}); }

}  // namespace

TypeChecker::TypeChecker() {
    const auto arithmetic = std::vector{signature({number(), number()}, number())};
    function_signatures_ = {
        {"add", arithmetic},
        {"::kiv::math/add", arithmetic},
        {"sub", arithmetic},
        {"::kiv::math/sub", arithmetic},
        {"concat", {signature({{T::Str{}}, {T::Str{}}}, {T::Str{}})}},
        {"is-int", {signature({T::any()}, {T::Bool{}})}},
        {"assert-eq", {signature({T::any(), T::any()}, {T::Bool{}})}},
        {"if", {signature({T::any(), T::any()}, T::any()), signature({T::any(), T::any(), T::any()}, T::any())}},
    };
    known_type_names_ = {"Int", "Dec",  "Str", "Bool", "Vec",    "Map",  "Bytes", "Byte",
                         "Null", "Any", "Namespace", "Var", "Fn", "Result", "Uuid"};
}

// --- inputs ---------------------------------------------------------------------------

void TypeChecker::add_source_file(std::string path, std::string text) {
    source_texts_.insert_or_assign(std::move(path), std::move(text));
}

void TypeChecker::set_current_file(std::optional<std::string> path, std::optional<std::string> text) {
    current_file_ = path;
    if (path && text) add_source_file(std::move(*path), std::move(*text));
}

void TypeChecker::register_variable_type(std::string name, CheckedType type) {
    variable_types_.insert_or_assign(std::move(name), std::move(type));
}

void TypeChecker::register_function_signatures(std::string name, std::vector<FunctionSignature> signatures) {
    function_signatures_.insert_or_assign(std::move(name), std::move(signatures));
}

bool TypeChecker::has_custom_type(std::string_view name) const {
    return custom_type_names_.contains(std::string(name));
}

const CheckedType* TypeChecker::variable_type(const std::string& name) const {
    const auto it = variable_types_.find(name);
    return it == variable_types_.end() ? nullptr : &it->second;
}

const std::vector<FunctionSignature>* TypeChecker::function_signatures(const std::string& name) const {
    const auto it = function_signatures_.find(name);
    return it == function_signatures_.end() ? nullptr : &it->second;
}

// --- the walk ---------------------------------------------------------------------------

std::expected<void, compiler::CompileErrors> TypeChecker::check_program(const ast::Program& program) {
    logger().debug("TypeChecker: Starting type checking");
    // Types of the whole program are known by name before any namespace is
    // walked, so a use before the definition is not unresolved.
    for (const auto& [path, ns] : program.namespaces) {
        for (const auto& [var, value] : ns.scope) {
            if (value.is<ast::TypeDef>()) custom_type_names_.insert(var.sym.name);
        }
    }
    logger().debug("TypeChecker: Discovered {} type definitions", custom_type_names_.size());
    for (const auto& [path, ns] : program.namespaces) check_namespace(ns);
    if (!errors_.empty()) {
        logger().debug("TypeChecker: Found {} type errors", errors_.size());
        return std::unexpected(compiler::CompileErrors{errors_, source_texts_});
    }
    logger().debug("TypeChecker: All type checks passed");
    return {};
}

void TypeChecker::check_namespace(const ast::Namespace& ns) {
    current_namespace_ = ns.path.to_string();
    // Every signature of the namespace is known before any value is inferred.
    for (const auto& [var, value] : ns.scope) {
        if (const auto* fn = value.if_is<ast::Value::Fn>())
            register_function_signatures(current_namespace_ + "/" + var.sym.name, signatures_of(*fn));
    }
    for (const auto& [var, value] : ns.scope) register_variable_type(var.sym.name, infer_type(value));
}

CheckedType TypeChecker::parameter_type(const ast::FnArg& arg) {
    return arg.type_annotation ? parse_type_annotation(*arg.type_annotation) : CheckedType::any();
}

std::vector<FunctionSignature> TypeChecker::signatures_of(const ast::Value::Fn& fn) {
    std::vector<FunctionSignature> signatures;
    for (const ast::FnDef& def : fn.defs) {
        FunctionSignature signature{{}, CheckedType::any(), def.args.variadic};
        for (const ast::FnArg& arg : def.args.args) signature.params.push_back(parameter_type(arg));
        signatures.push_back(std::move(signature));
    }
    return signatures;
}

}  // namespace kiv::lang::type_checker
