#pragma once
// The text people read when a compilation fails: one diagnostic report per
// compile error, or its plain-text form where no excerpt can be drawn.

#include <optional>
#include <string>

#include "kiv/lang/compiler/compile_error.hpp"
#include "kiv/lang/engine/diagnostic.hpp"

namespace kiv::lang::engine {

// "No errors" for an empty set; otherwise the pieces joined by a blank line.
// Never fails.
std::string format_compile_errors(const compiler::CompileErrors& errors, Colours colours = Colours::On);

// The report of one error against the set's source texts, or nothing when
// the error has no location or no text can be found for it.
std::optional<std::string> render_diagnostic(const compiler::CompileErrors& errors,
                                             const compiler::CompileError& error, Colours colours = Colours::On);

}  // namespace kiv::lang::engine
