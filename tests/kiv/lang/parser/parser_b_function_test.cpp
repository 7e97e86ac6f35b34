// Function definitions, lambdas, parenthesised values, direct calls and the
// completion of conversion functions.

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

TEST(ParserBFunction, Definitions) {
    const ShapeCase cases[] = {
        {"fn (a, b) { add(a, b) }", "fn{(a, b) Serial[add(a, b)]}"},
        {"fn (x: Int): Str to-str(x)", "fn{(x: Int): Str to-str(x)}"},
        {"fn (lazy x, ...rest) { x }", "fn{(lazy x, ...rest) Serial[x]}"},
        {"fn (lazy ...xs) { }", "fn{(lazy ...xs) Serial[]}"},
        {"fn () 1", "fn{() 1}"},
        {"fn (a, b,) { }", "fn{(a, b) Serial[]}"},
        {"fn\n(x) { x }", "fn{(x) Serial[x]}"},
        {"fn (a) a, (a, b) { b }", "fn{(a) a; (a, b) Serial[b]}"},
        {"fn (a) a,\n\n(b) b", "fn{(a) a; (b) b}"},
        // Types are stored as their canonical text.
        {"fn (x: Int | Null) x", "fn{(x: Int | Null) x}"},
        {"fn (x: Vec< Int >): Map<Str, Int>? x", "fn{(x: Vec<Int>): Map<Str, Int>? x}"},
        {"fn (x: ::kiv::type/Result<\"a\" | 1>) x", "fn{(x: ::kiv::type/Result<\"a\" | 1>) x}"},
        // Flow functions: a block is a flow block, an expression is wrapped.
        {"fn serial (id) { user get(id) }", "fn{(id) Serial[user, get(id)]}"},
        {"fn cond (x) ready(x)", "fn{(x) Cond[ready(x)]}"},
        {"fn parallel\n(x) { a(x), b(x) }", "fn{(x) Parallel[$var_0, a(x), $var_1, b(x)]}"},
        {"fn (a) a,\nserial (b): Int { b }", "fn{(a) a; (b): Int Serial[$var_0, b]}"},
    };
    for (const auto& c : cases) EXPECT_EQ(expression_shape(c.source), c.shape) << c.source;
}

TEST(ParserBFunction, DefinitionErrors) {
    const ErrorCase cases[] = {
        {"fn (,) x", "Expected parameter name, got: Comma"},
        {"fn (lazy) { }", "Expected parameter name, got: RightParen"},
        {"fn (lazy lazy x) x", "'lazy' is a reserved keyword and cannot be used as a parameter name"},
        {"fn (type) { }", "'type' is a reserved keyword and cannot be used as a parameter name"},
        {"fn (match-all) { }", "'match-all' is a reserved keyword and cannot be used as a parameter name"},
        {"fn (...xs, y) x", "Expected RightParen"},
        {"fn (x)\n{ x }", "Expected value"},
        {"fn (x): Int\n{ x }", "Expected value"},
        {"fn (a,\nb) a", "Expected parameter name, got: Newline"},
        {"fn (a\n) a", "Expected RightParen"},
        {"fn x", "Expected LeftParen"},
        {"fn serial x", "Expected LeftParen"},
        {"fn (x: ) x", "Expected type name or literal, got RightParen"},
        {"fn (x): Int<Str> x", "Builtin type Int cannot be generic"},
        {"fn (", "Expected parameter name, got: Eof"},
    };
    for (const auto& c : cases) EXPECT_EQ(expression_error(c.source).message, c.message) << c.source;

    EXPECT_EQ(expression_error("fn (", Ending::Exhausted).message,
              "Unexpected end of file: Expected parameter name, got EOF");
}

