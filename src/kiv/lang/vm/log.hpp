#pragma once
// The machine's log target. Trace lines are formatted only when tracing is
// on for the target: KIV_VM_TRACE checks the level before evaluating its
// arguments, which often render values.

#include "kiv/log.hpp"

namespace kiv::lang::vm {

inline spdlog::logger& logger() {
    static spdlog::logger& target = ::kiv::log::target("kiv::lang::vm");
    return target;
}

inline bool tracing() { return logger().should_log(spdlog::level::trace); }

}  // namespace kiv::lang::vm

#define KIV_VM_TRACE(...)                                                   \
    do {                                                                    \
        if (::kiv::lang::vm::tracing()) ::kiv::lang::vm::logger().trace(__VA_ARGS__); \
    } while (false)
