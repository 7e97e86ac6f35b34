#include "kiv/lang/engine/lexer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kiv/lang/engine/token.hpp"

namespace kiv::lang::engine {
namespace {

// Debug texts of all tokens before the final Eof, which every result must have.
std::vector<std::string> debug_texts(const std::vector<Token>& tokens) {
    std::vector<std::string> texts;
    EXPECT_FALSE(tokens.empty());
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) texts.push_back(debug_text(tokens[i].kind));
    if (!tokens.empty()) {
        EXPECT_EQ(debug_text(tokens.back().kind), "Eof");
    }
    return texts;
}

std::vector<std::string> lex_clean(const std::string& source) {
    const auto result = tokenize_source(source);
    for (const auto& error : result.errors) ADD_FAILURE() << source << ": " << error.message();
    return debug_texts(result.tokens);
}

struct KindCase {
    std::string source;
    std::vector<std::string> expected;
};

void expect_kinds(const std::vector<KindCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(lex_clean(c.source), c.expected) << c.source;
}

TEST(LexerTokens, PunctuationAndOperators) {
    expect_kinds({
        {"( ) { } [ ] , < > / ! ?",
         {"LeftParen", "RightParen", "LeftBrace", "RightBrace", "LeftBracket", "RightBracket", "Comma",
          "AngleBracketOpen", "AngleBracketClose", "Slash", "Not", "QuestionMark"}},
        {". ... : :: => -> | |>",
         {"Dot", "DotDotDot", "Colon", "DoubleColon", "Arrow", "Implements", "Pipe", "PipeOp"}},
        {"..", {"Dot", "Dot"}},
        {"....", {"DotDotDot", "Dot"}},
        {":::", {"DoubleColon", "Colon"}},
        {"||>", {"Pipe", "PipeOp"}},
        {"a|>b", {"Identifier(\"a\")", "PipeOp", "Identifier(\"b\")"}},
        {"f(...xs)", {"Identifier(\"f\")", "LeftParen", "DotDotDot", "Identifier(\"xs\")", "RightParen"}},
        {"x -> y", {"Identifier(\"x\")", "Implements", "Identifier(\"y\")"}},
        // '-' continues a word, so only the '>' is left over.
        {"x->y", {"Identifier(\"x-\")", "AngleBracketClose", "Identifier(\"y\")"}},
        {"::kiv::coll/map-indexed",
         {"DoubleColon", "Identifier(\"kiv\")", "DoubleColon", "Identifier(\"coll\")", "Slash",
          "Identifier(\"map-indexed\")"}},
        {"a\nb\r\n\n", {"Identifier(\"a\")", "Newline", "Identifier(\"b\")", "Newline", "Newline"}},
        {" \t\r", {}},
        {"", {}},
    });
}

TEST(LexerTokens, WordsAndKeywords) {
    expect_kinds({
        {"true false null", {"Bool(true)", "Bool(false)", "Null"}},
        {"serial parallel cond cond-all fn type enum lazy do match match-all",
         {"Keyword(Serial)", "Keyword(Parallel)", "Keyword(Cond)", "Keyword(CondAll)", "Keyword(Fn)", "Keyword(Type)",
          "Keyword(Enum)", "Keyword(Lazy)", "Keyword(Do)", "Keyword(Match)", "Keyword(MatchAll)"}},
        {"if else ns meta",
         {"Identifier(\"if\")", "Identifier(\"else\")", "Identifier(\"ns\")", "Identifier(\"meta\")"}},
        {"True NULL Fn matchall cond-all-x truex",
         {"Identifier(\"True\")", "Identifier(\"NULL\")", "Identifier(\"Fn\")", "Identifier(\"matchall\")",
          "Identifier(\"cond-all-x\")", "Identifier(\"truex\")"}},
        {"$x _ run-tests a- x-1 a1$_-",
         {"Identifier(\"$x\")", "Identifier(\"_\")", "Identifier(\"run-tests\")", "Identifier(\"a-\")",
          "Identifier(\"x-1\")", "Identifier(\"a1$_-\")"}},
        // Letters and digits of any script may follow the first character.
        {"naïve x٣ 日本 Ωmega",
         {"Identifier(\"naïve\")", "Identifier(\"x٣\")", "Identifier(\"日本\")", "Identifier(\"Ωmega\")"}},
        {"ok? !done", {"Identifier(\"ok\")", "QuestionMark", "Not", "Identifier(\"done\")"}},
    });
}

TEST(LexerTokens, Numbers) {
    expect_kinds({
        {"0 007 42 -5", {"Int(0)", "Int(7)", "Int(42)", "Int(-5)"}},
        {"9223372036854775807 -9223372036854775808", {"Int(9223372036854775807)", "Int(-9223372036854775808)"}},
        {"1.5 1.50 -0.25 0.000", {"Dec(1.5)", "Dec(1.50)", "Dec(-0.25)", "Dec(0.000)"}},
        {"a -1", {"Identifier(\"a\")", "Int(-1)"}},
        {"a-1", {"Identifier(\"a-1\")"}},
        {"(-1.5)", {"LeftParen", "Dec(-1.5)", "RightParen"}},
        {"1.2.3", {"Dec(1.2)", "Dot", "Int(3)"}},
        {"1e5", {"Int(1)", "Identifier(\"e5\")"}},
        {"1_000", {"Int(1)", "Identifier(\"_000\")"}},
        {".5", {"Dot", "Int(5)"}},
        {"12ab", {"Int(12)", "Identifier(\"ab\")"}},
        {"x.0", {"Identifier(\"x\")", "Dot", "Int(0)"}},
    });
}

TEST(LexerTokens, StringsTemplatesAndComments) {
    expect_kinds({
        {R"("a\"b" "")", {R"(String("a\"b"))", R"(String(""))"}},
        {"\"tab\there\"", {R"(String("tab\there"))"}},
        {"\"back`tick\" `dq\"uote`", {R"(String("back`tick"))", R"(TemplateString("dq\"uote"))"}},
        // The lexer leaves ${...} to the parser; \` and \$ are the template's escapes.
        {R"(`hi ${name}! \` \${x}`)", {R"(TemplateString("hi ${name}! ` \\${x}"))"}},
        {"\"two\nlines\" x", {R"(String("two\nlines"))", "Identifier(\"x\")"}},
        {"// c\nx", {R"(LineComment(" c"))", "Newline", "Identifier(\"x\")"}},
        {"///doc", {R"(LineComment("/doc"))"}},
        {"x // tail", {"Identifier(\"x\")", R"(LineComment(" tail"))"}},
        {"/* a\n b */c", {R"(BlockComment(" a\n b "))", "Identifier(\"c\")"}},
        {"/**/ /***/", {R"(BlockComment(""))", R"(BlockComment("*"))"}},
        {"/* never closed", {R"(BlockComment(" never closed"))"}},
        {"/* a /* b */", {R"(BlockComment(" a /* b "))"}},
    });
}

TEST(LexerTokens, EscapeSequences) {
    struct EscapeCase {
        std::string literal;
        std::string text;
    };
    const std::vector<EscapeCase> cases = {
        {R"("\"\'\/\\\`")", "\"'/\\`"},
        {R"("\0")", std::string(1, '\0')},
        {R"("\b\f\n\r\t\v")", "\b\f\n\r\t\v"},
        {R"("\u0041\u00e9\u20AC")", "Aé€"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("\uD800\udfff")", "\\uD800\\udfff"},
        {R"("\u41")", "\\u41"},
        {R"("\u{41}")", "\\u{41}"},
        {R"("\u004g")", "\\u004g"},
        {R"("\x41\xe9\xFF")", "Aéÿ"},
        {R"("\x4")", "\\x4"},
        {R"("\xg")", "\\xg"},
        {R"("\q\$\é")", "\\q\\$\\é"},
        {R"(`\n\u0041`)", "\nA"},
        // Bytes that are not UTF-8 are kept as U+FFFD.
        {"\"a\xff"
         "b\\\xfe\"",
         "a\xEF\xBF\xBD"
         "b\\\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const auto result = tokenize_source(c.literal);
        EXPECT_TRUE(result.errors.empty()) << c.literal;
        ASSERT_EQ(result.tokens.size(), 2u) << c.literal;
        EXPECT_EQ(result.tokens[0].kind.text(), c.text) << c.literal;
    }
}

struct Placed {
    std::string debug;
    std::uint64_t position;
    std::uint64_t length;
    std::uint32_t line;
    std::uint32_t column;
    std::uint64_t byte_offset;
    std::uint64_t byte_length;

    bool operator==(const Placed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Placed& p) {
    return out << p.debug << " @" << p.position << "+" << p.length << " " << p.line << ":" << p.column << " bytes "
               << p.byte_offset << "+" << p.byte_length;
}

std::vector<Placed> placed(const std::vector<Token>& tokens) {
    std::vector<Placed> out;
    for (const auto& t : tokens) {
        out.push_back({debug_text(t.kind), t.position, t.length, t.line, t.column, t.byte_offset, t.byte_length});
    }
    return out;
}

TEST(LexerPositions, CountCharactersNotBytes) {
    struct PositionCase {
        std::string source;
        std::vector<Placed> expected;
    };
    const std::vector<PositionCase> cases = {
        {"", {{"Eof", 0, 0, 1, 1, 0, 0}}},
        {"  \n", {{"Newline", 2, 1, 1, 3, 2, 1}, {"Eof", 3, 0, 2, 1, 3, 0}}},
        {"a\r\nb",
         {{"Identifier(\"a\")", 0, 1, 1, 1, 0, 1},
          {"Newline", 2, 1, 1, 3, 2, 1},
          {"Identifier(\"b\")", 3, 1, 2, 1, 3, 1},
          {"Eof", 4, 0, 2, 2, 4, 0}}},
        {"é x",
         {{"Identifier(\"é\")", 0, 1, 1, 1, 0, 2}, {"Identifier(\"x\")", 2, 1, 1, 3, 3, 1}, {"Eof", 3, 0, 1, 4, 4, 0}}},
        // Lengths include delimiters, signs and escape sequences.
        {"-12 \"\\u00e9\"",
         {{"Int(-12)", 0, 3, 1, 1, 0, 3}, {"String(\"é\")", 4, 8, 1, 5, 4, 8}, {"Eof", 12, 0, 1, 13, 12, 0}}},
        {"ñame: \"ü\"\n  日本 -> x // ç\n`a\nb` z",
         {
             {"Identifier(\"ñame\")", 0, 4, 1, 1, 0, 5},
             {"Colon", 4, 1, 1, 5, 5, 1},
             {"String(\"ü\")", 6, 3, 1, 7, 7, 4},
             {"Newline", 9, 1, 1, 10, 11, 1},
             {"Identifier(\"日本\")", 12, 2, 2, 3, 14, 6},
             {"Implements", 15, 2, 2, 6, 21, 2},
             {"Identifier(\"x\")", 18, 1, 2, 9, 24, 1},
             {"LineComment(\" ç\")", 20, 4, 2, 11, 26, 5},
             {"Newline", 24, 1, 2, 15, 31, 1},
             // A literal over two lines moves the line count for what follows it.
             {"TemplateString(\"a\\nb\")", 25, 5, 3, 1, 32, 5},
             {"Identifier(\"z\")", 31, 1, 4, 4, 38, 1},
             {"Eof", 32, 0, 4, 5, 39, 0},
         }},
    };
    for (const auto& c : cases) {
        Lexer lexer(c.source);
        EXPECT_EQ(placed(lexer.tokenize()), c.expected) << c.source;
        EXPECT_TRUE(lexer.errors().empty()) << c.source;
        EXPECT_EQ(lexer.position(), c.expected.back().position) << c.source;
    }
}

struct Expected {
    std::string message;
    std::uint64_t line;
    std::uint64_t column;
    std::uint64_t position;

    bool operator==(const Expected&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Expected& e) {
    return out << e.message << " @" << e.line << ":" << e.column << " pos " << e.position;
}

TEST(LexerErrors, ReportedWithPositionAndScanningGoesOn) {
    struct ErrorCase {
        std::string source;
        std::vector<Expected> errors;
        std::vector<std::string> tokens;
    };
    const std::string nullish = "Invalid operator '?\?': '?\?' is not supported, consider 'or(value, default)'";
    const std::vector<ErrorCase> cases = {
        {"#", {{"Invalid character '#'", 1, 1, 0}}, {}},
        {"x\n  # c", {{"Invalid character '#'", 2, 3, 4}}, {"Identifier(\"x\")", "Newline", "Identifier(\"c\")"}},
        // A lone '=' is reported where the lexer stands after it, and that character is skipped.
        {"a = 1", {{"Invalid character '='", 1, 4, 3}}, {"Identifier(\"a\")", "Int(1)"}},
        {"a =b", {{"Invalid character '='", 1, 4, 3}}, {"Identifier(\"a\")"}},
        {"==", {{"Invalid character '='", 1, 2, 1}}, {}},
        {"a =", {{"Invalid character '='", 1, 4, 3}}, {"Identifier(\"a\")"}},
        {"<=", {{"Invalid character '='", 1, 3, 2}}, {"AngleBracketOpen"}},
        {"a ?? b", {{nullish, 1, 4, 3}}, {"Identifier(\"a\")", "Identifier(\"b\")"}},
        {"???", {{nullish, 1, 2, 1}}, {"QuestionMark"}},
        {"a - 1", {{"Invalid character '-'", 1, 3, 2}}, {"Identifier(\"a\")", "Int(1)"}},
        {"--1", {{"Invalid character '-'", 1, 1, 0}}, {"Int(-1)"}},
        {"-", {{"Invalid character '-'", 1, 1, 0}}, {}},
        {"a;b", {{"Invalid character ';'", 1, 2, 1}}, {"Identifier(\"a\")", "Identifier(\"b\")"}},
        {"+*%&^~@'\\",
         {{"Invalid character '+'", 1, 1, 0},
          {"Invalid character '*'", 1, 2, 1},
          {"Invalid character '%'", 1, 3, 2},
          {"Invalid character '&'", 1, 4, 3},
          {"Invalid character '^'", 1, 5, 4},
          {"Invalid character '~'", 1, 6, 5},
          {"Invalid character '@'", 1, 7, 6},
          {"Invalid character '''", 1, 8, 7},
          {"Invalid character '\\'", 1, 9, 8}},
         {}},
        // Other white space and non-letters of other scripts start no token.
        {"x\u00A0y\fz",
         {{"Invalid character '\u00A0'", 1, 2, 1}, {"Invalid character '\f'", 1, 4, 3}},
         {"Identifier(\"x\")", "Identifier(\"y\")", "Identifier(\"z\")"}},
        {"٣x", {{"Invalid character '٣'", 1, 1, 0}}, {"Identifier(\"x\")"}},
        {std::string("a\0b", 3),
         {{std::string("Invalid character '") + '\0' + "'", 1, 2, 1}},
         {"Identifier(\"a\")", "Identifier(\"b\")"}},
        {"\"abc", {{"Unterminated string", 1, 5, 4}}, {}},
        {"x `abc\n", {{"Unterminated string", 2, 1, 7}}, {"Identifier(\"x\")"}},
        {"\"a\\", {{"Unterminated string", 1, 4, 3}}, {}},
        {"9223372036854775808", {{"Invalid number '9223372036854775808'", 1, 20, 19}}, {}},
        {"-9223372036854775809 x", {{"Invalid number '-9223372036854775809'", 1, 21, 20}}, {"Identifier(\"x\")"}},
        // Recovery skips the character right after the number.
        {"99999999999999999999ab", {{"Invalid number '99999999999999999999'", 1, 21, 20}}, {"Identifier(\"b\")"}},
        // Invalid UTF-8: every offending byte is one U+FFFD character.
        {"\xff", {{"Invalid character '\uFFFD'", 1, 1, 0}}, {}},
        {"é\xC0\x80x\xED\xA0\x80",
         {{"Invalid character '\uFFFD'", 1, 2, 1},
          {"Invalid character '\uFFFD'", 1, 3, 2},
          {"Invalid character '\uFFFD'", 1, 5, 4},
          {"Invalid character '\uFFFD'", 1, 6, 5},
          {"Invalid character '\uFFFD'", 1, 7, 6}},
         {"Identifier(\"é\")", "Identifier(\"x\")"}},
        {"\xF0\x9F\x98",
         {{"Invalid character '\uFFFD'", 1, 1, 0},
          {"Invalid character '\uFFFD'", 1, 2, 1},
          {"Invalid character '\uFFFD'", 1, 3, 2}},
         {}},
    };
    for (const auto& c : cases) {
        const auto result = tokenize_source(c.source);
        std::vector<Expected> errors;
        for (const auto& e : result.errors) errors.push_back({e.message(), e.line, e.column, e.position});
        EXPECT_EQ(errors, c.errors) << c.source;
        EXPECT_EQ(debug_texts(result.tokens), c.tokens) << c.source;
    }
}

TEST(LexerErrors, FileIsCopiedIntoEveryError) {
    const auto with_file = tokenize_source("# ;", std::filesystem::path("src/app/main.kiv"));
    ASSERT_EQ(with_file.errors.size(), 2u);
    for (const auto& error : with_file.errors) {
        ASSERT_TRUE(error.file.has_value());
        EXPECT_EQ(error.file->string(), "src/app/main.kiv");
    }

    const auto without_file = tokenize_source("#");
    ASSERT_EQ(without_file.errors.size(), 1u);
    EXPECT_FALSE(without_file.errors[0].file.has_value());
}

TEST(LexerErrors, KindTexts) {
    EXPECT_EQ(LexErrorKind::invalid_identifier("1x").message(), "Invalid identifier '1x'");
    EXPECT_EQ(LexErrorKind::unexpected_end_of_input().message(), "Unexpected end of input");
    EXPECT_EQ(LexErrorKind::invalid_operator("?\?", "why").message(), "Invalid operator '?\?': why");
}

TEST(LexerTokenKind, DebugTextsOfBuiltKinds) {
    const std::vector<std::pair<TokenKind, std::string>> cases = {
        {TokenTag::RightParen, "RightParen"},
        {TokenTag::Eof, "Eof"},
        {TokenKind::integer(-3), "Int(-3)"},
        {TokenKind::decimal(*::kiv::val::Dec::parse("2.50")), "Dec(2.50)"},
        {TokenKind::boolean(false), "Bool(false)"},
        {TokenKind::keyword(Keyword::MatchAll), "Keyword(MatchAll)"},
        {TokenKind::with_text(TokenTag::String, "q\"b\\s\n\x01"), R"(String("q\"b\\s\n\u{1}"))"},
        {TokenKind::with_text(TokenTag::Identifier, "x"), R"(Identifier("x"))"},
        {TokenKind::with_text(TokenTag::BlockComment, ""), R"(BlockComment(""))"},
    };
    for (const auto& [kind, text] : cases) EXPECT_EQ(debug_text(kind), text);
}

TEST(LexerTokenKind, KeywordsRoundTripThroughTheirWords) {
    for (std::size_t i = 0; i < Keyword::count; ++i) {
        const Keyword keyword(static_cast<Keyword::Value>(i));
        EXPECT_EQ(Keyword::from_word(keyword.word()), keyword) << keyword.name();
    }
    EXPECT_EQ(Keyword::from_word("Fn"), std::nullopt);
    EXPECT_EQ(Keyword::from_word("fn "), std::nullopt);
}

// Any bytes at all: no crash, tokens in order without overlap, exactly one Eof at the end.
TEST(LexerRobustness, ArbitraryInputAlwaysEndsWithOneEof) {
    const std::vector<std::string> pieces = {
        "a",  "-",  "=",  "?",   "#",   "\"", "`",  "\\", "/",  "*",    ".",    "1",        "0.5",
        "\n", " ",  "\r", ":",   "|",   ">",  "$",  "{",  "}",  "\xff", "\xC3", "\xE6\x97", "\xF0\x9F",
        "é",  "日", "${", "\\u", "\\x", "//", "/*", "*/", "-1", "->",   "=>",   "??",       "9223372036854775808",
    };
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::string source;
        const int count = static_cast<int>(random() % 24);
        for (int i = 0; i < count; ++i) source += pieces[random() % pieces.size()];

        Lexer lexer(source);
        const auto tokens = lexer.tokenize();
        ASSERT_FALSE(tokens.empty());
        const Token& eof = tokens.back();
        ASSERT_TRUE(eof.kind.is(TokenTag::Eof)) << source;
        EXPECT_EQ(eof.length, 0u);
        EXPECT_EQ(eof.position, lexer.position());
        EXPECT_EQ(eof.byte_offset, source.size());
        std::uint64_t next_position = 0;
        std::uint64_t next_byte = 0;
        for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
            const Token& t = tokens[i];
            EXPECT_FALSE(t.kind.is(TokenTag::Eof)) << source;
            EXPECT_GE(t.position, next_position) << source;
            EXPECT_GE(t.byte_offset, next_byte) << source;
            EXPECT_GT(t.length, 0u) << source;
            next_position = t.position + t.length;
            next_byte = t.byte_offset + t.byte_length;
        }
        EXPECT_LE(next_position, eof.position) << source;
        EXPECT_LE(next_byte, eof.byte_offset) << source;
        for (const auto& e : lexer.errors()) EXPECT_LE(e.position, eof.position) << source;
    }
}

}  // namespace
}  // namespace kiv::lang::engine
