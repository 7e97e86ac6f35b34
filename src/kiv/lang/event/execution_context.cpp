#include "kiv/lang/event/execution_context.hpp"

#include <utility>

namespace kiv::lang::event {

ExecutionContext ExecutionContext::for_run(uuid::Uuid run_id, uuid::Uuid stream_id, std::int16_t run_type_id) {
    ExecutionContext context;
    context.run_id = std::move(run_id);
    context.stream_id = std::move(stream_id);
    context.run_type_id = run_type_id;
    return context;
}

}  // namespace kiv::lang::event
