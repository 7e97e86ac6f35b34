#pragma once

// The natives of ::kiv::run: ending a run (fail, cancel, exit) and telling a
// program what it runs as (info).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kiv/lang/kiv/registry.hpp"
#include "kiv/uuid/uuid.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::run {

std::vector<NativeImplementation> natives();

// The exit code of an Int: its low 32 bits, signed.
std::int32_t exit_code_of(std::int64_t value) noexcept;

// The process status for an exit code. A non-zero code whose low byte is 0
// would read as success to the parent, so it becomes 1.
int exit_status_for(std::int32_t code) noexcept;

// What ends the process for `::kiv::run/exit`. Tests swap in a recorder so
// they check the decision without ending; returns the previous one.
using ProcessExit = void (*)(int status);
ProcessExit set_process_exit(ProcessExit exit_function) noexcept;

// A UUID's text, or Null when absent.
::kiv::val::Val optional_id_value(const std::optional<uuid::Uuid>& id);

// The "type" name of a run type id ("unknown" for ids without one).
std::string_view run_type_name(std::int16_t run_type_id) noexcept;

}  // namespace kiv::lang::kiv::run
