// call-lib: calls a native by reference with the arguments as written. The
// native named by argument 0 is checked at compile time when it is written
// as a name; what is not registered is reported after the compile.

#include <fmt/format.h>

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/compiler/log.hpp"
#include "kiv/lang/kiv/registry.hpp"

namespace kiv::lang::compiler {

namespace {

// The native name argument 0 is written as, when it is written as a name.
std::optional<std::string> written_native(const Compiler& compiler, const ast::Value& argument) {
    const auto* reference = argument.if_is<ast::Ref>();
    if (reference == nullptr) return std::nullopt;
    if (const auto* var = std::get_if<ast::VarRef>(&reference->ref)) return var->var.sym.name;
    const ast::NsRef resolved = compiler.resolve_namespace_alias(std::get<ast::NsRef>(reference->ref));
    if (!resolved.function_name) return std::nullopt;
    return resolved.ns.to_string() + "/" + *resolved.function_name;
}

std::string normalized_native(const std::string& name) {
    if (name.starts_with("::")) return name;
    if (name.find('/') != std::string::npos) return "::" + name;
    return "::kiv::" + name;
}

}  // namespace

void Compiler::check_call_lib_target(const ast::FnCall& call) {
    auto& log = logger();
    if (call.args.empty()) {
        errors.emplace_back("call-lib requires at least one argument (function reference)");
        return;
    }
    if (!call.args.front().value.is<ast::Ref>()) {
        log.trace("Compiler: call-lib with dynamic function reference - skipping compile-time validation");
        return;
    }
    const auto name = written_native(*this, call.args.front().value);
    if (!name) return;
    const auto& registry = kiv::kivlib_registry();
    if (registry.contains(*name)) {
        log.trace("Compiler: call-lib function '{}' found in kivlibmap", *name);
        return;
    }
    if (const std::string normalized = normalized_native(*name); registry.contains(normalized)) {
        log.trace("Compiler: call-lib function '{}' found as '{}' in kivlibmap", *name, normalized);
        return;
    }
    errors.push_back(
        fmt::format("Unknown kivlib function '{}'. Available functions must be registered in lang/kivlibmap", *name));
}

CompileResult Compiler::compile_call_lib(const ast::FnCall& call, std::uint32_t dest) {
    auto& log = logger();
    check_call_lib_target(call);
    log.trace("Compiler: call-lib detected - preserving lazy arguments from calling context");
    const std::uint32_t first = take_register();
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        log.trace("Compiler: Processing call-lib argument {} (lazy={})", i, call.args[i].lazy);
        auto reg = compile_value(call.args[i].value);
        if (!reg) return reg;
        emit_instruction(bytecode::op::Move{.dest = first + static_cast<std::uint32_t>(i), .src = *reg});
    }
    const std::uint32_t args = call.args.size() >= 2 ? first + 1 : first;
    emit_instruction(bytecode::op::CallLibBuiltin{.dest = dest, .function = first, .args = args});
    log.trace("Compiler: Generated CallLibBuiltin for 'call-lib' with normal arguments");
    if (!call.result_path) return dest;
    return compile_deep_path(dest, *call.result_path);
}

}  // namespace kiv::lang::compiler
