#pragma once
// Source-annotated error reports: a title row, the offending source line
// with its span marked and labelled, and an optional help line. Parse errors,
// compile errors and runtime errors all use this one renderer.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::lang::engine {

// One error to report. Offsets count characters (code points) of the source
// text, not bytes.
struct Report {
    std::string code;  // "P001", "E001", ...
    std::string title;
    std::string source_name;  // shown in the reference row
    std::size_t position = 0;
    std::size_t length = 0;  // 0 still marks one character
    std::string label;
    std::optional<std::string> help;
};

// Colours are part of the returned text unless switched off.
enum class Colours { On, Off };

// The report text, ending with a line break, or nothing when the text would
// not be valid UTF-8. A position beyond the end of the source gives "?:?" as
// the location and no excerpt; a span running past the end is cut one
// character past it.
std::optional<std::string> render_report(const Report& report, std::string_view source_text,
                                         Colours colours = Colours::On);

}  // namespace kiv::lang::engine
