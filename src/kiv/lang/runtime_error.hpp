#pragma once

// The readable report of a run-time error of the machine, with an excerpt
// of the source that marks where it happened: what the test runner prints.

#include <optional>
#include <string>
#include <string_view>

#include "kiv/lang/engine/diagnostic.hpp"
#include "kiv/lang/vm/vm_error.hpp"

namespace kiv::lang {

// Nothing for an error without a location or a report that is not valid
// UTF-8. A location past the end of the source (position beyond its length
// in bytes) gives the one-line "Runtime error at end of file (...)" text.
// Otherwise the R001 report: the message labels the location's span, and
// the function and instruction pointer, when known, follow as notes.
std::optional<std::string> render_runtime_error(const vm::RuntimeError& error, std::string_view source_text,
                                                engine::Colours colours = engine::Colours::On);

}  // namespace kiv::lang
