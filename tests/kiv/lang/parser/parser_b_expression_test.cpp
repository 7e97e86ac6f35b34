// Expressions with pipes and result modifiers, and the keyword flows.

#include "parser_b_support.hpp"

namespace kiv_parser_b_test {
namespace {

struct ShapeCase {
    std::string_view source;
    std::string_view shape;
};

struct ErrorCase {
    std::string_view source;
    std::string_view message;
};

TEST(ParserBExpression, PipesAndResultModifiers) {
    const ShapeCase cases[] = {
        {"xs |> sort |> take(3)", "Pipe[xs, sort, take(3)]"},
        {"xs\n|> sort\n\n|> first", "Pipe[xs, sort, first]"},
        {"xs |>\n sort", "Pipe[xs, sort]"},
        {"xs |> sort | map", "Pipe[xs, sort]|Map"},
        {"xs |> sort | one", "Pipe[xs, sort]|One"},
        {"xs |> sort | vec", "Pipe[xs, sort]|Vec"},
        // A pipe flow in parentheses is extended, never nested.
        {"(a |> b) |> c", "Pipe[a, b, c]"},
        {"a |> serial { x }", "Pipe[a, Serial[x]]"},
        {"a |> (b |> c)", "Pipe[a, Pipe[b, c]]"},
        {"a", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(expression_shape(c.source), c.shape) << c.source;
}

// Where the cursor stands after an expression matters to every caller.
TEST(ParserBExpression, ConsumesFollowingNewlinesButNotAfterAModifier) {
    struct Case {
        std::string_view source;
        std::string_view shape;
        engine::TokenTag next;
    };
    const Case cases[] = {
        {"a\n\nb", "a", engine::TokenTag::Identifier},
        {"a | map", "a", engine::TokenTag::Pipe},
        {"a |> b | one |> c", "Pipe[a, b]|One", engine::TokenTag::PipeOp},
        {"a |> b | one\n", "Pipe[a, b]|One", engine::TokenTag::Newline},
    };
    for (const auto& c : cases) {
        Parser parser(tokens_of(c.source));
        EXPECT_EQ(shape_or_error(parser.parse_expression()), c.shape) << c.source;
        ASSERT_NE(parser.peek(), nullptr) << c.source;
        EXPECT_EQ(parser.peek()->kind.tag(), c.next) << c.source;
    }
}

TEST(ParserBExpression, PipeContinuationReadsStagesOnly) {
    Parser parser(tokens_of("\n|> b\n|> c | map"));
    auto result = parser.parse_pipe_continuation(ast::Value::literal(::kiv::val::Val::integer(1)));
    EXPECT_EQ(shape_or_error(result), "Pipe[1, b, c]");
    EXPECT_TRUE(parser.at(engine::TokenTag::Pipe));
}

TEST(ParserBExpression, ResultModifierErrors) {
    const ErrorCase cases[] = {
        {"a |> b | MAP", "Unknown result modifier: MAP"},
        {"a |> b | 1", "Expected result modifier after |"},
        {"serial | list x", "Unknown result modifier: list"},
        {"serial(a |> b | map\n)", "Expected RightParen"},
    };
    for (const auto& c : cases) EXPECT_EQ(expression_error(c.source).message, c.message) << c.source;

    // At the end of the source the error stands at the Eof token...
    ParseError at_eof = expression_error("a |> b |");
    EXPECT_EQ(at_eof.message, "Expected result modifier after |");
    EXPECT_EQ(at_eof.column, 9u);
    EXPECT_EQ(at_eof.length, 1u);
    // ...and with no token left it takes the end-of-file prefix.
    EXPECT_EQ(expression_error("a |> b |", Ending::Exhausted).message,
              "Unexpected end of file: Expected result modifier after |");
    // The unknown name has been consumed: the error is placed after it.
    ParseError unknown = expression_error("a |> b | MAP x");
    EXPECT_EQ(unknown.column, 14u);
}

TEST(ParserBFlow, KeywordFlowBodies) {
    const ShapeCase cases[] = {
        {"serial(a, b, c)", "Serial[a, b, c]"},
        {"serial()", "Serial[]"},
        {"serial(a, b,)", "Serial[a, b]"},
        {"serial(a\n, b)", "Serial[a, b]"},
        {"parallel | vec { fetch(a) fetch(b) }", "Parallel[fetch(a), fetch(b)]|Vec"},
        {"serial x", "Serial[x]"},
        {"cond-all | one x", "CondAll[x]|One"},
        {"serial { }", "Serial[]"},
        {"serial {\n}", "Serial[]"},
        {"serial { a, b }", "Serial[a, b]"},
        {"serial { a\n b }", "Serial[a, b]"},
        {"serial { a b }", "Serial[a, b]"},
        {"serial { a\n,\n b, }", "Serial[a, b]"},
        {"parallel { x => y }", "Parallel[cond(x => y)]"},
        {"cond { gt(x, 0) => \"pos\" lt(x, 0) => \"neg\" => \"zero\" }",
         "Cond[cond(gt(x, 0) => \"pos\"), cond(lt(x, 0) => \"neg\"), cond(true => \"zero\")]"},
        {"cond { ready => done serial { step(1) } }", "Cond[cond(done: ready => Serial[step(1)])]"},
        {"cond { ready => done\n { step(1) } }", "Cond[cond(done: ready => step(1))]"},
        {"cond { ready => done }", "Cond[cond(ready => done)]"},
        {"cond { ready => done\n other }", "Cond[cond(ready => done), other]"},
        // A flow keyword in the parentheses' place is a list unless a block follows.
        {"serial (a, b) x", "Serial[a, b]"},
        {"serial | map (a) { b }", "Serial[a]|Map"},
    };
    for (const auto& c : cases) EXPECT_EQ(expression_shape(c.source), c.shape) << c.source;
}

TEST(ParserBFlow, DefaultBranchConditionIsAnUntypedTrue) {
    Parser parser(tokens_of("cond { => 1 }"));
    auto flow = parser.parse_expression();
    ASSERT_TRUE(flow) << flow.error().message;
    const auto& branch = flow->as<ast::Flow>().expressions.at(0).as<ast::Value::Cond>();
    EXPECT_EQ(*branch.condition, ast::Value::literal(::kiv::val::Val::boolean(true)));
    EXPECT_FALSE(branch.label);
    EXPECT_EQ(branch.flow.flow_type, ast::FlowType::Serial);
}

TEST(ParserBFlow, FlowBasedLambdas) {
    const ShapeCase cases[] = {
        {"serial (x) { y step(x) }", "lambda<Serial>(x) Serial[y, step(x)]"},
        {"cond-all (x) { ready(x) => 1 }", "lambda<CondAll>(x) CondAll[cond(ready(x) => 1)]"},
        {"serial (a: Int): Int { a }", "lambda<Serial>(a: Int) Serial[$var_0, a]"},
        {"serial (a, b) { }", "lambda<Serial>(a, b) Serial[]"},
    };
    for (const auto& c : cases) EXPECT_EQ(expression_shape(c.source), c.shape) << c.source;
}

TEST(ParserBFlow, Errors) {
    const ErrorCase cases[] = {
        {"serial(a b)", "Expected RightParen"},
        {"serial(\na)", "Expected value"},
        {"serial(a,\nb)", "Expected value"},
        {"serial\n{ a }", "Expected value"},
        {"serial { a", "Expected value"},
        {"serial { ) }", "Expected value"},
        {"serial (a,) { }", "Expected parameter name in flow-based lambda"},
        {"serial (1) { }", "Expected parameter name in flow-based lambda"},
        // The block must start on the line of the `)`.
        {"parallel (a, b)\n\n{ }", "Expected LeftBrace"},
        // `:` with a `{` anywhere later makes a flow-based lambda, whose block is missing.
        {"serial (a): Int x {}", "Expected LeftBrace"},
    };
    for (const auto& c : cases) EXPECT_EQ(expression_error(c.source).message, c.message) << c.source;

    Parser parser(tokens_of("x"));
    EXPECT_EQ(shape_or_error(parser.parse_flow()), "error: Expected flow keyword");
}

TEST(ParserBFlow, BranchBodyLabels) {
    struct Case {
        std::string_view source;
        std::optional<std::string> label;
        std::string_view body;
    };
    const Case cases[] = {
        {"done serial { }", "done", "Serial[]"},
        {"done\n\n{ x }", "done", "x"},
        {"done", std::nullopt, "done"},
        {"done x", std::nullopt, "done"},
        {"f(x)", std::nullopt, "f(x)"},
        {"1", std::nullopt, "1"},
    };
    for (const auto& c : cases) {
        Parser parser(tokens_of(c.source));
        auto branch = parser.parse_branch_body();
        ASSERT_TRUE(branch) << c.source << ": " << branch.error().message;
        EXPECT_EQ(branch->label, c.label) << c.source;
        EXPECT_EQ(shape(branch->body), c.body) << c.source;
    }
}

TEST(ParserBFlow, DeepNestingFailsCleanly) {
    std::string unclosed(5000, '(');
    EXPECT_EQ(expression_error(unclosed).message, "Expression nested too deeply");

    std::string nested;
    for (int i = 0; i < 1000; ++i) nested += "serial { ";
    EXPECT_EQ(expression_error(nested).message, "Expression nested too deeply");
}

}  // namespace
}  // namespace kiv_parser_b_test
