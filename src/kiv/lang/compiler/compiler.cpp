#include "kiv/lang/compiler/compiler.hpp"

namespace kiv::lang::compiler {

bool Compiler::knows_function(std::string_view name) const {
    return function_mapping.find(name) != function_mapping.end() || core_functions.find(name) != core_functions.end();
}

bool Compiler::is_known_function(std::string_view name) const {
    return known_functions.contains(std::string(name));
}

std::shared_ptr<bytecode::BytecodeProgram> Compiler::shared_program() const {
    return std::make_shared<bytecode::BytecodeProgram>(program);
}

resolution::SymbolState Compiler::symbol_state() const {
    return resolution::SymbolState{.namespaces = &program.namespaces,
                                   .current_namespace = current_namespace,
                                   .scopes = scopes,
                                   .core_functions = &core_functions,
                                   .declared_names = &declared_names,
                                   .native_names = nullptr};
}

void Compiler::declare(std::string_view name) {
    declared_names.insert(std::string(name));
    declared_names.insert(qualified(name));
}


}  // namespace kiv::lang::compiler
