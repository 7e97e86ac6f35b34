#include "parser_a_support.hpp"

namespace kiv::lang::parser::test {
namespace {

std::vector<Token> tokens_of(std::string_view source) {
    auto tokenized = engine::tokenize_source(source);
    return std::move(tokenized.tokens);
}

TEST(ParserACore, CursorLookAheadAndRestore) {
    Parser parser(tokens_of("a\n\n b"));
    EXPECT_TRUE(parser.at_identifier("a"));
    ASSERT_NE(parser.peek_nth(1), nullptr);
    EXPECT_TRUE(parser.peek_nth(1)->kind.is(TokenTag::Newline));
    EXPECT_EQ(parser.peek_nth(5), nullptr);

    const Parser::Cursor start = parser.save();
    const std::uint64_t number = parser.next_counter();
    parser.advance();
    parser.skip_newlines();
    EXPECT_TRUE(parser.at_identifier("b"));
    parser.restore(start);
    EXPECT_TRUE(parser.at_identifier("a"));
    // The counter is not part of the cursor: a number is never given back.
    EXPECT_EQ(parser.next_counter(), number + 1);

    // Advancing past the end stays at the end.
    for (int i = 0; i < 10; ++i) parser.advance();
    EXPECT_EQ(parser.peek(), nullptr);
}

TEST(ParserACore, ExpectMessages) {
    Parser parser(tokens_of("fn \"x\""));
    auto identifier = parser.expect_identifier();
    ASSERT_FALSE(identifier);
    EXPECT_EQ(failure(identifier).message, "Expected identifier, got: Keyword(Fn)");
    EXPECT_EQ(failure(parser.expect(TokenTag::RightParen)).message, "Expected RightParen");
    EXPECT_EQ(failure(parser.expect(TokenTag::DoubleColon)).message, "Expected DoubleColon");
    auto name = parser.expect_name();
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "fn");
    EXPECT_EQ(failure(parser.expect_identifier()).message, "Expected identifier, got: String(\"x\")");
    EXPECT_EQ(failure(parser.expect_keyword(Keyword::Fn)).message, "Expected Keyword(Fn)");
    parser.advance();
    EXPECT_EQ(failure(parser.expect_identifier()).message, "Expected identifier, got: Eof");
    parser.advance();
    EXPECT_EQ(failure(parser.expect_identifier()).message, "Unexpected end of file: Expected identifier, got EOF");
    EXPECT_EQ(failure(parser.expect_name()).message, "Unexpected end of file: Expected identifier, got EOF");

    Parser keywords(tokens_of("match-all"));
    EXPECT_EQ(*keywords.expect_name(), "match-all");
    Parser any_keyword(tokens_of("serial"));
    EXPECT_TRUE(any_keyword.expect_keyword(Keyword::Fn));
}

TEST(ParserACore, ErrorAtEofTokenAndAfterIt) {
    Parser parser(tokens_of("a\n  "));
    parser.advance();
    parser.advance();
    auto at_eof = failure(parser.expect(TokenTag::RightParen));
    EXPECT_EQ(at_eof.message, "Expected RightParen");
    EXPECT_EQ(at_eof.line, 2u);
    EXPECT_EQ(at_eof.column, 3u);
    EXPECT_EQ(at_eof.length, 1u);

    parser.advance();
    auto after = failure(parser.expect(TokenTag::RightParen));
    EXPECT_EQ(after.message, "Unexpected end of file: Expected RightParen");
    // Without a source text the end is placed at the start.
    EXPECT_EQ(after.line, 1u);
    EXPECT_EQ(after.column, 1u);
    EXPECT_EQ(after.position, 0u);
    EXPECT_EQ(after.length, 0u);
    EXPECT_FALSE(after.file);
    EXPECT_FALSE(after.source);
}

TEST(ParserACore, EndOfFileErrorsStandAfterTheLastCharacter) {
    // `a.` takes the Eof after the dot, so the error is placed past the end.
    const struct {
        const char* source;
        std::uint64_t line;
        std::uint64_t column;
        std::uint64_t position;
    } cases[] = {
        {"a.", 1, 3, 2},
        {"a\nb.", 2, 3, 4},
        {"a. // é€", 1, 9, 8},  // characters, not bytes
    };
    for (const auto& c : cases) {
        auto program = parse_file(c.source);
        ASSERT_FALSE(program) << c.source;
        const ParseError& error = program.error();
        EXPECT_EQ(error.message, "Unexpected end of file: Expected identifier after dot, got Eof") << c.source;
        EXPECT_EQ(error.line, c.line) << c.source;
        EXPECT_EQ(error.column, c.column) << c.source;
        EXPECT_EQ(error.position, c.position) << c.source;
        EXPECT_EQ(error.length, 0u) << c.source;
        EXPECT_EQ(error.file, "main.kiv");
        EXPECT_EQ(error.source, c.source);
    }
}

TEST(ParserACore, TextForm) {
    ParseError error;
    error.message = "Expected RightBrace";
    error.file = "app/main.kiv";
    error.line = 2;
    error.column = 5;
    EXPECT_EQ(error.to_string(), "app/main.kiv:Parse error at line 2, column 5: Expected RightBrace");
    error.file.reset();
    EXPECT_EQ(error.to_string(), "Parse error at line 2, column 5: Expected RightBrace");
}

TEST(ParserACore, Render) {
    const std::string source = "x {a: 1\n  b: 2}\n";
    auto program = parse_file(source);
    ASSERT_FALSE(program);
    auto report = program.error().render(source);
    ASSERT_TRUE(report);
    for (const char* part : {"P001", "Parse Error", "main.kiv", "Expected RightBrace"})
        EXPECT_NE(report->find(part), std::string::npos) << part << " in " << *report;

    ParseError error;
    error.message = "Expected value";
    error.position = 2;
    error.length = 1;
    report = error.render("ab\ncd");
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("<source>"), std::string::npos) << *report;

