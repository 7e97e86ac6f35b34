// Function bodies: one definition becomes one compiled function with its
// own instruction list. The record is appended before its body is compiled,
// so the body can call the function itself by id; nested definitions get
// higher ids than the function that contains them.

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/compiler/log.hpp"

namespace kiv::lang::compiler {

namespace {

// Registers a call starts with; the machine grows the file as needed.
constexpr std::uint32_t initial_function_registers = 10;

std::optional<bytecode::SourceLocation> location_of(const std::optional<ast::Source>& source) {
    if (!source) return std::nullopt;
    return bytecode::SourceLocation{source->file, source->line, source->column, source->position, source->length};
}

bytecode::FunctionInfo function_record(std::string_view name, std::string_view namespace_path, const ast::FnDef& def,
                                       const std::optional<ast::Source>& source) {
    bytecode::FunctionInfo info;
    info.name = std::string(name);
    info.namespace_ = std::string(namespace_path);
    info.arity = static_cast<std::uint8_t>(def.args.args.size());
    for (const ast::FnArg& arg : def.args.args) {
        info.param_names.push_back(arg.var.sym.name);
        info.param_types.push_back(0);
        info.lazy_params.push_back(arg.lazy);
    }
    info.is_variadic = def.args.variadic;
    if (const auto* flow = def.body.if_is<ast::Flow>()) info.flow_type = bytecode::flow_kind_of(flow->flow_type);
    info.register_count = initial_function_registers;
    info.source = location_of(source);
    return info;
}

}  // namespace

std::expected<std::uint32_t, std::string> Compiler::compile_function_body(std::string_view name, const ast::FnDef& def,
                                                                          const std::optional<ast::Source>& source) {
    // The arity is an 8-bit operand of calls; more parameters could never be passed.
    if (auto arity = bytecode::checked_operand<std::uint8_t>(def.args.args.size(), "function parameters"); !arity)
        return std::unexpected(std::move(arity.error()));
    auto id = bytecode::checked_operand<std::uint32_t>(program.functions.size(), "functions");
    if (!id) return std::unexpected(std::move(id.error()));
    program.functions.push_back(function_record(name, current_namespace, def, source));

    // The outer context comes back also when the body fails, so a failed
    // compile leaves the entry code as it was.
    auto saved_params = std::exchange(current_function_params, program.functions.back().param_names);
    auto saved_function = std::exchange(current_function, std::string(name));
    auto saved_function_id = std::exchange(current_function_id, *id);
    auto& log = logger();
    log.trace("Compiler: compile_function_body called");
    auto saved_code = std::exchange(program.entry_point, {});
    const auto saved_unit = std::exchange(current_unit_, bytecode::CodeUnit::function(*id));
    auto* const saved_pending = std::exchange(pending_locations_, nullptr);
    const bool saved_in_body = std::exchange(in_function_body, true);
    const bool saved_tail = std::exchange(tail_position, true);
    scopes.emplace_back(current_function_params.begin(), current_function_params.end());
    const auto restore = [&] {
        scopes.pop_back();
        tail_position = saved_tail;
        pending_locations_ = saved_pending;
        in_function_body = saved_in_body;
        current_unit_ = saved_unit;
        current_function = std::move(saved_function);
        current_function_id = saved_function_id;
        current_function_params = std::move(saved_params);
        return std::exchange(program.entry_point, std::move(saved_code));
    };

    CompileResult body = compile_value(def.body);
    if (!body) {
        restore();
        return std::unexpected(std::move(body.error()));
    }
    in_function_body = saved_in_body;
    emit_instruction(bytecode::op::Return{.value = *body});
    std::vector<bytecode::Instruction> instructions = restore();

    log.trace("Compiler: Compiled {} instructions for function '{}'", instructions.size(), name);
    program.functions[*id].instructions = std::move(instructions);
    return *id;
}

}  // namespace kiv::lang::compiler
