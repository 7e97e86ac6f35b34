#pragma once
// Parallel flows: each assignment's value becomes a deferred thunk that the
// machine runs level by level when the flow ends.

#include "kiv/lang/compiler/compiler.hpp"

namespace kiv::lang::compiler {

CompileResult compile_parallel_flow(Compiler& compiler, const ast::Flow& flow, ast::ResultModifier shape);

}  // namespace kiv::lang::compiler
