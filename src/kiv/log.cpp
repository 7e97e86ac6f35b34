#include "kiv/log.hpp"

#include <mutex>
#include <string>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace kiv::log {

spdlog::logger& target(std::string_view name) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    const std::string key(name);
    if (auto existing = spdlog::get(key)) return *existing;
    auto logger = spdlog::stderr_color_mt(key);
    logger->set_level(spdlog::get_level());
    return *logger;
}

}  // namespace kiv::log
