// Flows: the serial and pipe shapes, local definitions inside a serial
// flow, and the hand-over of the other flow kinds to their generators.

#include <utility>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/bytecode/used_registers.hpp"
#include "kiv/lang/compiler/flow_elements.hpp"
#include "kiv/lang/compiler/log.hpp"
#include "kiv/lang/compiler/parallel_flow.hpp"

namespace kiv::lang::compiler {

namespace {

constexpr std::string_view pipe_too_short = "Pipe flow requires at least 2 expressions";

// Restores the tail-position flag when it goes out of scope, also on errors.
class TailPositionGuard {
public:
    explicit TailPositionGuard(Compiler& compiler) : compiler_(compiler), saved_(compiler.tail_position) {}
    ~TailPositionGuard() { compiler_.tail_position = saved_; }
    TailPositionGuard(const TailPositionGuard&) = delete;
    TailPositionGuard& operator=(const TailPositionGuard&) = delete;
    bool saved() const { return saved_; }

private:
    Compiler& compiler_;
    bool saved_;
};

// Compiles one definition of a local function under its keys: they are in
// place before the body is compiled, so a self-recursive call in tail
// position of the body becomes a tail call.
std::expected<std::uint32_t, std::string> compile_local_definition(Compiler& compiler, const std::string& base,
                                                                   const ast::FnDef& def) {
    const std::string arity_key = base + "/" + std::to_string(def.args.args.size());
    const std::string signature_key = constructor_signature(base, def.args);
    const auto expected_id = static_cast<std::uint32_t>(compiler.program.functions.size());
    compiler.function_mapping.insert_or_assign(arity_key, expected_id);
    compiler.function_mapping.insert_or_assign(signature_key, expected_id);
    logger().trace("Compiler: Pre-registering local function '{}' for TCO with ID {}", base, expected_id);
    auto id = compiler.compile_function_body(base, def, std::nullopt);
    if (!id) return id;
    if (*id != expected_id) {
        compiler.function_mapping.insert_or_assign(arity_key, *id);
        compiler.function_mapping.insert_or_assign(signature_key, *id);
    }
    return id;
}

// A function defined inside a flow: every definition is compiled and
// registered by arity, so calls by name reach each of them; the variable
// holds the first definition as a lambda capturing the body's free names.
CompileResult compile_local_function(Compiler& compiler, std::string_view name, const ast::Value::Fn& fn) {
    const std::string base = compiler.current_namespace + "/" + std::string(name);
    std::optional<bytecode::FunctionInfo> first;
    std::vector<std::string> captures;
    for (const ast::FnDef& def : fn.defs) {
        std::vector<std::string> params;
        for (const ast::FnArg& arg : def.args.args) params.push_back(arg.var.sym.name);
        std::vector<std::string> free_names = compiler.find_captured_variables(def.body, params);
        auto id = compile_local_definition(compiler, base, def);
        if (!id) return std::unexpected(std::move(id.error()));
        if (&def != &fn.defs.front()) continue;
        std::optional<bytecode::FunctionInfo> compiled;
        if (const auto* record = compiler.program.function(*id)) compiled = *record;
        auto info = require_function_info(std::move(compiled));
        if (!info) return std::unexpected(std::move(info.error()));
        first = std::move(*info);
        captures = std::move(free_names);
    }

    auto lambda = std::make_unique<bytecode::LambdaInfo>();
    lambda->parameters = std::move(first->param_names);
    lambda->used_registers = bytecode::collect_index_set(first->instructions);
    lambda->instructions = std::move(first->instructions);
    lambda->register_count = first->register_count;
    for (const std::string& captured : captures)
        lambda->closure_env.insert_or_assign(captured, ::kiv::val::Val::null());
    lambda->capture_vars = std::move(captures);
    lambda->defining_namespace = std::move(first->namespace_);
    const std::uint32_t dest = compiler.take_register();
    compiler.emit_instruction(bytecode::op::LoadConst{
        .dest = dest,
        .constant = compiler.find_constant(bytecode::Constant::val(::kiv::val::Val::boxed(std::move(lambda))))});
    return dest;
}

// The value of an assignment pair of a serial flow: definitions of
// functions, types and conversions are compiled as local definitions.
CompileResult compile_pair_value(Compiler& compiler, std::string_view name, const ast::Value& value) {
    auto& log = logger();
    if (const auto* fn = value.if_is<ast::Value::Fn>()) {
        if (!fn->defs.empty()) return compile_local_function(compiler, name, *fn);
        const std::uint32_t dest = compiler.take_register();
        emit_load_null(compiler, dest);
        return dest;
    }
    if (const auto* type_def = value.if_is<ast::TypeDef>()) {
        log.trace("Compiler: Compiling type definition in flow for variable '{}'", name);
        return compiler.compile_type_def(name, *type_def, false);
    }
    if (const auto* implementation = value.if_is<ast::Box<ast::TypeImplementation>>()) {
        log.trace("Compiler: Compiling type implementation in flow: {} -> {}", (*implementation)->source_type,
                  (*implementation)->target_type);
        return compiler.compile_type_implementation(**implementation);
    }
    return compiler.compile_value(value);
}

CompileResult store_pair(Compiler& compiler, std::string_view name, CompileResult value) {
    if (value) compiler.emit_store_var(name, *value, std::nullopt);
    return value;
}

// A serial flow without a result shape: no flow context; its value is the
// value of its last element.
CompileResult compile_plain_serial(Compiler& compiler, const ast::Flow& flow) {
    auto& log = logger();
    const std::uint32_t empty_result = compiler.take_register();
    TailPositionGuard tail(compiler);
    const auto& elements = flow.expressions;
    const std::size_t n = elements.size();
    std::optional<std::uint32_t> result;
    for (std::size_t j = 0; j < n;) {
        const ast::Var* var = j + 1 < n ? assigned_variable(elements[j]) : nullptr;
        CompileResult compiled;
        if (var != nullptr) {
            const ast::Value& value = elements[j + 1];
            // The result is stored afterwards: the call is not the last thing done.
            compiler.tail_position = false;
            if (log.should_log(spdlog::level::trace))
                log.trace("Compiler: Detected variable assignment in serial flow: '{}' = {}", var->sym.name,
                          ast::debug_text(value));
            compiled = store_pair(compiler, var->sym.name, compile_pair_value(compiler, var->sym.name, value));
            j += 2;
        } else {
            compiler.tail_position = j + 1 == n && tail.saved();
            compiled = compiler.compile_value(elements[j]);
            j += 1;
        }
        if (!compiled) return compiled;
        result = *compiled;
    }
    if (result) return *result;
    emit_load_null(compiler, empty_result);
    return empty_result;
}

// The sequence of a short parallel flow without a result shape: plain
// assignments and values, in order, without a flow context.
CompileResult compile_serial_fallback(Compiler& compiler, const ast::Flow& flow) {
    const std::uint32_t empty_result = compiler.take_register();
    TailPositionGuard tail(compiler);
    const auto& elements = flow.expressions;
    const std::size_t n = elements.size();
    std::optional<std::uint32_t> result;
    for (std::size_t j = 0; j < n;) {
        const ast::Var* var = j + 1 < n ? assigned_variable(elements[j]) : nullptr;
        const std::size_t width = var != nullptr ? 2 : 1;
        compiler.tail_position = var == nullptr && j + 1 == n && tail.saved();
        CompileResult compiled = var != nullptr
                                     ? store_pair(compiler, var->sym.name, compiler.compile_value(elements[j + 1]))
                                     : compiler.compile_value(elements[j]);
        if (!compiled) return compiled;
        result = *compiled;
        j += width;
    }
    if (result) return *result;
    emit_load_null(compiler, empty_result);
    return empty_result;
}

// A serial flow with a result shape: the machine collects the named values.
CompileResult compile_serial_in_context(Compiler& compiler, const ast::Flow& flow, ast::ResultModifier shape) {
    auto& log = logger();
    const std::uint32_t dest = compiler.take_register();
    compiler.emit_instruction(bytecode::op::BeginFlow{
        .flow_type = bytecode::FlowKind::Serial, .result_modifier = shape, .source = compiler.flow_source_location(flow.src)});
    // The flow's value is the shape it collects, never one element's value:
    // nothing inside is in tail position.
    TailPositionGuard tail(compiler);
    compiler.tail_position = false;
    const auto& elements = flow.expressions;
    const std::size_t n = elements.size();
    for (std::size_t j = 0; j < n;) {
        const ast::Var* var = j + 1 < n ? assigned_variable(elements[j]) : nullptr;
        const std::size_t width = var != nullptr ? 2 : 1;
        CompileResult compiled;
        if (var != nullptr) {
            if (log.should_log(spdlog::level::trace))
                log.trace("Compiler: Detected variable assignment in serial flow with modifier: '{}' = {}",
                          var->sym.name, ast::debug_text(elements[j + 1]));
            compiled = store_pair(compiler, var->sym.name, compiler.compile_value(elements[j + 1]));
        } else {
            compiled = compiler.compile_value(elements[j]);
        }
        if (!compiled) return compiled;
        j += width;
    }
    compiler.emit_instruction(bytecode::op::EndFlow{.dest = dest});
    return dest;
}

// One stage after the first: the piped value goes in as the first argument.
CompileResult compile_pipe_stage(Compiler& compiler, const ast::Value& stage, std::uint32_t piped) {
    if (const auto* call = stage.if_is<ast::FnCall>()) return compiler.compile_piped_function_call(*call, piped);
    if (const auto* lambda = stage.if_is<ast::Lambda>()) return compiler.compile_piped_lambda_call(*lambda, piped);
    auto function = compiler.compile_value(stage);
    if (!function) return function;
    const std::uint32_t dest = compiler.take_register();
    const std::uint32_t argument = compiler.take_register();
    compiler.emit_instruction(bytecode::op::Move{.dest = argument, .src = piped});
    compiler.emit_instruction(bytecode::op::Call{.dest = dest, .function = *function, .args_start = argument, .args_count = 1});
    return dest;
}

// A pipe; with a result shape every stage's value is also recorded as a
// pipe step. No stage is in tail position: none is the pipe's result alone.
CompileResult compile_pipe(Compiler& compiler, const ast::Flow& flow, std::optional<ast::ResultModifier> shape) {
    const std::optional<std::uint32_t> dest = shape ? std::optional(compiler.take_register()) : std::nullopt;
    if (flow.expressions.size() < 2) return std::unexpected(std::string(pipe_too_short));
    if (shape)
        compiler.emit_instruction(bytecode::op::BeginFlow{.flow_type = bytecode::FlowKind::Pipe,
                                                          .result_modifier = *shape,
                                                          .source = compiler.flow_source_location(flow.src)});
    TailPositionGuard tail(compiler);
    compiler.tail_position = false;
    const auto record_step = [&](std::uint32_t value) {
        if (shape) compiler.emit_instruction(bytecode::op::Pipe{.dest = compiler.take_register(), .src = value});
    };
    auto piped = compiler.compile_value(flow.expressions.front());
    if (!piped) return piped;
    record_step(*piped);
    for (std::size_t i = 1; i < flow.expressions.size(); ++i) {
        piped = compile_pipe_stage(compiler, flow.expressions[i], *piped);
        if (!piped) return piped;
        record_step(*piped);
    }
    if (!shape) return piped;
    compiler.emit_instruction(bytecode::op::EndFlow{.dest = *dest});
    return *dest;
}

CompileResult compile_unhandled_flow(Compiler& compiler, ast::FlowType kind) {
    logger().warn("Compiler: Unhandled flow type: {}", ast::flow_type_name(kind));
    const std::uint32_t dest = compiler.take_register();
    emit_load_null(compiler, dest);
    return dest;
}

}  // namespace

CompileResult Compiler::compile_flow(const ast::Flow& flow) {
    using Type = ast::FlowType;
    const auto& shape = flow.result_modifier;
    switch (flow.flow_type) {
        case Type::Serial: return shape ? compile_serial_in_context(*this, flow, *shape) : compile_plain_serial(*this, flow);
        case Type::Parallel: return compile_parallel_flow(*this, flow, shape.value_or(ast::ResultModifier::Map));
        case Type::ParallelShort:
            if (shape) return compile_parallel_flow(*this, flow, *shape);
            logger().warn("Compiler: ParallelShort without result modifier - falling back to serial");
            return compile_serial_fallback(*this, flow);
        case Type::Pipe: return compile_pipe(*this, flow, shape);
        case Type::Cond: return compile_cond_flow(flow, true);
        case Type::CondAll: return compile_cond_flow(flow, false);
        case Type::Match:
        case Type::MatchShort: return compile_match_flow(flow, true);
        case Type::MatchAll:
        case Type::MatchAllShort: return compile_match_flow(flow, false);
        case Type::SerialShort:
        case Type::CondShort:
        case Type::CondAllShort: break;
    }
    return compile_unhandled_flow(*this, flow.flow_type);
}

std::optional<bytecode::SourceLocation> Compiler::flow_source_location(const std::optional<ast::Source>& source) const {
    if (!source) return std::nullopt;
    std::optional<std::string> file = source->file;
    if (!file && current_file && is_valid_utf8(*current_file)) file = *current_file;
    return bytecode::SourceLocation{std::move(file), source->line, source->column, source->position, source->length};
}

}  // namespace kiv::lang::compiler
