#pragma once
// The source formatter behind `kiv fmt`: brings .kiv text into the canonical
// layout without parsing it, so it also formats text that does not parse.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::lang::fmt {

// Wider indents are refused: each entry line of an expanded block carries
// one indent, so the width bounds how much larger the result can grow.
inline constexpr std::uint64_t max_indent_width = 64;

// Returns the formatted text, or a failure message; on failure the caller
// keeps `source`. The result always holds exactly the non-white-space
// characters of `source` (checked last; "CHAR-AUDIT failed: ..." otherwise).
// `indent_width` spaces start each entry line of an expanded metadata or type
// block.
std::expected<std::string, std::string> format_source(std::string_view source, std::uint64_t indent_width);

namespace detail {

// True when the content of a metadata block is longer than 80 bytes or holds
// a comma outside literals, braces and square brackets.
bool meta_needs_expansion(std::string_view content);

// Splits a metadata block's content at commas outside literals, braces and
// square brackets. Pieces are not trimmed; every piece that a comma ends is
// kept, the piece after the last comma only when it is not empty.
std::vector<std::string> split_meta_entries(std::string_view content);

// As split_meta_entries, also honouring parentheses.
std::vector<std::string> split_type_fields(std::string_view content);

}  // namespace detail

}  // namespace kiv::lang::fmt