    // An error at the very end of the text is still drawn.
    error.length = 0;
    EXPECT_TRUE(error.render("ab"));
    // Positions count characters: two characters of four bytes each.
    EXPECT_TRUE(error.render("\U0001F600\U0001F600"));
    EXPECT_TRUE(error.render("\U0001F600\U0001F600\U0001F600"));

    error.line = 3;
    error.column = 4;
    error.position = 10;
    EXPECT_EQ(error.render("short"), "Parse error at end of file (line 3, column 4): Expected value");
    EXPECT_EQ(error.render("\U0001F600\U0001F600\U0001F600"),
              "Parse error at end of file (line 3, column 4): Expected value");
}

TEST(ParserACore, LexerErrorsCarryFileAndSource) {
    const std::string source = "x 1\ny \"open";
    auto program = parse_file(source);
    ASSERT_FALSE(program);
    const ParseError& error = program.error();
    EXPECT_EQ(error.message, "Lexer error: Unterminated string");
    EXPECT_EQ(error.file, "main.kiv");
    EXPECT_EQ(error.source, source);
    EXPECT_EQ(error.line, 2u);
    EXPECT_EQ(error.length, 1u);

    EXPECT_EQ(file_error_of("a = 1"), "Lexer error: " + engine::tokenize_source("=").errors.front().message());
}

TEST(ParserACore, ParserWithoutFileOrSource) {
    Parser parser(std::nullopt, std::nullopt);
    auto program = parser.parse_program("x 1\n::app ns\ny 2");
    ASSERT_TRUE(program) << program.error().to_string();
    EXPECT_FALSE(program->namespaces.begin()->second.source_file);
    const auto defs = definitions(*program);
    ASSERT_EQ(defs.size(), 2u);
    ASSERT_TRUE(defs[1].first.src);
    EXPECT_FALSE(defs[1].first.src->file);

    Parser failing(std::nullopt, std::nullopt);
    auto error = failure(failing.parse_program("x ["));
    EXPECT_EQ(error.message, "Expected element in vector");
    EXPECT_FALSE(error.file);
    EXPECT_FALSE(error.source);
}

TEST(ParserACore, TokenNameText) {
    const auto tokens = tokens_of("name match-all 5 \"s\"");
    EXPECT_EQ(token_name_text(tokens[0]), "name");
    EXPECT_EQ(token_name_text(tokens[1]), "match-all");
    EXPECT_EQ(token_name_text(tokens[2]), std::nullopt);
    EXPECT_EQ(token_name_text(tokens[3]), std::nullopt);
}

}  // namespace
}  // namespace kiv::lang::parser::test
