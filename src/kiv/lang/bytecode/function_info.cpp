#include "kiv/lang/bytecode/function_info.hpp"

namespace kiv::lang::bytecode {

std::optional<FlowKind> flow_kind_of(ast::FlowType type) {
    using ast::FlowType;
    switch (type) {
        case FlowType::Parallel:
        case FlowType::ParallelShort: return FlowKind::Parallel;
        case FlowType::Cond:
        case FlowType::CondShort: return FlowKind::Cond;
        case FlowType::CondAll:
        case FlowType::CondAllShort: return FlowKind::CondAll;
        case FlowType::Pipe: return FlowKind::Pipe;
        case FlowType::Match:
        case FlowType::MatchShort: return FlowKind::Match;
        case FlowType::MatchAll:
        case FlowType::MatchAllShort: return FlowKind::MatchAll;
        case FlowType::Serial:
        case FlowType::SerialShort: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace kiv::lang::bytecode
