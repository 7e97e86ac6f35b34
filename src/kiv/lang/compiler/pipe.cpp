// Pipe stages: the piped value becomes the first argument of the stage's
// call, or the one argument of a lambda stage.

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/bytecode/used_registers.hpp"
#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/compiler/log.hpp"

namespace kiv::lang::compiler {

CompileResult Compiler::compile_piped_lambda_call(const ast::Lambda& lambda, std::uint32_t piped) {
    auto& log = logger();
    log.trace("Compiler: Compiling piped lambda call");
    auto function = compile_lambda(lambda, false);
    if (!function) return function;
    const std::uint32_t dest = take_register();
    const std::uint32_t argument = take_register();
    emit_instruction(bytecode::op::Move{.dest = argument, .src = piped});
    emit_instruction(bytecode::op::CallLambda{.dest = dest, .lambda = *function, .args_start = argument, .args_count = 1});
    log.trace("Compiler: Generated piped lambda call");
    return dest;
}

// A lazy first parameter gets the piped value as a thunk that reads it back
// from a variable the stage stores it in.
std::uint32_t Compiler::compile_piped_thunk(std::uint32_t piped) {
    const std::string name = "$piped_lazy_" + std::to_string(next_register);
    const std::uint32_t name_constant = text_constant(name);
    emit_instruction(bytecode::op::StoreVar{.var_name = name_constant, .value = piped, .metadata = std::nullopt});
    auto thunk = std::make_unique<bytecode::LambdaInfo>();
    thunk->instructions = {bytecode::op::LoadVar{.dest = 0, .var_name = name_constant}, bytecode::op::Return{.value = 0}};
    thunk->register_count = 1;
    thunk->capture_vars = {name};
    thunk->defining_namespace = current_namespace;
    thunk->used_registers = bytecode::collect_index_set(thunk->instructions);
    thunk->is_lazy_param = true;
    const std::uint32_t constant = find_constant(bytecode::Constant::val(::kiv::val::Val::boxed(std::move(thunk))));
    const std::uint32_t reg = take_register();
    emit_instruction(bytecode::op::LoadConst{.dest = reg, .constant = constant});
    return reg;
}

CompileResult Compiler::compile_piped_function_call(const ast::FnCall& call, std::uint32_t piped) {
    auto& log = logger();
    const std::size_t written = call.args.size();
    log.trace("Compiler: Compiling piped function call with {} original args", written);
    auto count = bytecode::checked_operand<std::uint8_t>(written + 1, "call arguments");
    if (!count) return std::unexpected(std::move(count.error()));
    const std::uint32_t dest = take_register();
    const LazyParams lazy = lookup_lazy_params(written, *call.function);
    const std::uint32_t first = take_register();
    if (!lazy.lazy_params.empty() && lazy.lazy_params.front()) {
        log.trace("Compiler: Wrapping piped value in lazy thunk (first param is lazy)");
        emit_instruction(bytecode::op::Move{.dest = first, .src = compile_piped_thunk(piped)});
    } else {
        emit_instruction(bytecode::op::Move{.dest = first, .src = piped});
    }
    for (std::size_t k = 1; k <= written; ++k) {
        const ast::FnCallArg& arg = call.args[k - 1];
        const bool from_target = k < lazy.lazy_params.size() ? lazy.lazy_params[k] : lazy.is_variadic;
        auto reg = from_target || arg.lazy ? compile_lazy_argument(arg.value, k) : compile_value(arg.value);
        if (!reg) return reg;
        emit_instruction(bytecode::op::Move{.dest = first + static_cast<std::uint32_t>(k), .src = *reg});
    }

    const auto* reference = call.function->if_is<ast::Ref>();
    const auto* var = reference != nullptr ? std::get_if<ast::VarRef>(&reference->ref) : nullptr;
    if (var != nullptr && !var->var.deep_path) {
        const std::string& name = var->var.sym.name;
        if (name == resolution::call_lib_name) {
            // Without a written argument the piped value is the whole call.
            emit_instruction(bytecode::op::CallLibBuiltin{.dest = dest, .function = first, .args = written > 0 ? first + 1 : first});
            log.trace("Compiler: Generated CallLibBuiltin for piped 'call-lib'");
        } else if (auto id = find_piped_function(name, written + 1)) {
            emit_instruction(bytecode::op::CallUserFunction{.dest = dest, .function_id = *id, .args_start = first, .args_count = *count});
            log.trace("Compiler: Generated piped CallUserFunction for '{}' (ID: {}) with {} args", name, *id, written + 1);
        } else {
            const std::uint32_t function = take_register();
            emit_instruction(bytecode::op::LoadConst{.dest = function, .constant = text_constant(name)});
            emit_instruction(bytecode::op::Call{.dest = dest, .function = function, .args_start = first, .args_count = *count});
            log.trace("Compiler: Generated piped Call for '{}' with {} args (not found in mapping)", name, written + 1);
        }
    } else {
        auto function = compile_value(*call.function);
        if (!function) return function;
        emit_instruction(bytecode::op::Call{.dest = dest, .function = *function, .args_start = first, .args_count = *count});
        log.trace("Compiler: Generated piped Call with {} args", written + 1);
    }
    if (!call.result_path) return dest;
    return compile_deep_path(dest, *call.result_path);
}

// Compiled functions are keyed by their qualified name and arity.
std::optional<std::uint32_t> Compiler::find_piped_function(const std::string& name, std::size_t arity) const {
    for (const std::string& key : {name, qualified(name) + "/" + std::to_string(arity), name + "/" + std::to_string(arity)}) {
        if (auto found = function_mapping.find(key); found != function_mapping.end()) return found->second;
    }
    return std::nullopt;
}

}  // namespace kiv::lang::compiler
