#include "kiv/lang/runtime_error.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include <fmt/format.h>

#include "kiv/val/unicode.hpp"

namespace kiv::lang {
namespace {

using bytecode::SourceLocation;

std::vector<std::string> notes_of(const vm::RuntimeError& error) {
    std::vector<std::string> notes;
    if (error.function_name) notes.push_back("In function: " + *error.function_name);
    if (error.instruction_pointer) notes.push_back(fmt::format("At instruction: {}", *error.instruction_pointer));
    return notes;
}

engine::Report report_of(const vm::RuntimeError& error, const SourceLocation& location, std::uint64_t text_length) {
    // The span ends at the text's end; a length of 0 still marks one character.
    const std::uint64_t wanted = std::max<std::uint64_t>(location.length, 1);
    const std::uint64_t length = std::min(wanted, text_length - location.position);
    return engine::Report{
        .code = "R001",
        .title = "Runtime Error",
        .source_name = location.file.value_or("<source>"),
        .position = static_cast<std::size_t>(location.position),
        .length = static_cast<std::size_t>(length),
        .label = error.message,
        .help = std::nullopt,
    };
}

// The decoder stands in U+FFFD for a malformed sequence; only its own
// three-byte encoding is a genuine one.
bool is_valid_utf8(std::string_view text) {
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (::kiv::val::unicode::next_code_point(text, pos) == U'\uFFFD' &&
            text.substr(start, pos - start) != replacement) {
            return false;
        }
    }
    return true;
}

// The renderer has no notes of its own; they follow its frame, one a line.
std::optional<std::string> with_notes(std::string report, const std::vector<std::string>& notes) {
    for (const auto& note : notes) {
        if (!is_valid_utf8(note)) return std::nullopt;
        report += "Note: " + note + "\n";
    }
    return report;
}

}  // namespace

std::optional<std::string> render_runtime_error(const vm::RuntimeError& error, std::string_view source_text,
                                                engine::Colours colours) {
    if (!error.location) return std::nullopt;
    const SourceLocation& location = *error.location;
    if (location.position > source_text.size()) {
        return fmt::format("Runtime error at end of file (line {}, column {}): {}", location.line, location.column,
                           error.message);
    }
    try {
        auto rendered = engine::render_report(report_of(error, location, source_text.size()), source_text, colours);
        if (!rendered) return std::nullopt;
        return with_notes(std::move(*rendered), notes_of(error));
    } catch (const std::exception&) {
        return fmt::format("Runtime error at line {}, column {}: {}", location.line, location.column, error.message);
    }
}

}  // namespace kiv::lang
