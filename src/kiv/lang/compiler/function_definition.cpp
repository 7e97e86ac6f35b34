// Function definitions at namespace level: each arity becomes its own
// compiled function, found by "name/arity" and by its typed signature; the
// variable holds a reference to the qualified name.

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/compiler/log.hpp"

namespace kiv::lang::compiler {

std::string constructor_signature(std::string_view function_name, const ast::FnArgs& parameters) {
    std::string signature = std::string(function_name) + "/" + std::to_string(parameters.args.size());
    bool all_any = true;
    std::string types;
    for (std::size_t i = 0; i < parameters.args.size(); ++i) {
        const std::string text = parameters.args[i].type_annotation.value_or("Any");
        all_any = all_any && text == "Any";
        types += (i > 0 ? "," : "") + text;
    }
    if (all_any) return signature;
    return signature + ":" + types;
}

CompileResult Compiler::compile_function_definition(const ast::Var& var, const ast::Value::Fn& fn) {
    auto& log = logger();
    const std::string& name = var.sym.name;
    const std::string qualified_name = qualified(name);
    log.trace("Compiler: Compiling function '{}' in namespace '{}'", name, current_namespace);
    std::optional<::kiv::val::Val> metadata;
    if (var.meta) metadata = var.meta->val;
    program.namespaces.register_variable(current_namespace, name,
                                         bytecode::VariableInfo{name, bytecode::VarType::Function, metadata, std::nullopt});

    const bool core = has_core_metadata(metadata);
    if (core) {
        log.trace("Compiler: Detected core function: '{}'", qualified_name);
        core_functions.insert_or_assign(name, 0);
        core_functions.insert_or_assign(qualified_name, 0);
    }
    for (const ast::FnDef& def : fn.defs) {
        const std::string key = qualified_name + "/" + std::to_string(def.args.args.size());
        const std::string signature = constructor_signature(qualified_name, def.args);
        const auto predicted = static_cast<std::uint32_t>(program.functions.size());
        function_mapping.insert_or_assign(key, predicted);
        function_mapping.insert_or_assign(signature, predicted);
        auto id = compile_function_body(qualified_name, def, var.src);
        if (!id) return std::unexpected(std::move(id.error()));
        if (*id != predicted) {
            function_mapping.insert_or_assign(signature, *id);
            function_mapping.insert_or_assign(key, *id);
        }
        if (core) {
            core_functions.insert_or_assign(qualified_name, *id);
            core_functions.insert_or_assign(name, *id);
            log.trace("Compiler: Registered core function '{}' (unqualified: '{}') with ID {} (signature: {})",
                      qualified_name, name, *id, signature);
        }
        log.trace("Compiler: Stored function '{}' with signature '{}' (ID: {})", qualified_name, signature, *id);
    }
    const std::uint32_t reg = take_register();
    emit_instruction(bytecode::op::LoadFunctionRef{
        .dest = reg, .function_name = find_constant(bytecode::Constant::string_ref(qualified_name))});
    log.trace("Compiler: About to store function variable '{}'", name);
    emit_store_var(name, reg, metadata);
    return reg;
}

}  // namespace kiv::lang::compiler
