// Copies of the lookup tables for the virtual machines built from a
// compiled program: each copy is independent of the compiler.

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/core_registry/core_registry.hpp"

namespace kiv::lang::compiler {

std::shared_ptr<bytecode::TextOrderedMap<std::uint32_t>> Compiler::shared_function_mapping() const {
    return std::make_shared<bytecode::TextOrderedMap<std::uint32_t>>(function_mapping);
}

std::shared_ptr<bytecode::TextOrderedMap<std::uint32_t>> Compiler::shared_core_functions() const {
    return std::make_shared<bytecode::TextOrderedMap<std::uint32_t>>(core_functions);
}

std::shared_ptr<TypeImplementations> Compiler::shared_type_implementations() const {
    return std::make_shared<TypeImplementations>(type_implementations);
}

std::shared_ptr<GlobalTypes> Compiler::shared_global_types() const {
    return std::make_shared<GlobalTypes>(global_types);
}

std::shared_ptr<core_registry::CoreRegistry> Compiler::shared_core_registry() const {
    auto registry = std::make_shared<core_registry::CoreRegistry>();
    for (const auto& [name, entry] : global_types.entries) {
        const auto kind = entry.kind == GlobalEntry::Kind::Function ? core_registry::CoreVariableKind::Function
                          : entry.kind == GlobalEntry::Kind::Type   ? core_registry::CoreVariableKind::Type
                                                                    : core_registry::CoreVariableKind::Other;
        registry->register_variable(name, entry.value, entry.namespace_path, kind);
    }
    return registry;
}

}  // namespace kiv::lang::compiler
