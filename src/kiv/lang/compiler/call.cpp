// Function calls. The arguments are compiled first and moved into a window
// of consecutive registers; then the callee is chosen: a compiled function
// by id when the compiler knows it, a tail call when a function calls
// itself last, and otherwise a call by name resolved at run time. Lazy
// parameters receive their argument as a zero-parameter lambda.

#include <fmt/format.h>

#include "kiv/lang/bytecode/operand.hpp"
#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/compiler/log.hpp"

namespace kiv::lang::compiler {

namespace {

const ast::VarRef* variable_callee(const ast::Value& callee) {
    const auto* reference = callee.if_is<ast::Ref>();
    return reference != nullptr ? std::get_if<ast::VarRef>(&reference->ref) : nullptr;
}

const ast::NsRef* namespace_callee(const ast::Value& callee) {
    const auto* reference = callee.if_is<ast::Ref>();
    return reference != nullptr ? std::get_if<ast::NsRef>(&reference->ref) : nullptr;
}

std::string qualified_text(const ast::NsRef& reference) {
    std::string text = reference.ns.to_string();
    if (reference.function_name) text += "/" + *reference.function_name;
    return text;
}

std::string callee_name(const ast::Value& callee) {
    if (const auto* var = variable_callee(callee)) return var->var.sym.name;
    if (const auto* ns = namespace_callee(callee)) return qualified_text(*ns);
    return "<unknown>";
}

// The static type of an argument, when the compiler can see it.
std::optional<std::string> static_type(const ast::Value& value) {
    if (const auto* literal = value.if_is<ast::Value::Literal>()) {
        if (literal->type_info) return normalize_type_text(*literal->type_info);
        return std::nullopt;
    }
    if (value.is<ast::TemplateLiteral>()) return std::string("Str");
    return std::nullopt;
}

std::string binary(std::uint64_t mask) {
    if (mask == 0) return "0";
    std::string text;
    for (; mask != 0; mask >>= 1) text.insert(text.begin(), (mask & 1) != 0 ? '1' : '0');
    return text;
}

}  // namespace

struct Compiler::CallWindow {
    std::uint32_t dest = 0;
    std::uint32_t args_start = 0;
    std::uint8_t args_count = 0;
    std::uint64_t spread_mask = 0;
};

CompileStatus Compiler::compile_call_arguments(const ast::FnCall& call, CallWindow& window) {
    auto& log = logger();
    if (call.args.empty()) return {};
    auto count = bytecode::checked_operand<std::uint8_t>(call.args.size(), "call arguments");
    if (!count) return std::unexpected(std::move(count.error()));
    window.args_count = *count;
    window.args_start = take_register();
    const LazyParams lazy = lookup_lazy_params(call.args.size(), *call.function);
    std::vector<bool> spreads;
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        const ast::FnCallArg& arg = call.args[i];
        if (arg.value.is<ast::Value::Fn>()) {
            std::string where;
            if (arg.src) where = fmt::format(" at {}:{}", arg.src->file.value_or("<unknown>"), arg.src->line);
            return std::unexpected(fmt::format(
                "Use lambda syntax `(args) {{ body }}` instead of `fn (args) {{ body }}` when passing functions as "
                "arguments (argument {} in call to `{}` in namespace `{}`{})",
                i + 1, callee_name(*call.function), current_namespace, where));
        }
        spreads.push_back(arg.spread);
        if (arg.spread) log.trace("Compiler: Argument {} is a spread argument", i);
        const bool from_target = i < lazy.lazy_params.size() ? lazy.lazy_params[i] : lazy.is_variadic;
        const bool should_be_lazy = from_target || arg.lazy;
        log.trace("Compiler: Argument {} - should_be_lazy={} (from_target={}, from_arg={}, is_variadic_lazy_rest={})", i,
                  should_be_lazy, from_target, arg.lazy, lazy.is_variadic);
        auto reg = should_be_lazy ? compile_lazy_argument(arg.value, i) : compile_value(arg.value);
        if (!reg) return std::unexpected(std::move(reg.error()));
        emit_instruction(bytecode::op::Move{.dest = window.args_start + static_cast<std::uint32_t>(i), .src = *reg});
    }
    auto mask = bytecode::checked_mask(spreads, "spread call argument");
    if (!mask) return std::unexpected(std::move(mask.error()));
    window.spread_mask = *mask;
    return {};
}

// The argument as a thunk: a zero-parameter lambda the callee may run.
CompileResult Compiler::compile_lazy_argument(const ast::Value& value, std::size_t position) {
    logger().trace("Compiler: Creating zero-argument lambda for lazy argument {}", position);
    if (const auto* lambda = value.if_is<ast::Lambda>(); lambda != nullptr && lambda->args.args.empty()) {
        logger().trace("Compiler: Argument {} is already a zero-arg lambda, compiling directly as lazy", position);
        return compile_lambda(*lambda, true);
    }
    const ast::Lambda thunk{ast::FnArgs{}, ast::Box<ast::Value>(value), std::nullopt};
    return compile_lambda(thunk, true);
}

void Compiler::emit_call_by_value(const CallWindow& window, std::uint32_t function) {
    if (window.spread_mask != 0) {
        emit_instruction(bytecode::op::CallWithSpread{.dest = window.dest,
                                                      .function = function,
                                                      .args_start = window.args_start,
                                                      .args_count = window.args_count,
                                                      .spread_mask = window.spread_mask});
    } else {
        emit_instruction(bytecode::op::Call{
            .dest = window.dest, .function = function, .args_start = window.args_start, .args_count = window.args_count});
    }
}

