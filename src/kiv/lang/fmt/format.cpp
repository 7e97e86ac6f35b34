#include "kiv/lang/fmt/format.hpp"

#include "kiv/lang/fmt/chars.hpp"
#include "kiv/lang/fmt/steps.hpp"

namespace kiv::lang::fmt {

namespace {

// The last safety net: layout may change white space only.
std::expected<std::string, std::string> audit(std::string_view source, std::string formatted) {
    const detail::NonWhiteSpace original = detail::non_white_space(source);
    const detail::NonWhiteSpace result = detail::non_white_space(formatted);
    if (original.text == result.text) return formatted;
    return std::unexpected("CHAR-AUDIT failed: original has " + std::to_string(original.count) +
                           " non-whitespace chars, formatted has " + std::to_string(result.count));
}

}  // namespace

std::expected<std::string, std::string> format_source(std::string_view source, std::uint64_t indent_width) {
    if (detail::is_white_space_only(source)) return std::string(source);
    if (indent_width > max_indent_width) {
        return std::unexpected("indent width " + std::to_string(indent_width) + " exceeds the maximum of " +
                               std::to_string(max_indent_width));
    }
    const auto indent = static_cast<std::size_t>(indent_width);
    std::string text = detail::break_top_level_lines(source);
    text = detail::separate_definitions(text);
    text = detail::expand_meta_blocks(text, indent);
    text = detail::expand_type_blocks(text, indent);
    return audit(source, detail::clean_lines(text));
}

}  // namespace kiv::lang::fmt
