#pragma once
// A compiled function. Its id is its position in the program's functions.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiv/lang/ast/ast.hpp"
#include "kiv/lang/bytecode/instruction.hpp"
#include "kiv/lang/bytecode/source_location.hpp"

namespace kiv::lang::bytecode {

struct FunctionInfo {
    // "<lambda>" for an anonymous function.
    std::string name{};
    // The namespace it was compiled in.
    std::string namespace_{};
    std::uint8_t arity = 0;
    bool is_variadic = false;
    std::vector<std::string> param_names{};
    // One type number per parameter; the compiler writes 0.
    std::vector<std::uint16_t> param_types{};
    std::uint16_t return_type = 0;
    std::vector<bool> lazy_params{};
    // The flow kind of the body when the body is a flow (flow_kind_of).
    std::optional<FlowKind> flow_type{};
    // The body's code, ending with Return.
    std::vector<Instruction> instructions{};
    // Initial size of a call's register file; the machine grows it.
    std::uint32_t register_count = 0;
    std::optional<SourceLocation> source{};

    friend bool operator==(const FunctionInfo&, const FunctionInfo&) = default;
};

// The flow kind a function body of this flow type records: the short forms
// map to their full kinds; Serial and SerialShort record none.
std::optional<FlowKind> flow_kind_of(ast::FlowType type);

}  // namespace kiv::lang::bytecode
