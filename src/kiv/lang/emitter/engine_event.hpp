#pragma once
// The records the machine hands to its emitter: one per run start and end,
// per call start and stop, and per streamed item.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/lang/event/execution_context.hpp"
#include "kiv/uuid/uuid.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::emitter {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

inline constexpr std::string_view kRunStartEvent = "run:start";
inline constexpr std::string_view kRunStopEvent = "run:stop";
inline constexpr std::string_view kRunFailEvent = "run:fail";
inline constexpr std::string_view kRunCancelEvent = "run:cancel";
inline constexpr std::string_view kCallStartEvent = "call:start";
inline constexpr std::string_view kCallStopEvent = "call:stop";
inline constexpr std::string_view kStreamDataEvent = "stream:data";

struct EngineEvent {
    std::string event_type;
    // A full copy of the run's context as it was when the event was built.
    event::ExecutionContext context;
    // A Map whose keys and their order depend on event_type.
    val::Val data;
    uuid::Uuid event_id;
    // Recorders take their times from here, not from the texts in data.
    UtcTime timestamp;

    // Keeps the three as given, adds a fresh time-ordered id and the clock.
    static EngineEvent make(event::ExecutionContext context, std::string event_type, val::Val data);
};

// UTC with a "+00:00" offset and the fewest of 0, 3, 6 or 9 fraction digits
// that keep every non-zero sub-second digit.
std::string rfc3339_text(UtcTime time);

EngineEvent build_run_start_event(const event::ExecutionContext& context);
EngineEvent build_run_stop_event(const event::ExecutionContext& context, val::Val result);
EngineEvent build_run_fail_event(const event::ExecutionContext& context, val::Val failure);
EngineEvent build_run_cancel_event(const event::ExecutionContext& context, val::Val cancellation);

// A Result.Ok return value is recorded as its payload. A duration of 0 means
// the caller took no measurement.
EngineEvent build_call_stop_event(const event::ExecutionContext& context, const uuid::Uuid& call_id,
                                  std::optional<val::Val> return_value, const std::optional<std::string>& error,
                                  UtcTime end_time, std::uint64_t duration_us);

struct SourcePosition {
    // Absent when the position is known but its file is not.
    std::optional<std::string> file;
    std::int64_t line = 0;
    std::int64_t column = 0;
    std::int64_t position = 0;
};

// What the machine knows about a call when it starts.
struct CallStart {
    uuid::Uuid call_id;
    // Absent for a call at the top.
    std::optional<uuid::Uuid> parent_call_id;
    std::string function_name;
    std::string static_scope;
    std::string runtime_path;
    std::int64_t call_depth = 0;
    val::ValVec args;
    UtcTime start_time;
    std::optional<SourcePosition> source;
    std::optional<val::Val> flow;
};

// The "call:start" payload: the call keys, then the source keys
// (file, line, column, position).
val::Val call_start_data(CallStart call);

}  // namespace kiv::lang::emitter
