#include "kiv/lang/bytecode/operand.hpp"

#include <array>

namespace kiv::lang::bytecode {

std::string_view flow_kind_name(FlowKind kind) {
    static constexpr std::array<std::string_view, 7> kNames{"Serial", "Parallel", "Pipe", "Cond",
                                                            "CondAll", "Match", "MatchAll"};
    return kNames[static_cast<std::size_t>(kind)];
}

std::string_view scope_kind_name(ScopeKind kind) {
    static constexpr std::array<std::string_view, 4> kNames{"Function", "Lambda", "Flow", "Namespace"};
    return kNames[static_cast<std::size_t>(kind)];
}

std::string_view operand_type_name(OperandType type) {
    static constexpr std::array<std::string_view, 15> kNames{
        "reg", "name", "const", "fid", "abs", "rel", "u8", "u16", "u32", "mask",
        "FlowKind", "ResultModifier", "ScopeKind", "SourceLocation", "VariableMetadata"};
    return kNames[static_cast<std::size_t>(type)];
}

std::string out_of_operand_range(std::string_view what, std::string_view value, std::string_view min,
                                 std::string_view max, bool too_large) {
    if (too_large) return "too many " + std::string(what) + ": " + std::string(value) + ", the limit is " + std::string(max);
    return std::string(what) + ": " + std::string(value) + " is below the limit of " + std::string(min);
}

std::string past_mask_limit(std::string_view what, std::size_t position) {
    return std::string(what) + " at position " + std::to_string(position) + " is past the limit of " +
           std::to_string(kMaskPositions) + " positions";
}

}  // namespace kiv::lang::bytecode
