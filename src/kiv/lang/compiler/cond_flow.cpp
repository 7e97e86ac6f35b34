// Cond flows: one flow context holding one named branch per condition and
// a constant-true branch for the default; the machine decides which run.

#include "kiv/lang/compiler/flow_elements.hpp"
#include "kiv/lang/compiler/log.hpp"

namespace kiv::lang::compiler {

namespace {

constexpr std::string_view default_branch_label = "cond_default";

// Emits one branch: its body runs in a scope of its own, so variables it
// assigns stay local to the branch.
template <class CompileBody>
CompileResult emit_branch(Compiler& compiler, std::string_view label, std::uint32_t condition, CompileBody compile_body) {
    const std::uint32_t name = branch_name_constant(compiler, label);
    compiler.emit_instruction(bytecode::op::CondBranchStart{.branch_name = name, .condition = condition, .skip_target = 0});
    compiler.emit_instruction(bytecode::op::EnterScope{.scope_type = bytecode::ScopeKind::Flow});
    CompileResult body = compile_body();
    if (!body) return body;
    compiler.emit_instruction(bytecode::op::ExitScope{});
    compiler.emit_instruction(bytecode::op::CondBranchEnd{.branch_name = name, .result = *body});
    return body;
}

// A branch body always runs as a serial flow, whatever kind it was written
// as, so its assignments are plain stores.
CompileResult compile_branch_body(Compiler& compiler, const ast::Flow& body) {
    if (body.flow_type == ast::FlowType::Serial) return compiler.compile_flow(body);
    logger().trace("Compiler: Converting cond branch to serial flow for proper variable assignment handling");
    ast::Flow serial{ast::FlowType::Serial, body.expressions, body.result_modifier, body.src};
    return compiler.compile_flow(serial);
}

}  // namespace

CompileResult Compiler::compile_cond_flow(const ast::Flow& flow, bool is_cond) {
    const std::uint32_t dest = take_register();
    const ast::ResultModifier shape = flow.result_modifier.value_or(is_cond ? ast::ResultModifier::One
                                                                            : ast::ResultModifier::Map);
    emit_instruction(bytecode::op::BeginFlow{.flow_type = is_cond ? bytecode::FlowKind::Cond : bytecode::FlowKind::CondAll,
                                             .result_modifier = shape,
                                             .source = flow_source_location(flow.src)});
    emit_load_null(*this, dest);

    const bool tail = tail_position;
    const auto restore_tail = [&](CompileResult result) {
        tail_position = tail;
        return result;
    };
    std::size_t branch_count = 0;
    bool default_seen = false;
    for (std::size_t i = 0; i < flow.expressions.size(); ++i) {
        const ast::Value& element = flow.expressions[i];
        if (const auto* branch = element.if_is<ast::Value::Cond>()) {
            ++branch_count;
            tail_position = false;
            auto condition = compile_value(*branch->condition);
            if (!condition) return restore_tail(condition);
            tail_position = tail;
            const std::string label = branch->label.value_or("cond_branch_" + std::to_string(i));
            auto body = emit_branch(*this, label, *condition, [&] { return compile_branch_body(*this, branch->flow); });
            if (!body) return restore_tail(body);
            continue;
        }
        if (default_seen) continue;
        default_seen = true;
        tail_position = tail;
        const std::uint32_t always = take_register();
        emit_instruction(bytecode::op::LoadConst{
            .dest = always, .constant = find_constant(bytecode::Constant::val(::kiv::val::Val::boolean(true)))});
        auto body = emit_branch(*this, default_branch_label, always, [&] { return compile_value(element); });
        if (!body) return restore_tail(body);
    }
    tail_position = tail;
    emit_instruction(bytecode::op::EndFlow{.dest = dest});
    logger().trace("Compiler: Compiled {} flow with {} branches", is_cond ? "Cond" : "CondAll", branch_count);
    return dest;
}

}  // namespace kiv::lang::compiler
