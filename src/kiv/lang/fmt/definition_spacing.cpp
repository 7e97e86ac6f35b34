#include <algorithm>
#include <optional>
#include <vector>

#include "kiv/lang/fmt/chars.hpp"
#include "kiv/lang/fmt/scanner.hpp"
#include "kiv/lang/fmt/steps.hpp"
#include "kiv/val/unicode.hpp"

namespace kiv::lang::fmt::detail {

namespace {

struct Line {
    std::string_view text;  // without the line feed, and without a CR before it outside literals
    std::string_view trimmed;
    bool blank = false;
    // The line feed ending it lies inside a literal or block comment, so no
    // line may be inserted after it or dropped around it.
    bool ends_inside = false;
};

std::vector<Line> split_lines(std::string_view text) {
    const std::vector<LineEnd> ends = line_ends(text);
    std::vector<Line> lines;
    std::size_t start = 0;
    for (const LineEnd end : ends) {
        if (start == text.size() && !lines.empty()) break;  // nothing follows the last line feed
        const std::size_t feed = std::min(text.find('\n', start), text.size());
        Line line;
        line.text = text.substr(start, feed - start);
        line.ends_inside = end == LineEnd::literal_or_block_comment;
        if (feed < text.size() && !line.ends_inside && line.text.ends_with('\r')) line.text.remove_suffix(1);
        line.trimmed = trim(line.text);
        line.blank = line.trimmed.empty();
        lines.push_back(line);
        start = feed + 1;
    }
    return lines;
}

// Index of the first non-blank line after each line, if any.
std::vector<std::optional<std::size_t>> next_non_blank_lines(const std::vector<Line>& lines) {
    std::vector<std::optional<std::size_t>> next(lines.size());
    std::optional<std::size_t> following;
    for (std::size_t index = lines.size(); index-- > 0;) {
        next[index] = following;
        if (!lines[index].blank) following = index;
    }
    return next;
}

// Further arities or parts of the same definition stay with its brace.
bool continues_definition(std::string_view line) {
    return line == "fn" || line == "ns" || line == "type" || line.starts_with("fn ") || line.starts_with("fn(") ||
           line.starts_with("type ") || line.starts_with("type{");
}

bool starts_definition(std::string_view line) {
    if (line.empty()) return false;
    const char32_t first = code_point_at(line, 0);
    return first == U'_' || first == U':' || ::kiv::val::unicode::is_alphabetic(first);
}

}  // namespace

std::string separate_definitions(std::string_view text) {
    const std::vector<Line> lines = split_lines(text);
    const auto next_non_blank = next_non_blank_lines(lines);
    std::string out;
    out.reserve(text.size() + lines.size());
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const Line& line = lines[index];
        out.append(line.text);
        out.push_back('\n');
        if (line.ends_inside) continue;
        if (line.trimmed == "}" && next_non_blank[index]) {
            const std::size_t next = *next_non_blank[index];
            if (continues_definition(lines[next].trimmed)) {
                index = next - 1;  // the blank lines between are dropped
            } else if (starts_definition(lines[next].trimmed) && next == index + 1) {
                out.push_back('\n');
            }
        } else if ((line.trimmed == "ns" || line.trimmed == "type") && index + 1 < lines.size() &&
                   !lines[index + 1].blank) {
            out.push_back('\n');
        }
    }
    return out;
}

}  // namespace kiv::lang::fmt::detail