TEST(ParserBFunction, ParenthesisedValues) {
    const ShapeCase cases[] = {
        {"(a, b) { add(a, b) }", "lambda(a, b) Serial[add(a, b)]"},
        {"(x): Int { x }", "lambda(x) Serial[x]"},
        {"(x: Vec<Int>) { x }", "lambda(x: Vec<Int>) Serial[x]"},
        {"() { 1 }", "lambda() Serial[1]"},
        // Only `{` or `:` after the parameters makes a lambda.
        {"(a) a", "a"},
        // A `{` anywhere after the `:` makes a lambda whose body is an expression.
        {"(a): T x {}", "lambda(a) x"},
        {"(a)", "a"},
        {"((a))", "a"},
        {"(a, b)", "Serial[a, b]"},
        {"(a\n, b\n, c)", "Serial[a, b, c]"},
        {"(a): T x", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(expression_shape(c.source), c.shape) << c.source;
}

TEST(ParserBFunction, ParenthesisedValueErrors) {
    const ErrorCase cases[] = {
        {"(a b)", "Expected RightParen"},
        {"(a,)", "Expected value"},
        {"(a,\nb)", "Expected value"},
        {"()", "Expected value"},
        {"(a)\n{ x }", "Expected value"},
        {"(a,) { }", "Expected parameter name in lambda"},
        {"(a,\nb) { }", "Expected parameter name in lambda"},
        {"(lazy a) { }", "Expected parameter name in lambda"},
        {"(a\n) { }", "Expected RightParen"},
        {"(a: Int<Str>) { }", "Builtin type Int cannot be generic"},
        {"(a): { }", "Expected type name or literal, got LeftBrace"},
    };
    for (const auto& c : cases) EXPECT_EQ(expression_error(c.source).message, c.message) << c.source;

    // The bad parameter is consumed first, so the error stands at the `)`.
    ParseError error = expression_error("(1) { }");
    EXPECT_EQ(error.message, "Expected parameter name in lambda");
    EXPECT_EQ(error.column, 3u);
}

TEST(ParserBFunction, DirectCalls) {
    const ShapeCase cases[] = {
        {"f(x, ...ys)", "f(x, ...ys)"},
        {"f (x)", "f(x)"},
        {"f(\n x,\n y,\n)", "f(x, y)"},
        {"f()", "f()"},
        {"f(x).a[0][k][\"s\"][]", "f(x).a[0][k].s[]"},
        {"f(g(1), (a) { a })", "f(g(1), lambda(a) Serial[a])"},
    };
    for (const auto& c : cases) EXPECT_EQ(expression_shape(c.source), c.shape) << c.source;

    const ErrorCase errors[] = {
        {"f(lazy x)", "Expected value"},
        {"f(x y)", "Expected RightParen"},
    };
    for (const auto& c : errors) EXPECT_EQ(expression_error(c.source).message, c.message) << c.source;
}

// The call is placed at its `(`; its length is the callee name's, in characters.
TEST(ParserBFunction, DirectCallSource) {
    struct Case {
        std::string_view source;
        std::uint64_t column;
        std::uint64_t position;
        std::uint64_t length;
    };
    const Case cases[] = {
        {"add(1, 2)", 4, 3, 3},
        {"add (1, 2)", 5, 4, 3},
        {"größe(1)", 6, 5, 5},
    };
    for (const auto& c : cases) {
        Parser parser(tokens_of(c.source));
        auto call = parser.parse_expression();
        ASSERT_TRUE(call) << call.error().message;
        const auto& fn_call = call->as<ast::FnCall>();
        ASSERT_TRUE(fn_call.src) << c.source;
        EXPECT_EQ(*fn_call.src, (ast::Source{std::nullopt, 1, c.column, c.position, c.length})) << c.source;
        const auto& callee = std::get<ast::VarRef>(fn_call.function->as<ast::Ref>().ref);
        EXPECT_FALSE(callee.src) << c.source;
        EXPECT_FALSE(callee.var.src) << c.source;
    }

    auto program = ::kiv::lang::parser::parse_source("x add(1)", "app.kiv");
    ASSERT_TRUE(program) << program.error().message;
    const auto& scope = program->namespaces.begin()->second.scope;
    ASSERT_EQ(scope.size(), 1u);
    EXPECT_EQ(scope.begin()->second.as<ast::FnCall>().src->file, std::optional<std::string>("app.kiv"));
}

TEST(ParserBFunction, CompleteConversionTypes) {
    auto def = [](std::vector<std::optional<std::string>> annotations, std::optional<std::string> return_type) {
        ast::FnArgs args;
        for (std::size_t i = 0; i < annotations.size(); ++i) {
            args.args.push_back(ast::FnArg{ast::Var::named("p" + std::to_string(i)), false, annotations[i]});
        }
        return ast::FnDef{std::move(args), ast::Value::literal(::kiv::val::Val::null()), std::move(return_type)};
    };
    ast::Value fn{ast::Value::Fn{{
        def({}, std::nullopt),
        def({std::nullopt, std::nullopt}, std::nullopt),
        def({"C", std::nullopt}, "D"),
    }}};
    ast::Value completed = Parser::complete_conversion_types(fn, "Src", "Dst");
    EXPECT_EQ(shape(completed), "fn{(): Dst null; (p0: Src, p1): Dst null; (p0: C, p1): D null}");

    ast::Value other = ast::Value::literal(::kiv::val::Val::integer(1));
    EXPECT_EQ(Parser::complete_conversion_types(other, "Src", "Dst"), other);
}

}  // namespace
}  // namespace kiv_parser_b_test
