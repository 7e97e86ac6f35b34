#pragma once
// The shared artefacts of a finished compilation, for building VMs.

#include <memory>

#include "kiv/lang/vm/vm.hpp"

namespace kiv::lang::compiler {
class Compiler;
}

namespace kiv::lang::vm {

// Copies of the compiler's program and tables; `ast_var_index` may be empty.
Artefacts make_artefacts(const compiler::Compiler& compiler, std::shared_ptr<const ast::AstVarIndex> ast_var_index = {});

}  // namespace kiv::lang::vm
