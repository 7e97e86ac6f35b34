#include <optional>
#include <string>

#include "kiv/lang/fmt/chars.hpp"
#include "kiv/lang/fmt/format.hpp"
#include "kiv/lang/fmt/scanner.hpp"
#include "kiv/lang/fmt/steps.hpp"

namespace kiv::lang::fmt::detail {

namespace {

struct MetaBlock {
    std::size_t start = 0;  // the 'm' of "meta"
    std::size_t end = 0;    // after the closing brace, or the end of the text
    std::string_view content;
    // A comment or an unterminated literal inside makes the block opaque:
    // splitting it could move text in or out of the comment or literal.
    bool opaque = false;
};

// The brace that opens a metadata block at `pos`, if one does.
std::optional<std::size_t> meta_block_brace(std::string_view text, std::size_t pos) {
    constexpr std::size_t word_length = 4;
    if (!text.substr(pos).starts_with("meta") || pos + word_length >= text.size()) return std::nullopt;
    if (is_word_char(code_point_at(text, pos + word_length))) return std::nullopt;
    const std::size_t brace = text.find_first_not_of(" \t\n", pos + word_length);
    if (brace == std::string_view::npos || text[brace] != '{' || brace + 1 >= text.size()) return std::nullopt;
    return brace;
}

// The block's extent by braces outside literals. Comments are skipped as the
// scanner skips them, so a brace inside a comment neither ends the block nor
// lets the scan resume inside the comment.
MetaBlock find_meta_block(std::string_view text, std::size_t start, std::size_t brace) {
    MetaBlock block;
    block.start = start;
    Scanner scanner;
    std::size_t depth = 1;
    std::size_t pos = brace + 1;
    while (pos < text.size()) {
        if (scanner.in_code()) {
            if (Scanner::starts_comment(text, pos)) block.opaque = true;
            if (text[pos] == '{') ++depth;
            if (text[pos] == '}' && --depth == 0) {
                block.end = pos + 1;
                block.content = text.substr(brace + 1, pos - brace - 1);
                return block;
            }
        }
        pos += scanner.advance(text, pos);
    }
    // Unterminated: the content stops before the text's last character.
    std::size_t last = 0;
    code_point_before(text, text.size(), last);
    block.end = text.size();
    block.content = text.substr(brace + 1, last > brace ? last - brace - 1 : 0);
    block.opaque = block.opaque || scanner.in_literal_or_block_comment();
    return block;
}

void write_expanded(std::string& out, std::string_view content, std::size_t indent_width) {
    out.append("meta {\n");
    const std::vector<std::string> entries = split_meta_entries(content);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const std::string_view entry = trim(entries[index]);
        if (entry.empty()) continue;
        out.append(indent_width, ' ');
        out.append(entry);
        if (index + 1 < entries.size()) out.push_back(',');
        out.push_back('\n');
    }
    out.push_back('}');
}

}  // namespace

std::string expand_meta_blocks(std::string_view text, std::size_t indent_width) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    Scanner scanner;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (scanner.in_code() && text[pos] == 'm') {
            if (const auto brace = meta_block_brace(text, pos)) {
                const MetaBlock block = find_meta_block(text, pos, *brace);
                if (!block.opaque && !is_white_space_only(block.content) && meta_needs_expansion(block.content)) {
                    write_expanded(out, block.content, indent_width);
                } else {
                    out.append(text.substr(block.start, block.end - block.start));
                }
                pos = block.end;
                scanner = Scanner{};
                continue;
            }
        }
        const std::size_t length = scanner.advance(text, pos);
        out.append(text.substr(pos, length));
        pos += length;
    }
    return out;
}

}  // namespace kiv::lang::fmt::detail
