#pragma once
// The compiled program: what the compiler builds and every virtual machine
// built from it shares read-only.

#include <cstdint>
#include <string>
#include <vector>

#include "kiv/lang/bytecode/constant_pool.hpp"
#include "kiv/lang/bytecode/function_info.hpp"
#include "kiv/lang/bytecode/instruction.hpp"
#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/bytecode/namespace_registry.hpp"
#include "kiv/lang/bytecode/source_map.hpp"
#include "kiv/lang/bytecode/text_map.hpp"
#include "kiv/lang/bytecode/variable_metadata.hpp"

namespace kiv::lang::bytecode {

struct BytecodeProgram {
    ConstantPool constants;
    // A function's id is its position.
    std::vector<FunctionInfo> functions;
    // Program-level lambdas; the compiler keeps this empty (lambdas travel
    // as constants).
    std::vector<LambdaInfo> lambdas;
    std::vector<std::string> global_names;
    // The code of every namespace-level definition, in compile order.
    std::vector<Instruction> entry_point;
    std::uint32_t entry_register_count = 0;
    NamespaceRegistry namespaces;
    SourceMap source_map;
    TextHashMap<VariableMetadata> variable_metadata;

    std::uint32_t add_constant(Constant constant) { return constants.add(std::move(constant)); }
    std::vector<std::uint32_t> merge_constants(std::vector<Constant> other) {
        return constants.merge(std::move(other));
    }
    // Checked lookups: nullptr past the end.
    const Constant* constant(std::uint32_t index) const noexcept { return constants.get(index); }
    const FunctionInfo* function(std::uint32_t id) const noexcept {
        return id < functions.size() ? &functions[id] : nullptr;
    }
};

}  // namespace kiv::lang::bytecode
