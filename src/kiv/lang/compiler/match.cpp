// Match expressions and match flows: one flow context with one branch per
// arm, each arm tested against the subject's type path.

#include <utility>

#include "kiv/lang/compiler/flow_elements.hpp"
#include "kiv/lang/compiler/log.hpp"

namespace kiv::lang::compiler {

namespace {

std::string arm_label(const ast::MatchArm& arm) {
    if (arm.type_name && arm.variant) return *arm.type_name + "." + *arm.variant;
    if (arm.type_name) return *arm.type_name;
    if (arm.variant) return *arm.variant;
    return "_";
}

std::string unresolved_type(std::string_view type_name) {
    return "Type '" + std::string(type_name) +
           "' in match pattern could not be resolved. Type aliases used in match patterns must be defined at "
           "namespace level, not inside function bodies.";
}

// Loads the test's operand into a new register, after the condition's register was taken.
std::uint32_t load_operand(Compiler& compiler, ::kiv::val::Val value) {
    const std::uint32_t reg = compiler.take_register();
    compiler.emit_instruction(bytecode::op::LoadConst{.dest = reg, .constant = compiler.find_constant(bytecode::Constant::val(std::move(value)))});
    return reg;
}

// Emits the arm's test into a new register and returns it.
CompileResult emit_arm_test(Compiler& compiler, const ast::MatchArm& arm, std::uint32_t subject, std::uint32_t type_path) {
    using ::kiv::val::Val;
    const std::uint32_t condition = compiler.take_register();
    if (!arm.type_name && !arm.variant) {
        const std::uint32_t always = load_operand(compiler, Val::boolean(true));
        compiler.emit_instruction(bytecode::op::Move{.dest = condition, .src = always});
        return condition;
    }
    if (!arm.type_name) {
        const std::uint32_t suffix = load_operand(compiler, Val::str("." + *arm.variant));
        compiler.emit_instruction(bytecode::op::StrEndsWith{.dest = condition, .string = type_path, .suffix = suffix});
        return condition;
    }
    const auto resolved = compiler.resolve_type_name(*arm.type_name);
    if (!resolved.found) return std::unexpected(unresolved_type(*arm.type_name));
    if (arm.variant) {
        const std::uint32_t path = load_operand(compiler, Val::str(resolved.path + "." + *arm.variant));
        compiler.emit_instruction(bytecode::op::Eq{.dest = condition, .left = type_path, .right = path});
        return condition;
    }
    const std::uint32_t path = load_operand(compiler, Val::str(resolved.path));
    compiler.emit_instruction(bytecode::op::IsType{.dest = condition, .value = subject, .type_path = path});
    return condition;
}

}  // namespace

CompileResult Compiler::compile_match(const ast::MatchExpr& match) {
    // The subject is never the match's value, so never a tail call.
    const bool tail = std::exchange(tail_position, false);
    auto subject = compile_value(*match.value);
    tail_position = tail;
    if (!subject) return subject;
    const std::uint32_t dest = take_register();
    const ast::ResultModifier shape = match.result_modifier.value_or(match.match_all ? ast::ResultModifier::Map
                                                                                    : ast::ResultModifier::One);
    emit_instruction(bytecode::op::BeginFlow{.flow_type = match.match_all ? bytecode::FlowKind::MatchAll
                                                                          : bytecode::FlowKind::Match,
                                             .result_modifier = shape,
                                             .source = flow_source_location(match.src)});
    // A first match that no arm takes yields what this register holds.
    emit_load_null(*this, dest);
    const std::uint32_t type_path = take_register();
    emit_instruction(bytecode::op::GetTypePath{.dest = type_path, .value = *subject});

    for (const ast::MatchArm& arm : match.arms) {
        auto condition = emit_arm_test(*this, arm, *subject, type_path);
        if (!condition) return condition;
        const std::uint32_t name = branch_name_constant(*this, arm_label(arm));
        emit_instruction(bytecode::op::CondBranchStart{.branch_name = name, .condition = *condition, .skip_target = 0});
        emit_instruction(bytecode::op::EnterScope{.scope_type = bytecode::ScopeKind::Flow});
        if (arm.binding) emit_store_var(*arm.binding, *subject, std::nullopt);
        auto body = compile_value(arm.body);
        if (!body) return body;
        emit_instruction(bytecode::op::ExitScope{});
        emit_instruction(bytecode::op::CondBranchEnd{.branch_name = name, .result = *body});
    }
    emit_instruction(bytecode::op::EndFlow{.dest = dest});
    return dest;
}

CompileResult Compiler::compile_match_flow(const ast::Flow& flow, bool is_first_match) {
    if (current_function_params.empty())
        return std::unexpected(std::string("Match flow requires at least one function parameter"));
    std::vector<ast::MatchArm> arms;
    for (const ast::Value& element : flow.expressions) {
        if (const auto* arm = element.if_is<ast::Box<ast::MatchArm>>()) arms.push_back(**arm);
    }
    if (arms.empty()) {
        const std::uint32_t dest = take_register();
        emit_load_null(*this, dest);
        return dest;
    }
    // The subject is the enclosing function's first parameter.
    ast::Value subject{ast::Ref{ast::VarRef{ast::Var::named(current_function_params.front()), std::nullopt, std::nullopt}}};
    const ast::MatchExpr match{std::move(subject), std::move(arms), !is_first_match, flow.result_modifier, flow.src};
    return compile_match(match);
}

}  // namespace kiv::lang::compiler
