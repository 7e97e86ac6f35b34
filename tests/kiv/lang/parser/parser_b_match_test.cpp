// Match expressions.

#include "parser_b_support.hpp"

namespace kiv_parser_b_test {
namespace {

TEST(ParserBMatch, Expressions) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"match r { Result.Ok(v) => v, Result.Err(e) => null }", "match r {Result.Ok(v) => v, Result.Err(e) => null}"},
        {"match r {\n Result.Ok(v) => v\n Result.Err(e) => null\n}", "match r {Result.Ok(v) => v, Result.Err(e) => null}"},
        {"match r { Result.Ok(v) => v Result.Err(e) => null }", "match r {Result.Ok(v) => v, Result.Err(e) => null}"},
        {"match x { Str => 1 Int => 2 => 0 }", "match x {Str => 1, Int => 2, => 0}"},
        {"match x { ::kiv::type/Result.Ok(v) => v }", "match x {::kiv::type/Result.Ok(v) => v}"},
        {"match x { ::kiv::type/Result => v }", "match x {::kiv::type/Result => v}"},
        {"match-all x { }", "match-all x {}"},
        {"match x {}", "match x {}"},
        {"match x {\n\n}", "match x {}"},
        {"match|map xs { Int(n) => n }", "match|Map xs {Int(n) => n}"},
        {"match | one xs { }", "match|One xs {}"},
        {"match-all|vec f(x) { }", "match-all|Vec f(x) {}"},
        {"match x\n{ T => 1 }", "match x {T => 1}"},
        {"match x |> f { T => a |> b\n U => c }", "match Pipe[x, f] {T => Pipe[a, b], U => c}"},
        {"match x { T(v) => v,\n\n U => 1, }", "match x {T(v) => v, U => 1}"},
        {"match x { T => match y { U => 1 } }", "match x {T => match y {U => 1}}"},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(expression_shape(source), expected) << source;
}

TEST(ParserBMatch, SourceIsTheKeyword) {
    Parser parser(tokens_of("\n  match x { T => 1 }"));
    parser.skip_newlines();
    auto match = parser.parse_expression();
    ASSERT_TRUE(match) << match.error().message;
    const auto& expr = match->as<ast::MatchExpr>();
    EXPECT_EQ(expr.src, (ast::Source{std::nullopt, 2, 3, 3, 0}));
    EXPECT_FALSE(expr.arms.at(0).src);
    EXPECT_FALSE(expr.match_all);
}

TEST(ParserBMatch, Errors) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"match|list xs { Int(n) => n }", "Unknown result modifier: list. Expected 'map', 'vec', or 'one'"},
        {"match|1 xs", "Expected result modifier after '|'"},
        {"match x { 1 => a }", "Expected type or variant name in match arm"},
        {"match x { (v) => a }", "Expected type or variant name in match arm"},
        {"match x { fn => a }", "Expected type or variant name in match arm"},
        {"match x {", "Expected type or variant name in match arm"},
        {"match x { T. => a }", "Expected variant name after '.' in match arm"},
        {"match x { T.fn => a }", "Expected variant name after '.' in match arm"},
        {"match x { T(1) => a }", "Expected binding name in match arm"},
        {"match x { T(v => a }", "Expected RightParen"},
        {"match x { T a }", "Expected Arrow"},
        {"match x { => }", "Expected value"},
        {"match x T => 1", "Expected LeftBrace"},
        {"match x", "Expected LeftBrace"},
        {"match x { ::T:: => 1 }", "Expected identifier, got: Arrow"},
    };
    for (const auto& [source, message] : cases) EXPECT_EQ(expression_error(source).message, message) << source;
}

TEST(ParserBMatch, ErrorPlaces) {
    struct Case {
        std::string_view source;
        Ending ending;
        std::string_view message;
        std::uint64_t line;
        std::uint64_t column;
    };
    // Running out of tokens inside an arm is reported at the keyword, without prefix.
    const Case cases[] = {
        {"\n  match x {", Ending::Exhausted, "Unexpected end of file in match expression", 2, 3},
        {"\n  match x { T.", Ending::Exhausted, "Unexpected end of file after '.' in match arm", 2, 3},
        {"\n  match x { T(", Ending::Exhausted, "Unexpected end of file in match arm binding", 2, 3},
        {"\n  match x { T.1 => a }", Ending::Eof, "Expected variant name after '.' in match arm", 2, 15},
        {"\n  match x { T(1) => a }", Ending::Eof, "Expected binding name in match arm", 2, 15},
        {"\n  match x { 1 => a }", Ending::Eof, "Expected type or variant name in match arm", 2, 13},
        // The unknown modifier has been consumed: the error stands after it.
        {"match|list xs", Ending::Eof, "Unknown result modifier: list. Expected 'map', 'vec', or 'one'", 1, 12},
        {"match|", Ending::Exhausted, "Unexpected end of file: Unexpected end of file after '|'", 1, 1},
    };
    for (const auto& c : cases) {
        Parser parser(tokens_of(c.source, c.ending));
        parser.skip_newlines();
        auto result = parser.parse_expression();
        ASSERT_FALSE(result) << c.source;
        EXPECT_EQ(result.error().message, c.message) << c.source;
        EXPECT_EQ(result.error().line, c.line) << c.source;
        EXPECT_EQ(result.error().column, c.column) << c.source;
    }
}

// Arm errors are built in place: they carry the file but not the source.
TEST(ParserBMatch, ArmErrorsCarryNoSource) {
    auto program = ::kiv::lang::parser::parse_source("x match y { 1 => a }", "m.kiv");
    ASSERT_FALSE(program);
    EXPECT_EQ(program.error().message, "Expected type or variant name in match arm");
    EXPECT_EQ(program.error().file, std::optional<std::string>("m.kiv"));
    EXPECT_FALSE(program.error().source);
    EXPECT_EQ(program.error().length, 1u);
}

}  // namespace
}  // namespace kiv_parser_b_test
