#pragma once
// The checker's log target, shared by its source files.

#include "kiv/log.hpp"

namespace kiv::lang::type_checker {

inline spdlog::logger& logger() {
    static spdlog::logger& target = ::kiv::log::target("kiv::lang::type_checker");
    return target;
}

}  // namespace kiv::lang::type_checker
