#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "kiv/lang/fmt/chars.hpp"
#include "kiv/lang/fmt/format.hpp"
#include "kiv/lang/fmt/scanner.hpp"
#include "kiv/lang/fmt/steps.hpp"

namespace kiv::lang::fmt::detail {

namespace {

// For every '{' in code, the '}' that closes it on the same line with no
// comment in between; found in one pass so that nested candidates do not
// rescan the rest of the line.
class OneLineBraces {
public:
    explicit OneLineBraces(std::string_view text) {
        Scanner scanner;
        std::vector<std::size_t> open;
        std::size_t pos = 0;
        while (pos < text.size()) {
            const char c = text[pos];
            if (c == '\n' || (scanner.in_code() && Scanner::starts_comment(text, pos))) {
                open.clear();
            } else if (scanner.in_code() && c == '{') {
                open.push_back(pos);
            } else if (scanner.in_code() && c == '}' && !open.empty()) {
                pairs_.emplace_back(open.back(), pos);
                open.pop_back();
            }
            pos += scanner.advance(text, pos);
        }
        std::ranges::sort(pairs_);
    }

    std::optional<std::size_t> closing(std::size_t brace) const {
        const auto found = std::ranges::lower_bound(pairs_, brace, {}, &std::pair<std::size_t, std::size_t>::first);
        if (found == pairs_.end() || found->first != brace) return std::nullopt;
        return found->second;
    }

private:
    std::vector<std::pair<std::size_t, std::size_t>> pairs_;
};

struct TypeBlock {
    std::size_t brace = 0;
    std::size_t closing = 0;
};

std::optional<TypeBlock> one_line_type_block(std::string_view text, std::size_t pos, const OneLineBraces& braces) {
    if (!text.substr(pos).starts_with("type")) return std::nullopt;
    std::size_t ignored = 0;
    if (pos > 0 && is_word_char(code_point_before(text, pos, ignored))) return std::nullopt;
    const std::size_t brace = skip_white_space(text, pos + 4);
    if (brace + 1 >= text.size() || text[brace] != '{') return std::nullopt;
    const auto closing = braces.closing(brace);
    if (!closing) return std::nullopt;
    return TypeBlock{brace, *closing};
}

void write_expanded(std::string& out, std::string_view content, std::size_t indent_width) {
    out.append("type {\n");
    const std::vector<std::string> fields = split_type_fields(content);
    for (std::size_t index = 0; index < fields.size(); ++index) {
        const std::string_view field = trim(fields[index]);
        if (field.empty()) continue;
        if (index > 0) out.push_back('\n');
        out.append(indent_width, ' ');
        out.append(field);
        if (index + 1 < fields.size()) out.push_back(',');
    }
    out.append("\n}");
}

}  // namespace

std::string expand_type_blocks(std::string_view text, std::size_t indent_width) {
    const OneLineBraces braces(text);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    Scanner scanner;
    BracketDepths depths;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (scanner.in_code()) {
            if (text[pos] == 't' && depths.braces() >= 0 && depths.parentheses() >= 0 && depths.brackets() >= 0) {
                if (const auto block = one_line_type_block(text, pos, braces)) {
                    write_expanded(out, text.substr(block->brace + 1, block->closing - block->brace - 1), indent_width);
                    pos = block->closing + 1;
                    scanner = Scanner{};
                    continue;
                }
            }
            depths.feed(text[pos]);
        }
        const std::size_t length = scanner.advance(text, pos);
        out.append(text.substr(pos, length));
        pos += length;
    }
    return out;
}

}  // namespace kiv::lang::fmt::detail
