// The parser's cursor, its errors and the entry point for whole sources.

#include "kiv/lang/parser/parser.hpp"

#include "kiv/lang/engine/diagnostic.hpp"
#include "kiv/log.hpp"

namespace kiv::lang::parser {

namespace {

spdlog::logger& logger() {
    static spdlog::logger& target = ::kiv::log::target("kiv::lang::parser");
    return target;
}

// Characters (Unicode scalar values) of UTF-8 text: every byte that does not
// continue a sequence starts one.
std::uint64_t character_count(std::string_view text) {
    std::uint64_t count = 0;
    for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

std::string location_text(std::uint64_t line, std::uint64_t column) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

// --- parse errors ---------------------------------------------------------------------

std::string ParseError::to_string() const {
    std::string text = "Parse error at " + location_text(line, column) + ": " + message;
    return file ? *file + ":" + text : text;
}

std::optional<std::string> ParseError::render(std::string_view source_text) const {
    const std::uint64_t size = character_count(source_text);
    if (position > size)
        return "Parse error at end of file (" + location_text(line, column) + "): " + message;
    // A zero length still marks one character, but never past the end.
    const std::uint64_t end = std::min(position + std::max<std::uint64_t>(length, 1), size);
    engine::Report report{
        .code = "P001",
        .title = "Parse Error",
        .source_name = file.value_or("<source>"),
        .position = static_cast<std::size_t>(position),
        .length = static_cast<std::size_t>(end - position),
        .label = message,
        .help = std::nullopt,
    };
    return engine::render_report(report, source_text);
}

// --- entry point ----------------------------------------------------------------------

ParseResult<ast::Program> parse_source(std::string_view source, std::string_view file) {
    Parser parser{std::string(file), std::string(source)};
    return parser.parse_program(source);
}

// --- construction -----------------------------------------------------------------------

Parser::Parser(std::optional<std::string> file, std::optional<std::string> source)
    : file_(std::move(file)), source_(std::move(source)) {}

Parser::Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

Parser::Parser(std::vector<Token> tokens, std::size_t nesting) : tokens_(std::move(tokens)), nesting_(nesting) {}

// --- cursor -----------------------------------------------------------------------------

const Token* Parser::peek() const { return peek_nth(0); }

const Token* Parser::peek_nth(std::size_t n) const {
    const std::size_t index = cursor_.position + n;
    return index < tokens_.size() ? &tokens_[index] : nullptr;
}

bool Parser::at(TokenTag tag) const {
    const Token* token = peek();
    return token != nullptr && token->kind.is(tag);
}

bool Parser::at_identifier(std::string_view text) const {
    const Token* token = peek();
    return token != nullptr && token->kind.is(TokenTag::Identifier) && token->kind.text() == text;
}

void Parser::advance() {
    if (cursor_.position < tokens_.size()) ++cursor_.position;
}

void Parser::skip_newlines() {
    while (at(TokenTag::Newline)) advance();
}

ParseResult<void> Parser::expect(TokenTag tag) {
    if (!at(tag)) return std::unexpected(error_at_current("Expected " + engine::debug_text(TokenKind(tag))));
    advance();
    return {};
}

ParseResult<void> Parser::expect_keyword(Keyword keyword) {
    if (!at(TokenTag::Keyword))
        return std::unexpected(error_at_current("Expected " + engine::debug_text(TokenKind::keyword(keyword))));
    advance();
    return {};
}

ParseResult<std::string> Parser::expect_identifier() {
    const Token* token = peek();
    if (token == nullptr) return std::unexpected(error_at_current("Expected identifier, got EOF"));
    if (!token->kind.is(TokenTag::Identifier))
        return std::unexpected(error_at_current("Expected identifier, got: " + engine::debug_text(token->kind)));
    std::string name = token->kind.text();
    advance();
    return name;
}

ParseResult<std::string> Parser::expect_name() {
    const Token* token = peek();
    if (token != nullptr && token->kind.is(TokenTag::Keyword)) {
        std::string name(token->kind.as_keyword().word());
        advance();
        return name;
    }
    return expect_identifier();
}

// --- errors and locations ---------------------------------------------------------------

Parser::SourceEnd Parser::source_end() const {
    if (source_end_) return *source_end_;
    SourceEnd end;
    if (source_) {
        for (const char byte : *source_) {
            if ((static_cast<unsigned char>(byte) & 0xC0) == 0x80) continue;
            ++end.position;
            if (byte == '\n') {
                ++end.line;
                end.column = 1;
            } else {
                ++end.column;
            }
        }
    }
    source_end_ = end;
    return end;
}

ParseError Parser::error_at_current(std::string message) const {
    ParseError error{.message = std::move(message),
                     .file = file_,
                     .source = errors_carry_source_ ? source_ : std::nullopt};
    if (const Token* token = peek()) {
        error.line = token->line;
        error.column = token->column;
        error.position = token->position;
        error.length = 1;
        return error;
    }
    const SourceEnd end = source_end();
    error.message = "Unexpected end of file: " + error.message;
    error.line = end.line;
    error.column = end.column;
    error.position = end.position;
    error.length = 0;
    return error;
}

ParseResult<Parser::NestingGuard> Parser::enter_nesting() {
    if (nesting_ >= max_nesting) {
        logger().trace("Parser: nesting limit {} reached", max_nesting);
        return std::unexpected(error_at_current("Expression nested too deeply"));
    }
    return NestingGuard(nesting_);
}

// --- shared helpers ---------------------------------------------------------------------

std::optional<std::string> token_name_text(const Token& token) {
    if (token.kind.is(TokenTag::Identifier)) return token.kind.text();
    if (token.kind.is(TokenTag::Keyword)) return std::string(token.kind.as_keyword().word());
    return std::nullopt;
}

}  // namespace kiv::lang::parser
