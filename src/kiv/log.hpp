#pragma once
// Structured logging by target ("kiv::lang::parser", ...). Logging is set
// up from the configuration by the command line; until then only warnings
// and errors are written.
//
// Never log whole source texts, values or configuration: they can hold
// secrets. Log names and sizes instead.

#include <string_view>

#include <spdlog/spdlog.h>

namespace kiv::log {

// The logger of a target, made on first use. Look it up once (a static
// reference) where logging is frequent.
spdlog::logger& target(std::string_view name);

}  // namespace kiv::log