std::uint32_t Compiler::emit_call_by_name(const CallWindow& window, std::string_view name) {
    const std::uint32_t function = take_register();
    emit_instruction(bytecode::op::LoadConst{.dest = function, .constant = text_constant(name)});
    emit_call_by_value(window, function);
    return function;
}

void Compiler::emit_call_of_id(const CallWindow& window, std::uint32_t id) {
    emit_instruction(bytecode::op::CallUserFunction{
        .dest = window.dest, .function_id = id, .args_start = window.args_start, .args_count = window.args_count});
}

CompileResult Compiler::compile_function_call(const ast::FnCall& call) {
    CallWindow window;
    window.dest = take_register();
    // call-lib passes its arguments on as they are; they are compiled there, once.
    if (const auto* var = variable_callee(*call.function); var != nullptr && !var->var.deep_path &&
                                                            var->var.sym.name == resolution::call_lib_name)
        return compile_call_lib(call, window.dest);
    // Arguments and callee are computed before the call: never in tail position.
    const bool tail = std::exchange(tail_position, false);
    if (auto arguments = compile_call_arguments(call, window); !arguments)
        return std::unexpected(std::move(arguments.error()));

    CompileStatus called;
    if (const auto* var = variable_callee(*call.function)) {
        tail_position = tail && !call.result_path;  // a path is read after the call
        called = var->var.deep_path ? compile_method_call(*var, window) : compile_named_call(call, var->var.sym.name, window);
    } else if (const auto* ns = namespace_callee(*call.function)) {
        compile_qualified_call(*ns, window);
    } else {
        // Any other callee is a value: compiled, then called.
        auto function = compile_value(*call.function);
        if (!function) return function;
        emit_call_by_value(window, *function);
        logger().trace("Compiler: Generic function call generated with function value in register {}", *function);
    }
    tail_position = tail;
    if (!called) return std::unexpected(std::move(called.error()));
    if (!call.result_path) return window.dest;
    return compile_deep_path(window.dest, *call.result_path);
}

CompileStatus Compiler::compile_method_call(const ast::VarRef& callee, const CallWindow& window) {
    auto function = compile_reference(ast::Ref{callee});
    if (!function) return std::unexpected(std::move(function.error()));
    emit_call_by_value(window, *function);
    if (auto& log = logger(); log.should_log(spdlog::level::trace))
        log.trace("Compiler: Generated dynamic method call for '{}.{}'", callee.var.sym.name,
                  ast::debug_text(*callee.var.deep_path));
    return {};
}

std::optional<std::pair<std::string, std::uint32_t>> Compiler::find_called_function(const ast::FnCall& call,
                                                                                    const std::string& name) const {
    const std::string key0 = qualified(name);
    const std::string arity = std::to_string(call.args.size());
    std::vector<std::string> keys;
    std::string types;
    bool typed = true;
    for (std::size_t i = 0; i < call.args.size() && typed; ++i) {
        auto type = static_type(call.args[i].value);
        typed = type.has_value();
        if (typed) types += (i > 0 ? "," : "") + *type;
    }
    if (typed) {
        keys.push_back(key0 + "/" + arity + ":" + types);
        keys.push_back(name + "/" + arity + ":" + types);
    }
    keys.insert(keys.end(), {name + "/" + arity, key0 + "/" + arity, name, key0});
    for (std::string& key : keys) {
        if (auto found = function_mapping.find(key); found != function_mapping.end())
            return std::pair{std::move(key), found->second};
    }
    return std::nullopt;
}

CompileStatus Compiler::compile_named_call(const ast::FnCall& call, const std::string& name, const CallWindow& window) {
    auto& log = logger();
    const auto found = find_called_function(call, name);
    if (window.spread_mask != 0) {
        const std::uint32_t function = emit_call_by_name(window, name);
        log.trace("Compiler: Generated CallWithSpread for '{}' with function name in register {} (spread_mask: {})", name,
                  function, binary(window.spread_mask));
    } else if (!found) {
        const std::uint32_t function = emit_call_by_name(window, name);
        log.trace("Compiler: Function '{}' not found in mapping, generated Call with function name in register {}", name,
                  function);
    } else if (current_function_id == found->second && tail_position) {
        emit_instruction(bytecode::op::TailCall{
            .function_id = found->second, .args_start = window.args_start, .args_count = window.args_count});
        log.debug("Compiler: Generated TailCall for self-recursive '{}' (ID: {})", name, found->second);
    } else {
        emit_call_of_id(window, found->second);
        log.trace("Compiler: Generated CallUserFunction for '{}' using key '{}' (ID: {})", name, found->first,
                  found->second);
    }
    return {};
}

void Compiler::compile_qualified_call(const ast::NsRef& written, const CallWindow& window) {
    auto& log = logger();
    const std::string name = qualified_text(resolve_namespace_alias(written));
    if (window.spread_mask != 0) {
        const std::uint32_t function = emit_call_by_name(window, name);
        log.trace("Compiler: Generated CallWithSpread for namespace function '{}' with function name in register {} "
                  "(spread_mask: {})",
                  name, function, binary(window.spread_mask));
        return;
    }
    // Compiled functions are keyed by name and arity.
    for (const std::string& key : {name, name + "/" + std::to_string(window.args_count)}) {
        if (auto found = function_mapping.find(key); found != function_mapping.end()) {
            emit_call_of_id(window, found->second);
            log.trace("Compiler: Generated CallUserFunction for namespace function '{}' (ID: {})", name, found->second);
            return;
        }
    }
    // Anything else, natives included, is called by name and found at run time.
    const std::uint32_t function = emit_call_by_name(window, name);
    log.trace("Compiler: Namespace function '{}' not found in mapping, generated Call with function name in register {}",
              name, function);
}

}  // namespace kiv::lang::compiler
