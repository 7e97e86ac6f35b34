// Lambdas: the body is compiled into the lambda's own code, which travels
// inside the lambda value (a constant); the variables it reads from its
// defining scope are captured when the value is created at run time.

#include <algorithm>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/bytecode/used_registers.hpp"
#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/compiler/log.hpp"

namespace kiv::lang::compiler {

bool has_destination_register(const bytecode::Instruction& instruction) {
    using Kind = bytecode::InstructionKind;
    switch (instruction.kind()) {
        case Kind::LoadConst:
        case Kind::Move:
        case Kind::LoadFunctionRef:
        case Kind::EndFlow:
        case Kind::Pipe:
        case Kind::DefineFunction:
        case Kind::Add:
        case Kind::Call:
        case Kind::CallNative:
        case Kind::DotAccess:
        case Kind::Return:
        case Kind::LoadVar:
        case Kind::LoadVarOrDefault:
        case Kind::LoadScoped:
        case Kind::CaptureVar: return true;
        default: return false;
    }
}

namespace {

// The first operand of a destination kind (Return's is the value it returns).
std::uint32_t first_register(const bytecode::Instruction& instruction) {
    std::uint32_t first = 0;
    bool seen = false;
    instruction.for_each_operand([&](const bytecode::OperandInfo&, const auto& operand) {
        using Operand = std::decay_t<decltype(operand)>;
        if constexpr (std::is_same_v<Operand, std::uint32_t>) {
            if (!seen) first = operand;
        }
        seen = true;
    });
    return first;
}

std::uint32_t lambda_register_count(const std::vector<bytecode::Instruction>& code, std::uint32_t next_register) {
    std::uint32_t highest = 0;
    for (const auto& instruction : code) {
        if (has_destination_register(instruction)) highest = std::max(highest, first_register(instruction));
    }
    return std::max(next_register, highest + 1);
}

}  // namespace

CompileResult Compiler::compile_lambda(const ast::Lambda& lambda, bool is_lazy_param) {
    auto& log = logger();
    std::vector<std::string> params;
    for (const ast::FnArg& arg : lambda.args.args) params.push_back(arg.var.sym.name);
    std::vector<std::string> captures = find_captured_variables(*lambda.body, params);
    if (log.should_log(spdlog::level::trace))
        log.trace("Compiler: Lambda parameters: {}, captured variables: {}", fmt::join(params, ", "),
                  fmt::join(captures, ", "));

    // The enclosing code is set aside; no tail calls are compiled inside a
    // lambda. Its parameters shadow names of the namespace in its body.
    bytecode::InstructionLocations locations;
    auto saved_code = std::exchange(program.entry_point, {});
    auto* const saved_pending = std::exchange(pending_locations_, &locations);
    auto saved_function = std::exchange(current_function, std::nullopt);
    auto saved_function_id = std::exchange(current_function_id, std::nullopt);
    const bool saved_tail = std::exchange(tail_position, false);
    scopes.emplace_back(params.begin(), params.end());
    const auto restore = [&] {
        scopes.pop_back();
        tail_position = saved_tail;
        current_function_id = saved_function_id;
        current_function = std::move(saved_function);
        pending_locations_ = saved_pending;
        return std::exchange(program.entry_point, std::move(saved_code));
    };
    CompileResult body = compile_value(*lambda.body);
    if (!body) {
        restore();
        return body;
    }
    emit_instruction(bytecode::op::Return{.value = *body});
    std::vector<bytecode::Instruction> code = restore();

    auto info = std::make_unique<bytecode::LambdaInfo>();
    info->parameters = std::move(params);
    info->register_count = lambda_register_count(code, next_register);
    info->used_registers = bytecode::collect_index_set(code);
    info->instructions = std::move(code);
    for (const std::string& name : captures) info->closure_env.insert_or_assign(name, ::kiv::val::Val::null());
    info->capture_vars = std::move(captures);
    info->defining_namespace = current_namespace;
    info->is_lazy_param = is_lazy_param;
    if (!locations.empty()) program.source_map.store_unit(bytecode::CodeUnit::lambda(*info), std::move(locations));
    const std::size_t param_count = info->parameters.size();

    const std::uint32_t constant = find_constant(bytecode::Constant::val(::kiv::val::Val::boxed(std::move(info))));
    const std::uint32_t dest = take_register();
    emit_instruction(bytecode::op::LoadConst{.dest = dest, .constant = constant});
    log.trace("Compiler: Compiled lambda with {} parameters", param_count);
    return dest;
}

}  // namespace kiv::lang::compiler
