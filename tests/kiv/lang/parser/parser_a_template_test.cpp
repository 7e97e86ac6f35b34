#include "parser_a_support.hpp"

namespace kiv::lang::parser::test {
namespace {

std::string template_shape(std::string_view text) {
    auto parts = parse_template_parts(text);
    if (!parts) return "error: " + parts.error().message;
    return shape(ast::Value{ast::TemplateLiteral{std::move(*parts)}});
}

TEST(ParserATemplate, Parts) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"hello", "tpl(\"hello\")"},
        {"", "tpl(\"\")"},
        {"x${a}y${b}", "tpl(\"x\", a, \"y\", b)"},
        {"${a}${b}", "tpl(a, b)"},
        {"$a", "tpl(\"$a\")"},
        {"cost: $${n}", "tpl(\"cost: $\", n)"},
        {"a$", "tpl(\"a$\")"},
        {"$", "tpl(\"$\")"},
        {"${}", "tpl(\"\")"},
        {"a${}b", "tpl(\"ab\")"},
        {"${ {k: 1} }", "tpl({k: 1})"},
        {"${a b}", "tpl(a)"},
        {"${f(x).y}", "tpl(f(x).y)"},
        {"${a // note\n}", "tpl(a)"},
        {"{${a}}", "tpl(\"{\", a, \"}\")"},
        {"ä ${a} ü", "tpl(\"ä \", a, \" ü\")"},
        {"Bearer ${token}", "tpl(\"Bearer \", token)"},
    };
    for (const auto& c : cases) EXPECT_EQ(template_shape(c.text), c.expected) << c.text;
}

TEST(ParserATemplate, Errors) {
    auto unterminated = failure(parse_template_parts("x ${a {b}"));
    EXPECT_EQ(unterminated.message, "Unterminated template expression: ${a {b}");
    EXPECT_EQ(unterminated.line, 0u);
    EXPECT_EQ(unterminated.column, 0u);
    EXPECT_EQ(unterminated.position, 0u);
    EXPECT_EQ(unterminated.length, 5u);
    EXPECT_FALSE(unterminated.file);
    EXPECT_FALSE(unterminated.source);
    EXPECT_EQ(failure(parse_template_parts("${é")).length, 1u);  // characters

    EXPECT_EQ(template_shape("${ }"), "error: Expected value");

    // The first `}` closes the expression: a lone quote.
    auto lexer = failure(parse_template_parts("ab${\"}\"}"));
    EXPECT_EQ(lexer.message, "Lexer error in template expression: " +
                                 engine::tokenize_source("\"").errors.front().message());
    EXPECT_EQ(lexer.line, 1u);
    EXPECT_EQ(lexer.length, 1u);
    EXPECT_FALSE(lexer.file);

    // Positions count within the expression text.
    auto parsed = parse_template_parts("some text ${a.\n  (}");
    ASSERT_FALSE(parsed);
    const ParseError& parse = parsed.error();
    EXPECT_EQ(parse.message, "Expected identifier after dot, got Newline");
    EXPECT_EQ(parse.line, 2u);
    EXPECT_EQ(parse.column, 3u);
    EXPECT_EQ(parse.position, 5u);
    EXPECT_FALSE(parse.file);
    EXPECT_FALSE(parse.source);
}

TEST(ParserATemplate, InsideASource) {
    auto program = parse_file("x `Bearer ${token}`\ny `${a.}`");
    ASSERT_FALSE(program);
    // An error inside the template passes up unchanged: no file, no source.
    EXPECT_FALSE(program.error().file);
    EXPECT_FALSE(program.error().source);

    program = parse_file("x `Bearer ${token}`");
    ASSERT_TRUE(program);
    const auto defs = definitions(*program);
    const auto& parts = defs.front().second.as<ast::TemplateLiteral>().parts;
    ASSERT_EQ(parts.size(), 2u);
    const ast::Value& token = *std::get<ast::TemplatePart::Expression>(parts[1].part).value;
    // References inside carry sources without a file.
    EXPECT_FALSE(std::get<ast::VarRef>(token.as<ast::Ref>().ref).src->file);
}

TEST(ParserATemplate, NestedTemplates) {
    // An escaped backquote puts a template inside a template's expression.
    EXPECT_EQ(shape_of("`a${\\`b${c}\\`}`"), "tpl(\"a\", tpl(\"b\", c))");
}

}  // namespace
}  // namespace kiv::lang::parser::test
