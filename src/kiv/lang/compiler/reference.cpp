// References: a name is loaded as a function value when the compiler knows
// it is one, and by name otherwise, left for the machine to find at run
// time. No reference is a compile error.

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/compiler/log.hpp"

namespace kiv::lang::compiler {

namespace {

std::string namespace_text(const ast::NsRef& reference) {
    std::string text = reference.ns.to_string();
    if (reference.function_name) text += "/" + *reference.function_name;
    return text;
}

bool bound_in_scope(const std::vector<resolution::Scope>& scopes, const std::string& name) {
    for (const auto& scope : scopes) {
        if (scope.contains(name)) return true;
    }
    return false;
}

}  // namespace

CompileResult Compiler::compile_reference(const ast::Ref& reference) {
    if (const auto* ns_ref = std::get_if<ast::NsRef>(&reference.ref)) return compile_namespace_reference(*ns_ref);
    const auto& var = std::get<ast::VarRef>(reference.ref).var;
    auto& log = logger();
    const std::string& name = var.sym.name;
    if (var.deep_path) {
        const std::uint32_t base = take_register();
        emit_instruction(bytecode::op::LoadVar{.dest = base, .var_name = text_constant(name)});
        if (log.should_log(spdlog::level::trace))
            log.trace("Compiler: Generated deep path access for '{}.{}'", name, ast::debug_text(*var.deep_path));
        return compile_deep_path(base, *var.deep_path);
    }
    const std::uint32_t dest = take_register();
    // Parameters of the function and of enclosing lambdas shadow functions
    // of the namespace.
    if (bound_in_scope(scopes, name)) {
        emit_instruction(bytecode::op::LoadVar{.dest = dest, .var_name = text_constant(name)});
        log.trace("Compiler: Generated LoadVar for function parameter '{}'", name);
        return dest;
    }
    const std::string qualified_name = qualified(name);
    if (function_mapping.contains(qualified_name)) {
        emit_instruction(bytecode::op::LoadFunctionRef{
            .dest = dest, .function_name = find_constant(bytecode::Constant::string_ref(qualified_name))});
        log.trace("Compiler: Generated LoadFunctionRef for qualified function '{}'", qualified_name);
        return dest;
    }
    emit_instruction(bytecode::op::LoadVar{.dest = dest, .var_name = text_constant(name)});
    log.trace("Compiler: Generated LoadVar for namespace variable '{}'", name);
    return dest;
}

CompileResult Compiler::compile_namespace_reference(const ast::NsRef& written) {
    auto& log = logger();
    const ast::NsRef reference = resolve_namespace_alias(written);
    log.trace("Compiler: Processing namespace reference in compile_reference: {} -> {} (current namespace: {})",
              written.ns.to_string(), reference.ns.to_string(), current_namespace);
    const std::uint32_t dest = take_register();
    const std::string name = namespace_text(reference);
    if (name.find('/') == std::string::npos) {
        // A bare namespace becomes a Namespace value at run time.
        log.trace("Compiler: Creating Namespace type value for bare namespace reference '{}'", name);
        const std::uint32_t path = take_register();
        emit_instruction(bytecode::op::LoadConst{.dest = path, .constant = text_constant(name)});
        const std::uint32_t function = take_register();
        emit_instruction(bytecode::op::LoadConst{.dest = function, .constant = text_constant("::kiv::type/Namespace")});
        const std::uint32_t args = take_register();
        emit_instruction(bytecode::op::MakeVec{.dest = args, .elements_start = path, .count = 1});
        emit_instruction(bytecode::op::CallLibBuiltin{.dest = dest, .function = function, .args = args});
        return dest;
    }
    if (is_known_function(name) || name.ends_with("/call-lib") || name.ends_with("/call")) {
        emit_instruction(
            bytecode::op::LoadFunctionRef{.dest = dest, .function_name = find_constant(bytecode::Constant::string_ref(name))});
        log.trace("Compiler: Generated LoadFunctionRef for function reference '{}'", name);
        return dest;
    }
    emit_instruction(bytecode::op::LoadVar{.dest = dest, .var_name = text_constant(name)});
    log.trace("Compiler: Generated LoadVar for qualified variable reference '{}'", name);
    return dest;
}

CompileResult Compiler::compile_deep_path(std::uint32_t base, const ast::DeepPath& path) {
    namespace op = bytecode::op;
    return std::visit(
        [&](const auto& step) -> CompileResult {
            using Step = std::decay_t<decltype(step)>;
            if constexpr (std::is_same_v<Step, ast::DeepPath::Index> || std::is_same_v<Step, ast::DeepPath::Key>) {
                std::string property;
                if constexpr (std::is_same_v<Step, ast::DeepPath::Index>) property = std::to_string(step.index);
                else property = step.key;
                const std::uint32_t dest = take_register();
                emit_instruction(op::DotAccess{.dest = dest, .object = base, .property = text_constant(property)});
                return dest;
            } else if constexpr (std::is_same_v<Step, ast::DeepPath::DynamicIndex>) {
                const std::uint32_t key = take_register();
                emit_instruction(op::LoadVar{.dest = key, .var_name = text_constant(step.name)});
                const std::uint32_t dest = take_register();
                emit_instruction(op::DynamicDotAccess{.dest = dest, .object = base, .property = key});
                return dest;
            } else if constexpr (std::is_same_v<Step, ast::DeepPath::Chain>) {
                auto left = compile_deep_path(base, *step.first);
                if (!left) return left;
                return compile_deep_path(*left, *step.second);
            } else {
                return base;
            }
        },
        path.step);
}

}  // namespace kiv::lang::compiler
