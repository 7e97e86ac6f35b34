// Type implementations ("Source -> Target"): the implementation is stored
// in a variable named after the pair and registered for the conversion
// natives to find, in the compiler's table at namespace level or by an
// instruction that registers it when a function body runs.

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/compiler/log.hpp"

namespace kiv::lang::compiler {

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string short_target_name(std::string_view target) {
    const auto slash = target.rfind('/');
    return std::string(slash == std::string_view::npos ? target : target.substr(slash + 1));
}

}  // namespace

CompileResult Compiler::compile_type_implementation(const ast::TypeImplementation& implementation) {
    auto& log = logger();
    const std::string& source = implementation.source_type;
    const std::string& target = implementation.target_type;
    log.trace("Compiler: Compiling type implementation {} -> {}", source, target);
    auto reg = compile_value(implementation.implementation);
    if (!reg) return reg;

    const std::string target_short = short_target_name(target);
    const std::string variable = "impl_" + source + "_" + replace_all(replace_all(target, "/", "_"), "::", "_");
    if (!current_function) {
        log.trace("Compiler: Registering namespace-scoped type implementation: {} -> {}", source, target);
        type_implementations.insert_or_assign({source, target_short}, variable);
        type_implementations.insert_or_assign({qualified(source), target_short}, variable);
    } else {
        log.trace("Compiler: Registering function-scoped type implementation: {} -> {}", source, target);
        const std::uint32_t source_constant = find_constant(bytecode::Constant::string_ref(source));
        const std::uint32_t target_constant = find_constant(bytecode::Constant::string_ref(target_short));
        const std::uint32_t function_constant = find_constant(bytecode::Constant::string_ref(variable));
        emit_instruction(bytecode::op::RegisterLocalImplementation{.source_type = source_constant,
                                                                   .target_type = target_constant,
                                                                   .implementation_function_name = function_constant});
    }

    const std::string full_name = qualified(variable);
    if (const auto* fn = implementation.implementation.if_is<ast::Value::Fn>()) {
        for (const ast::FnDef& def : fn->defs) {
            auto id = compile_function_body(full_name, def, std::nullopt);
            if (!id) return std::unexpected(std::move(id.error()));
            const std::string arity = std::to_string(def.args.args.size());
            function_mapping.insert_or_assign(full_name, *id);
            function_mapping.insert_or_assign(full_name + "/" + arity, *id);
            function_mapping.try_emplace(variable, *id);
            function_mapping.try_emplace(variable + "/" + arity, *id);
        }
    }
    log.trace("Compiler: Storing implementation variable '{}' in namespace '{}'", variable, current_namespace);
    emit_store_var(variable, *reg, std::nullopt);
    log.trace("Compiler: Registered type implementation {} -> {}", source, target);
    return reg;
}

}  // namespace kiv::lang::compiler
