#pragma once
// The worker side of a parallel flow: what one thunk's run receives and
// where it reports.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "kiv/lang/vm/vm.hpp"

namespace kiv::lang::vm {

// What the thunks of one threaded level report to the VM that waits for
// them. Each slot has its own lock; nobody holds both.
struct LevelOutcome {
    std::mutex results_mutex;
    bytecode::TextHashMap<Val> results;
    std::mutex error_mutex;
    std::optional<std::string> first_error;
    // Set when a thunk's run ended by an exception instead of a result.
    std::atomic<bool> panicked{false};
};

// One thunk of a threaded level. The parent VM is only read, and only
// while it waits for the level; the seed variables are shared read-only by
// the level's thunks.
struct ThunkTask {
    std::string name;
    Val thunk;
    const VM* parent = nullptr;
    std::string namespace_;
    const Variables* seed = nullptr;
    LevelOutcome* outcome = nullptr;
};

// Runs one thunk on a fresh VM sharing the parent's artefacts and services,
// seeded with the task's variables, and reports its value or its error.
// Never throws: an escaping exception is reported as a panic.
void run_thunk_thread(ThunkTask task) noexcept;

}  // namespace kiv::lang::vm
