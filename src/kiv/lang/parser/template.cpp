// Template literals: the text of a template token split into literal text
// and `${...}` expressions, each expression tokenized and parsed on its own.

#include "kiv/lang/engine/lexer.hpp"
#include "kiv/lang/parser/parser.hpp"

namespace kiv::lang::parser {

namespace {

std::uint64_t character_count(std::string_view text) {
    std::uint64_t count = 0;
    for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// Template errors stand within the expression text and carry no file or source.
ParseError template_error(std::string message, std::uint64_t line, std::uint64_t column, std::uint64_t position,
                          std::uint64_t length) {
    return ParseError{.message = std::move(message),
                      .file = std::nullopt,
                      .line = line,
                      .column = column,
                      .position = position,
                      .length = length,
                      .source = std::nullopt};
}

// The text after `${` up to its matching `}`; nothing when the text ends first.
// `end` receives the index just past the closing brace.
std::optional<std::string_view> expression_text(std::string_view text, std::size_t start, std::size_t& end) {
    std::size_t depth = 1;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        if (text[i] == '}' && --depth == 0) {
            end = i + 1;
            return text.substr(start, i - start);
        }
    }
    end = text.size();
    return std::nullopt;
}

ParseResult<ast::Value> parse_template_expression(std::string_view text, std::size_t nesting) {
    auto tokenized = engine::tokenize_source(text);
    if (!tokenized.errors.empty()) {
        const engine::LexError& first = tokenized.errors.front();
        return std::unexpected(template_error("Lexer error in template expression: " + first.message(), first.line,
                                              first.column, first.position, 1));
    }
    std::erase_if(tokenized.tokens, [](const Token& token) {
        return token.kind.is(TokenTag::LineComment) || token.kind.is(TokenTag::BlockComment);
    });
    // Tokens after the expression are ignored: `${a b}` is `a`.
    Parser parser(std::move(tokenized.tokens), nesting);
    return parser.parse_expression();
}

}  // namespace

ParseResult<std::vector<ast::TemplatePart>> parse_template_parts(std::string_view text, std::size_t nesting) {
    std::vector<ast::TemplatePart> parts;
    std::string pending;
    auto flush_text = [&] {
        if (!pending.empty()) parts.push_back(ast::TemplatePart{ast::TemplatePart::Text{std::move(pending)}});
        pending.clear();
    };

    // Only `$`, `{` and `}` matter, and no byte of a multi-byte UTF-8
    // character equals them, so walking bytes walks the characters.
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '$' || i + 1 >= text.size() || text[i + 1] != '{') {
            pending += text[i++];
            continue;
        }
        std::size_t end = 0;
        auto expression = expression_text(text, i + 2, end);
        if (!expression) {
            const std::string_view collected = text.substr(i + 2);
            return std::unexpected(template_error("Unterminated template expression: ${" + std::string(collected), 0,
                                                  0, 0, character_count(collected)));
        }
        i = end;
        if (expression->empty()) continue;
        flush_text();
        auto node = parse_template_expression(*expression, nesting);
        if (!node) return std::unexpected(std::move(node.error()));
        parts.push_back(ast::TemplatePart{ast::TemplatePart::Expression{std::move(*node)}});
    }
    flush_text();
    if (parts.empty()) parts.push_back(ast::TemplatePart{ast::TemplatePart::Text{""}});
    return parts;
}

}  // namespace kiv::lang::parser
