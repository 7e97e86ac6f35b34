// Value compilation: one syntax-tree value to the register holding it.
// Kinds whose generators do not exist yet are refused with an error that
// names the construct.

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/bytecode/operand.hpp"
#include "kiv/lang/bytecode/used_registers.hpp"
#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/compiler/log.hpp"

namespace kiv::lang::compiler {

namespace {

// Kinds whose value can be a call's result as it is: they keep the tail
// position of their context. Inside any other kind a call is not the last
// thing the function does.
bool passes_tail_position(ast::Value::Kind kind) {
    using Kind = ast::Value::Kind;
    return kind == Kind::FnCall || kind == Kind::Flow || kind == Kind::Cond || kind == Kind::CondDefault ||
           kind == Kind::Match;
}

}  // namespace

CompileResult Compiler::compile_value(const ast::Value& value) {
    if (value_depth_ >= max_value_depth) return std::unexpected(std::string("expression nesting is too deep to compile"));
    ++value_depth_;
    const bool tail = tail_position;
    if (!passes_tail_position(value.kind())) tail_position = false;
    CompileResult result = compile_value_node(value);
    tail_position = tail;
    --value_depth_;
    return result;
}

CompileResult Compiler::compile_value_node(const ast::Value& value) {
    auto& log = logger();
    using Kind = ast::Value::Kind;
    switch (value.kind()) {
        case Kind::Val: {
            const std::uint32_t dest = take_register();
            if (auto compiled = compile_collection_literal(value.as<ast::Value::Literal>().val, dest); !compiled)
                return std::unexpected(std::move(compiled.error()));
            return dest;
        }
        case Kind::TemplateLiteral: return compile_template_literal(value.as<ast::TemplateLiteral>());
        case Kind::Unbound:
            return std::unexpected("Unbound reference: " + value.as<ast::Unbound>().name);
        case Kind::MatchArm:
            return std::unexpected(std::string("Standalone match arm is not valid outside a match flow"));
        case Kind::Raw: {
            emit_instruction(bytecode::op::BeginErrorCapture{});
            auto inner = compile_value(*value.as<ast::Value::Raw>().value);
            if (!inner) return inner;
            emit_instruction(bytecode::op::EndErrorCapture{});
            const std::uint32_t wrapped = take_register();
            emit_instruction(bytecode::op::WrapOk{.dest = wrapped, .src = *inner});
            return wrapped;
        }
        case Kind::Do: {
            log.trace("Compiler: Processing do construct (forcing lazy thunk evaluation)");
            auto inner = compile_value(*value.as<ast::Value::Do>().value);
            if (!inner) return inner;
            const std::uint32_t dest = take_register();
            const std::uint32_t function = take_register();
            emit_instruction(bytecode::op::LoadFunctionRef{
                .dest = function, .function_name = find_constant(bytecode::Constant::string_ref("::kiv::core/do"))});
            emit_instruction(bytecode::op::Call{.dest = dest, .function = function, .args_start = *inner, .args_count = 1});
            return dest;
        }
        case Kind::VariadicExpansion: {
            const std::string& name = value.as<ast::Value::VariadicExpansion>().name;
            log.trace("Compiler: Processing variadic expansion: {}", name);
            const std::uint32_t dest = take_register();
            emit_instruction(bytecode::op::LoadVar{.dest = dest, .var_name = text_constant(name)});
            log.trace("Compiler: Created variable reference for variadic expansion '{}'", name);
            return dest;
        }
        case Kind::MultipleValues: {
            const auto& values = value.as<ast::Value::MultipleValues>().values;
            const bool assignment = values.size() == 2 && values.front().is<ast::Ref>() &&
                                    std::holds_alternative<ast::VarRef>(values.front().as<ast::Ref>().ref);
            if (assignment) return compile_assignment(std::get<ast::VarRef>(values.front().as<ast::Ref>().ref).var, values.back());
            return compile_vector_of_values(values);
        }
        case Kind::TypeDef: return compile_type_def("anonymous_type", value.as<ast::TypeDef>(), false);
        case Kind::TypeImplementation: {
            if (auto compiled = compile_type_implementation(*value.as<ast::Box<ast::TypeImplementation>>()); !compiled)
                return compiled;
            const std::uint32_t dest = take_register();
            emit_instruction(bytecode::op::LoadConst{
                .dest = dest, .constant = find_constant(bytecode::Constant::val(::kiv::val::Val::null()))});
            return dest;
        }
        case Kind::Fn: return compile_anonymous_function(value.as<ast::Value::Fn>());
        case Kind::Ref: return compile_reference(value.as<ast::Ref>());
        case Kind::FnCall: return compile_function_call(value.as<ast::FnCall>());
        case Kind::Flow: return compile_flow(value.as<ast::Flow>());
        case Kind::Cond: {
            const auto& cond = value.as<ast::Value::Cond>();
            if (auto condition = compile_value(*cond.condition); !condition) return condition;
            return compile_flow(cond.flow);
        }
        case Kind::CondDefault: return compile_flow(value.as<ast::Value::CondDefault>().flow);
        case Kind::Lambda: return compile_lambda(value.as<ast::Lambda>(), false);
        case Kind::Match: return compile_match(value.as<ast::MatchExpr>());
    }
    return std::unexpected(std::string("unknown syntax-tree node"));
}

std::expected<bytecode::FunctionInfo, std::string> require_function_info(std::optional<bytecode::FunctionInfo> info) {
    if (!info) return std::unexpected(std::string("Missing compiled function info"));
    return std::move(*info);
}

// A function value: its definitions compiled as functions, the first
// carried as a lambda that captures the body's free variables.
CompileResult Compiler::compile_anonymous_function(const ast::Value::Fn& fn) {
    if (fn.defs.empty()) {
        const std::uint32_t dest = take_register();
        emit_instruction(bytecode::op::LoadConst{
            .dest = dest, .constant = find_constant(bytecode::Constant::val(::kiv::val::Val::null()))});
        return dest;
    }
    const ast::FnDef& def = fn.defs.front();
    std::vector<std::string> params;
    for (const ast::FnArg& arg : def.args.args) params.push_back(arg.var.sym.name);
    std::vector<std::string> captures = find_captured_variables(def.body, params);
    auto id = compile_function_body("<lambda>", def, std::nullopt);
    if (!id) return std::unexpected(std::move(id.error()));
    // Every arity is compiled, so none escapes the compile's checks; the
    // value carries the first.
    for (std::size_t i = 1; i < fn.defs.size(); ++i) {
        if (auto other = compile_function_body("<lambda>", fn.defs[i], std::nullopt); !other)
            return std::unexpected(std::move(other.error()));
    }
    std::optional<bytecode::FunctionInfo> copy;
    if (*id < program.functions.size()) copy = program.functions[*id];
    auto info = require_function_info(std::move(copy));
    if (!info) return std::unexpected(std::move(info.error()));

    auto lambda = std::make_unique<bytecode::LambdaInfo>();
    lambda->parameters = std::move(info->param_names);
    lambda->used_registers = bytecode::collect_index_set(info->instructions);
    lambda->instructions = std::move(info->instructions);
    lambda->register_count = info->register_count;
    for (const std::string& name : captures) lambda->closure_env.insert_or_assign(name, ::kiv::val::Val::null());
    lambda->capture_vars = std::move(captures);
    lambda->defining_namespace = std::move(info->namespace_);
    const std::uint32_t dest = take_register();
    emit_instruction(bytecode::op::LoadConst{
        .dest = dest, .constant = find_constant(bytecode::Constant::val(::kiv::val::Val::boxed(std::move(lambda))))});
    return dest;
}

// `name value` inside a body: the value is stored under the name (or into
// a path of it), and metadata written on the name goes to a hidden variable.
CompileResult Compiler::compile_assignment(const ast::Var& target, const ast::Value& value) {
    auto& log = logger();
    const std::string& name = target.sym.name;
    CompileResult reg;
    if (const auto* type_def = value.if_is<ast::TypeDef>()) {
        log.trace("Compiling type definition for variable '{}'", name);
        reg = compile_type_def(name, *type_def, false);
    } else if (const auto* implementation = value.if_is<ast::Box<ast::TypeImplementation>>()) {
        log.trace("Compiling type implementation in function scope: {} -> {}", (*implementation)->source_type,
                  (*implementation)->target_type);
        reg = compile_type_implementation(**implementation);
    } else {
        reg = compile_value(value);
    }
    if (!reg) return reg;
    log.trace("About to store variable '{}' in register {}", name, *reg);
    if (target.deep_set) {
        if (auto set = compile_deep_set(name, *target.deep_set, *reg); !set) return std::unexpected(std::move(set.error()));
    } else {
        emit_store_var(name, *reg, std::nullopt);
    }
    if (target.meta) {
        const std::uint32_t meta = take_register();
        emit_instruction(bytecode::op::LoadConst{.dest = meta, .constant = find_constant(bytecode::Constant::val(target.meta->val.clone()))});
        emit_store_var("__meta__" + name, meta, std::nullopt);
        log.trace("Stored hidden metadata variable '{}'", "__meta__" + name);
    }
    log.trace("Compiler: Compiled MultipleValues assignment for '{}'", name);
    return reg;
}

// Values written side by side: a vector built from the element registers
// laid out from the first element's register on.
CompileResult Compiler::compile_vector_of_values(const std::vector<ast::Value>& values) {
    auto& log = logger();
    const std::uint32_t dest = take_register();
    std::vector<std::uint32_t> registers;
    std::vector<bool> spreads;
    for (const ast::Value& element : values) {
        auto compiled = compile_value(element);
        if (!compiled) return compiled;
        registers.push_back(*compiled);
        spreads.push_back(element.is<ast::Value::VariadicExpansion>());
    }
    if (registers.empty()) {
        emit_instruction(bytecode::op::LoadConst{
            .dest = dest, .constant = find_constant(bytecode::Constant::val(::kiv::val::Val::vec({})))});
        return dest;
    }
    auto count = bytecode::checked_operand<std::uint16_t>(registers.size(), "vector elements");
    if (!count) return std::unexpected(std::move(count.error()));
    auto mask = bytecode::checked_mask(spreads, "spread vector element");
    if (!mask) return std::unexpected(std::move(mask.error()));
    emit_make_vec(dest, registers.front(), registers, *count, *mask);
    log.trace("Compiler: Created vector with {} compiled elements", registers.size());
    return dest;
}

}  // namespace kiv::lang::compiler
