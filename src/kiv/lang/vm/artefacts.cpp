#include "kiv/lang/vm/artefacts.hpp"

#include <algorithm>

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/core_registry/core_registry.hpp"

namespace kiv::lang::vm {

std::shared_ptr<const FunctionBases> index_function_bases(const FunctionMapping& mapping) {
    auto bases = std::make_shared<FunctionBases>();
    for (const auto& [key, id] : mapping) {
        std::string_view base = key;
        // Strip an arity suffix "/N", with its optional ":signature".
        if (const auto slash = base.rfind('/'); slash != std::string_view::npos) {
            const std::string_view suffix = base.substr(slash + 1);
            const std::string_view count = suffix.substr(0, suffix.find(':'));
            if (!count.empty() && std::ranges::all_of(count, [](char c) { return c >= '0' && c <= '9'; }))
                base = base.substr(0, slash);
        }
        bases->emplace(base);
    }
    return bases;
}

Artefacts make_artefacts(const compiler::Compiler& compiler, std::shared_ptr<const ast::AstVarIndex> ast_var_index) {
    return Artefacts{
        .program = compiler.shared_program(),
        .ast_var_index = std::move(ast_var_index),
        .function_mapping = compiler.shared_function_mapping(),
        .core_functions = compiler.shared_core_functions(),
        .type_implementations = compiler.shared_type_implementations(),
        .core_registry = compiler.shared_core_registry(),
        .function_bases = index_function_bases(compiler.function_mapping),
    };
}

}  // namespace kiv::lang::vm
