#pragma once
// What the flow and match generators share: recognising assignment pairs,
// loading Null, and naming conditional branches.

#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/lang/compiler/compiler.hpp"

namespace kiv::lang::compiler {

// The variable an element names when it opens an assignment pair: a
// reference to a variable (whatever path it carries) that is followed by
// its value.
const ast::Var* assigned_variable(const ast::Value& element);

// Emits LoadConst(dest, Null).
void emit_load_null(Compiler& compiler, std::uint32_t dest);

// The name constant of one conditional branch. The machine skips a branch
// up to the CondBranchEnd carrying the same constant, so every branch of
// the program gets a constant of its own: the label followed by
// `branch_id_separator` and a number unique within the program. Equal
// labels of nested branches can then never end a skip early.
inline constexpr char branch_id_separator = '#';
std::uint32_t branch_name_constant(Compiler& compiler, std::string_view label);
// The label a branch name constant's text carries: the result key of the branch.
std::string_view branch_label(std::string_view branch_name);

}  // namespace kiv::lang::compiler
