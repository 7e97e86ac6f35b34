// The comma splits and the expansion test of block contents. They see
// literals but not comments: the steps hand them only blocks without
// comments.

#include "kiv/lang/fmt/format.hpp"
#include "kiv/lang/fmt/scanner.hpp"

namespace kiv::lang::fmt::detail {

namespace {

// At a comma that separates entries: parentheses matter only in type blocks.
bool at_top_level(const BracketDepths& depths, bool track_parentheses) {
    return depths.braces() == 0 && depths.brackets() == 0 && (!track_parentheses || depths.parentheses() == 0);
}

std::vector<std::string> split_at_top_level_commas(std::string_view content, bool track_parentheses) {
    std::vector<std::string> pieces;
    LiteralTracker literals;
    BracketDepths depths;
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < content.size(); ++pos) {
        const char c = content[pos];
        if (!literals.is_code(c)) continue;
        if (c == ',' && at_top_level(depths, track_parentheses)) {
            pieces.emplace_back(content.substr(start, pos - start));
            start = pos + 1;
        }
        depths.feed(c);
    }
    if (start < content.size()) pieces.emplace_back(content.substr(start));
    return pieces;
}

bool has_top_level_comma(std::string_view content) {
    LiteralTracker literals;
    BracketDepths depths;
    for (const char c : content) {
        if (!literals.is_code(c)) continue;
        if (c == ',' && at_top_level(depths, false)) return true;
        depths.feed(c);
    }
    return false;
}

}  // namespace

bool meta_needs_expansion(std::string_view content) { return content.size() > 80 || has_top_level_comma(content); }

std::vector<std::string> split_meta_entries(std::string_view content) {
    return split_at_top_level_commas(content, false);
}

std::vector<std::string> split_type_fields(std::string_view content) {
    return split_at_top_level_commas(content, true);
}

}  // namespace kiv::lang::fmt::detail
