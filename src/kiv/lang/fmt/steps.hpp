#pragma once
// The formatter's text steps, in the order format_source runs them; each
// reads the previous one's output.
//
// None of them changes anything inside a string literal, a template literal
// or a comment: those hold the program's data and the author's prose, and a
// layout tool that rewrote them would silently corrupt what the program
// computes or says. The closing character audit cannot catch that, because
// it only compares non-white-space characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::lang::fmt::detail {

// Starts `fn`, `type` and `ns` on a new line after "} " and `meta` on a new
// line after a word, both at brace depth 0.
std::string break_top_level_lines(std::string_view text);

// Adjusts empty lines after closing-brace lines and after lone `ns` / `type`
// lines; drops carriage returns before line feeds outside literals.
std::string separate_definitions(std::string_view text);

// Spreads metadata blocks that hold several entries or much text over one
// line per entry.
std::string expand_meta_blocks(std::string_view text, std::size_t indent_width);

// Spreads type blocks written on one line over one line per field.
std::string expand_type_blocks(std::string_view text, std::size_t indent_width);

// Removes trailing white space and trailing empty lines; ends the text with
// one line feed.
std::string clean_lines(std::string_view text);

}  // namespace kiv::lang::fmt::detail
