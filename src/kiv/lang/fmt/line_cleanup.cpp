#include <algorithm>
#include <vector>

#include "kiv/lang/fmt/chars.hpp"
#include "kiv/lang/fmt/scanner.hpp"
#include "kiv/lang/fmt/steps.hpp"

namespace kiv::lang::fmt::detail {

namespace {

// A line's end inside a literal or block comment is content and stays as it
// is. A line comment keeps its text too; only carriage returns at its end
// are line ending, not text.
std::string_view clean_line(std::string_view line, LineEnd end) {
    switch (end) {
        case LineEnd::literal_or_block_comment: return line;
        case LineEnd::line_comment:
            while (line.ends_with('\r')) line.remove_suffix(1);
            return line;
        case LineEnd::code: return trim_end(line);
    }
    return line;
}

}  // namespace

std::string clean_lines(std::string_view text) {
    const std::vector<LineEnd> ends = line_ends(text);
    std::vector<std::string_view> lines;
    lines.reserve(ends.size());
    std::size_t start = 0;
    for (const LineEnd end : ends) {
        const std::size_t feed = std::min(text.find('\n', start), text.size());
        lines.push_back(clean_line(text.substr(start, feed - start), end));
        start = feed + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    out.reserve(text.size() + 1);
    for (const std::string_view line : lines) {
        out.append(line);
        out.push_back('\n');
    }
    return out;
}

}  // namespace kiv::lang::fmt::detail
