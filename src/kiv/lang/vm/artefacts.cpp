#include "kiv/lang/vm/artefacts.hpp"

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/core_registry/core_registry.hpp"

namespace kiv::lang::vm {

Artefacts make_artefacts(const compiler::Compiler& compiler, std::shared_ptr<const ast::AstVarIndex> ast_var_index) {
    return Artefacts{
        .program = compiler.shared_program(),
        .ast_var_index = std::move(ast_var_index),
        .function_mapping = compiler.shared_function_mapping(),
        .core_functions = compiler.shared_core_functions(),
        .type_implementations = compiler.shared_type_implementations(),
        .core_registry = compiler.shared_core_registry(),
    };
}

}  // namespace kiv::lang::vm
