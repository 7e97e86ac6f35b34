#pragma once
// One compiled call in progress, for the run's call events.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "kiv/lang/emitter/engine_event.hpp"
#include "kiv/uuid/uuid.hpp"

namespace kiv::lang::vm {

struct CallRecord {
    std::string name;
    std::string function_name;
    std::optional<uuid::Uuid> parent_call_id;
    std::uint64_t call_depth = 0;
    uuid::Uuid call_id;
    emitter::UtcTime start_time{};
    std::chrono::steady_clock::time_point start_instant{};

    // A fresh v7 id; the start time is the run's wall-clock start plus the
    // monotonic time elapsed since the run's start instant.
    static CallRecord make(std::string name, std::string function_name, std::optional<uuid::Uuid> parent_call_id,
                           std::uint64_t call_depth, emitter::UtcTime run_start_time,
                           std::chrono::steady_clock::time_point run_start_instant);
};

}  // namespace kiv::lang::vm
