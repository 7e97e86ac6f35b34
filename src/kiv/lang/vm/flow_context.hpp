#pragma once
// An open flow of a running program, and the thunks a parallel flow buffers
// until its end.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kiv/lang/ast/ast.hpp"
#include "kiv/lang/bytecode/operand.hpp"
#include "kiv/lang/emitter/engine_event.hpp"
#include "kiv/uuid/uuid.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::vm {

using NamedValues = std::vector<std::pair<std::string, val::Val>>;

struct FlowContext {
    NamedValues named_results;
    NamedValues branch_results;
    NamedValues pipe_steps;
    std::optional<std::string> current_branch;
    uuid::Uuid flow_id;
    emitter::UtcTime start_time{};
    bool recorded = false;
    uuid::Uuid call_id;
    bool branch_executed = false;
    ast::ResultModifier result_modifier = ast::ResultModifier::One;
    bytecode::FlowKind flow_type = bytecode::FlowKind::Serial;
};

struct ParallelFlowBuffer {
    NamedValues thunks;
    std::vector<std::vector<std::string>> levels;
    bool levels_captured = false;
};

}  // namespace kiv::lang::vm
