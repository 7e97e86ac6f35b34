#include "parser_a_support.hpp"

namespace kiv::lang::parser::test {
namespace {

struct Case {
    const char* source;
    const char* expected;
};

const ast::VarRef& var_ref(const ast::Value& value) { return std::get<ast::VarRef>(value.as<ast::Ref>().ref); }

TEST(ParserAReference, AccessPaths) {
    const Case cases[] = {
        {"a", "a"},
        {"a.b.c", "a.b.c"},
        {"a.type", "a.type"},
        {"a . b", "a.b"},
        {"a[0]", "a[0]"},
        {"a[\"k\"]", "a.k"},
        {"a[i]", "a[@i]"},
        {"a[]", "a[]"},
        {"a[-1]", "a[18446744073709551615]"},
        {"a.b [0]", "a.b[0]"},
        {"a[0] [1]", "a[0][1]"},
        {"{a [0]}", "Serial{a, [0]}"},
        {"{a[0]}", "a[0]"},
    };
    for (const auto& c : cases) EXPECT_EQ(shape_of(c.source), c.expected) << c.source;

    auto value = parse_one("a.b.c");
    const auto& outer = std::get<ast::DeepPath::Chain>(var_ref(*value).var.deep_path->step);
    EXPECT_EQ(*outer.first, ast::DeepPath{ast::DeepPath::Key{"b"}});
    EXPECT_EQ(*outer.second, ast::DeepPath{ast::DeepPath::Key{"c"}});
}

TEST(ParserAReference, ReferenceLocation) {
    // A reference is located at its name, counted in characters.
    auto program = parse_file("x  héllo\ny  a.b");
    ASSERT_TRUE(program);
    const auto defs = definitions(*program);
    ASSERT_EQ(defs.size(), 2u);
    const ast::VarRef& plain = var_ref(defs[0].second);
    ASSERT_TRUE(plain.src);
    EXPECT_EQ(plain.src->file, "main.kiv");
    EXPECT_EQ(plain.src->line, 1u);
    EXPECT_EQ(plain.src->column, 4u);
    EXPECT_EQ(plain.src->position, 3u);
    EXPECT_EQ(plain.src->length, 5u);
    EXPECT_FALSE(plain.var.src);
    EXPECT_FALSE(plain.data);

    const ast::VarRef& with_path = var_ref(defs[1].second);
    EXPECT_EQ(with_path.src->line, 2u);
    EXPECT_EQ(with_path.src->column, 4u);
    EXPECT_EQ(with_path.src->length, 1u);

    // The name as the very last token.
    Parser parser(tokens_without_eof("a"));
    auto last = parser.parse_value();
    ASSERT_TRUE(last);
    EXPECT_EQ(var_ref(*last).src, (ast::Source{.file = std::nullopt, .line = 1, .column = 1, .position = 0, .length = 1}));
}

TEST(ParserAReference, AccessPathErrors) {
    const Case cases[] = {
        {"a.\"x\"", "Expected identifier after dot, got String(\"x\")"},
        {"a.(", "Expected identifier after dot, got LeftParen"},
        {"a.", "Unexpected end of file: Expected identifier after dot, got Eof"},
        {"a[1.5]", "Expected integer, identifier, or string in brackets, got Dec(1.5)"},
        {"a[(]", "Expected integer, identifier, or string in brackets, got LeftParen"},
        {"a[0)", "Expected RightBracket"},
        {"a[i j]", "Expected RightBracket"},
        {"a[", "Unexpected end of file: Expected integer, identifier, or string in brackets, got Eof"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.source), c.expected) << c.source;

    // The offending token is taken first, so the error stands after it.
    auto error = failure(parse_one("a.\"x\" y"));
    EXPECT_EQ(error.column, 7u);

    const Case exhausted[] = {
        {"a.", "Unexpected end of file: Expected identifier after dot"},
        {"a[", "Unexpected end of file: Expected index or key in brackets"},
        {"a[0", "Unexpected end of file: Expected RightBracket"},
    };
    for (const auto& c : exhausted) {
        Parser parser(tokens_without_eof(c.source));
        EXPECT_EQ(failure(parser.parse_value()).message, c.expected) << c.source;
    }
}

TEST(ParserAReference, Calls) {
    const Case cases[] = {
        {"f(x)", "f(x)"},
        {"f (x)", "f(x)"},
        {"f()", "f()"},
        {"f(\n)", "f()"},
        {"if(c, 1, 2)", "if(c, 1, 2)"},
        {"a.b(x, ...ys)", "a.b(x, ...ys)"},
        {"a.b(\nx,\ny,\n)", "a.b(x, y)"},
        {"a.b(x\n, y)", "a.b(x, y)"},
        {"a[0](1)(2)", "a[0](1)"},
        {"a.b(1).c[0]", "a.b(1).c[0]"},
        {"a.b(f(g(1)), [x])", "a.b(f(g(1)), Vec(x))"},
        {"::kiv::coll/map(xs, f)", "::kiv::coll/map(xs, f)"},
        {"::kiv::type", "::kiv::type"},
        {":: kiv :: coll / map", "::kiv::coll/map"},
        {"::kiv::fn/match-all", "::kiv::fn/match-all"},
        {"::a(1).b", "::a(1).b"},
    };
    for (const auto& c : cases) EXPECT_EQ(shape_of(c.source), c.expected) << c.source;
}

TEST(ParserAReference, CallRecord) {
    auto value = parse_one("a.b (x, ...ys, \"é\")");
    ASSERT_TRUE(value) << value.error().message;
    const ast::FnCall& call = value->as<ast::FnCall>();
    EXPECT_EQ(call.src, (ast::Source{.file = std::nullopt, .line = 1, .column = 5, .position = 4, .length = 1}));
    EXPECT_EQ(shape(*call.function), "a.b");
    ASSERT_EQ(call.args.size(), 3u);
    EXPECT_FALSE(call.args[0].spread);
    EXPECT_TRUE(call.args[1].spread);
    for (const auto& arg : call.args) EXPECT_FALSE(arg.lazy);
    // A reference brings its own location (its name) ...
    EXPECT_EQ(call.args[0].src, var_ref(call.args[0].value).src);
    EXPECT_EQ(call.args[1].src->column, 12u);
    // ... any other argument the location of its first token.
    EXPECT_EQ(call.args[2].src, (ast::Source{.file = std::nullopt, .line = 1, .column = 16, .position = 15, .length = 3}));

    // A call argument that is a call carries the inner call's location.
    value = parse_one("a.b(c.d(1))");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->as<ast::FnCall>().args[0].src->column, 8u);
}

TEST(ParserAReference, CallErrors) {
    const Case cases[] = {
        {"a.b(x y)", "Expected RightParen"},
        {"a.b(x", "Expected RightParen"},
        {"a.b(,)", "Expected value"},
        {"::5", "Expected identifier, got: Int(5)"},
        {"::a/", "Expected identifier, got: Eof"},
        {"::a::(", "Expected identifier, got: LeftParen"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.source), c.expected) << c.source;
}

TEST(ParserAReference, IfElseHints) {
    auto if_error = failure(parse_one("if {"));
    EXPECT_TRUE(if_error.message.starts_with("In Kiv, `if` is a function: if(pred, then) or if(pred, then, else)\n"));
    EXPECT_EQ(if_error.column, 4u);  // at the brace
    EXPECT_TRUE(error_of("else { 1 }").starts_with("`else` is not a keyword in Kiv."));
    EXPECT_EQ(shape_of("{ if }"), "if");
}

TEST(ParserAReference, AdjacentNamespacePaths) {
    using Segments = std::optional<std::vector<std::string>>;
    const struct {
        const char* source;
        Segments segments;
    } cases[] = {
        {"::a::b", std::vector<std::string>{"a", "b"}},
        {"::a ::b", std::vector<std::string>{"a"}},
        {"::a.b", std::vector<std::string>{"a"}},
        {"::a::", std::vector<std::string>{"a"}},
        {"::a::b/c", std::nullopt},
        {":: a", std::nullopt},
        {"::fn", std::nullopt},
        {"a", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        Parser parser(engine::tokenize_source(c.source).tokens);
        EXPECT_EQ(parser.parse_adjacent_ns_path(), c.segments) << c.source;
    }
}

}  // namespace
}  // namespace kiv::lang::parser::test
