#include "kiv/lang/compiler/flow_elements.hpp"

namespace kiv::lang::compiler {

const ast::Var* assigned_variable(const ast::Value& element) {
    const auto* reference = element.if_is<ast::Ref>();
    const auto* var = reference != nullptr ? std::get_if<ast::VarRef>(&reference->ref) : nullptr;
    return var != nullptr ? &var->var : nullptr;
}

void emit_load_null(Compiler& compiler, std::uint32_t dest) {
    const std::uint32_t null = compiler.find_constant(bytecode::Constant::val(::kiv::val::Val::null()));
    compiler.emit_instruction(bytecode::op::LoadConst{.dest = dest, .constant = null});
}

std::uint32_t branch_name_constant(Compiler& compiler, std::string_view label) {
    std::string name(label);
    name += branch_id_separator;
    name += std::to_string(compiler.next_branch_id++);
    return compiler.find_constant(bytecode::Constant::string_ref(std::move(name)));
}

std::string_view branch_label(std::string_view branch_name) {
    const auto separator = branch_name.rfind(branch_id_separator);
    return separator == std::string_view::npos ? branch_name : branch_name.substr(0, separator);
}

}  // namespace kiv::lang::compiler
