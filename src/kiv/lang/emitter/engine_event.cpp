#include "kiv/lang/emitter/engine_event.hpp"

#include <cstdio>
#include <limits>
#include <utility>

#include "kiv/val/val_map.hpp"

namespace kiv::lang::emitter {

namespace {

using std::chrono::nanoseconds;

UtcTime now() { return std::chrono::system_clock::now(); }

val::Val uuid_text(const uuid::Uuid& id) { return val::Val::str(id.to_string()); }

val::Val optional_uuid_text(const std::optional<uuid::Uuid>& id) {
    return id ? uuid_text(*id) : val::Val::null();
}

// ".120", ".000500", ".123456700" or nothing.
std::string fraction_text(std::int64_t nanos) {
    if (nanos == 0) return {};
    int digits = 9;
    std::int64_t shown = nanos;
    if (nanos % 1'000'000 == 0) {
        digits = 3;
        shown = nanos / 1'000'000;
    } else if (nanos % 1'000 == 0) {
        digits = 6;
        shown = nanos / 1'000;
    }
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, ".%0*lld", digits, static_cast<long long>(shown));
    return buffer;
}

EngineEvent build_run_end_event(const event::ExecutionContext& context, std::string_view type,
                                std::string_view value_key, val::Val value) {
    val::ValMap data;
    data.insert("stop_time", val::Val::str(rfc3339_text(now())));
    data.insert(value_key, std::move(value));
    return EngineEvent::make(context, std::string(type), val::Val::map(std::move(data)));
}

// A Result.Ok is recorded as its payload; an Ok without one stays as it is.
val::Val recorded_return_value(std::optional<val::Val> return_value) {
    if (!return_value) return val::Val::null();
    if (const val::Val* payload = return_value->result_ok_inner()) return *payload;
    return std::move(*return_value);
}

val::Val int_clamped(std::uint64_t number) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return val::Val::integer(static_cast<std::int64_t>(number > kMax ? kMax : number));
}

void insert_source_keys(val::ValMap& data, const std::optional<SourcePosition>& source) {
    if (!source) {
        data.insert("file", val::Val::null());
        data.insert("line", val::Val::integer(0));
        data.insert("column", val::Val::integer(0));
        data.insert("position", val::Val::integer(0));
        return;
    }
    data.insert("file", val::Val::str(source->file.value_or("<unknown>")));
    data.insert("line", val::Val::integer(source->line));
    data.insert("column", val::Val::integer(source->column));
    data.insert("position", val::Val::integer(source->position));
}

}  // namespace

EngineEvent EngineEvent::make(event::ExecutionContext context, std::string event_type, val::Val data) {
    return EngineEvent{
        .event_type = std::move(event_type),
        .context = std::move(context),
        .data = std::move(data),
        .event_id = uuid::Uuid::v7(),
        .timestamp = now(),
    };
}

std::string rfc3339_text(UtcTime time) {
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss<nanoseconds> clock(time - day);
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02lld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<long long>(clock.seconds().count()));
    return buffer + fraction_text(clock.subseconds().count()) + "+00:00";
}

EngineEvent build_run_start_event(const event::ExecutionContext& context) {
    val::ValMap data;
    data.insert("start_time", val::Val::str(rfc3339_text(now())));
    return EngineEvent::make(context, std::string(kRunStartEvent), val::Val::map(std::move(data)));
}

EngineEvent build_run_stop_event(const event::ExecutionContext& context, val::Val result) {
    return build_run_end_event(context, kRunStopEvent, "result", std::move(result));
}

EngineEvent build_run_fail_event(const event::ExecutionContext& context, val::Val failure) {
    return build_run_end_event(context, kRunFailEvent, "failure", std::move(failure));
}

EngineEvent build_run_cancel_event(const event::ExecutionContext& context, val::Val cancellation) {
    return build_run_end_event(context, kRunCancelEvent, "cancellation", std::move(cancellation));
}

EngineEvent build_call_stop_event(const event::ExecutionContext& context, const uuid::Uuid& call_id,
                                  std::optional<val::Val> return_value, const std::optional<std::string>& error,
                                  UtcTime end_time, std::uint64_t duration_us) {
    val::ValMap data;
    data.insert("call_id", uuid_text(call_id));
    data.insert("return_value", recorded_return_value(std::move(return_value)));
    data.insert("error", error ? val::Val::str(*error) : val::Val::null());
    data.insert("end_time", val::Val::str(rfc3339_text(end_time)));
    data.insert("duration_us", int_clamped(duration_us));
    return EngineEvent::make(context, std::string(kCallStopEvent), val::Val::map(std::move(data)));
}

val::Val call_start_data(CallStart call) {
    val::ValMap data;
    data.insert("call_id", uuid_text(call.call_id));
    data.insert("parent_call_id", optional_uuid_text(call.parent_call_id));
    data.insert("function_name", val::Val::str(call.function_name));
    data.insert("static_scope", val::Val::str(call.static_scope));
    data.insert("runtime_path", val::Val::str(call.runtime_path));
    data.insert("call_depth", val::Val::integer(call.call_depth));
    data.insert("args", val::Val::vec(std::move(call.args)));
    data.insert("start_time", val::Val::str(rfc3339_text(call.start_time)));
    data.insert("flow", call.flow ? std::move(*call.flow) : val::Val::null());
    insert_source_keys(data, call.source);
    return val::Val::map(std::move(data));
}

}  // namespace kiv::lang::emitter
