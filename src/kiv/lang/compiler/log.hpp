#pragma once
// The compiler's log target, shared by its source files.

#include "kiv/log.hpp"

namespace kiv::lang::compiler {

inline spdlog::logger& logger() {
    static spdlog::logger& target = ::kiv::log::target("kiv::lang::compiler");
    return target;
}

}  // namespace kiv::lang::compiler
