#include "parser_a_support.hpp"

namespace kiv::lang::parser::test {
namespace {

struct ShapeCase {
    const char* source;
    const char* shape;
};

TEST(ParserAPrimary, Literals) {
    const struct {
        const char* source;
        const char* type_info;
        ::kiv::val::Kind kind;
    } cases[] = {
        {"42", "Int", ::kiv::val::Kind::Int},   {"1.5", "Dec", ::kiv::val::Kind::Dec},
        {"\"hi\"", "Str", ::kiv::val::Kind::Str}, {"true", "Bool", ::kiv::val::Kind::Bool},
        {"null", "Null", ::kiv::val::Kind::Null}, {"{}", "Map", ::kiv::val::Kind::Map},
        {"[]", "Vec", ::kiv::val::Kind::Vec},
    };
    for (const auto& c : cases) {
        auto value = parse_one(c.source);
        ASSERT_TRUE(value) << c.source << ": " << value.error().message;
        ASSERT_TRUE(value->is<ast::Value::Literal>()) << c.source;
        EXPECT_EQ(value->as<ast::Value::Literal>().type_info, c.type_info) << c.source;
        EXPECT_EQ(value->as<ast::Value::Literal>().val.kind(), c.kind) << c.source;
    }
    EXPECT_EQ(parse_one("-7")->as<ast::Value::Literal>().val.as_int(), -7);
}

TEST(ParserAPrimary, MapsAndBlocks) {
    const ShapeCase cases[] = {
        {"{\n}", "{}"},
        {"{a: 1, \"b\": x}", "{a: 1, b: <x>}"},
        {"{a: 1, b: 2, a: 3}", "{a: 3, b: 2}"},
        {"{true: 1, null: 2, type: 3, match-all: 4}", "{true: 1, null: 2, type: 3, match-all: 4}"},
        {"{a: 1,}", "{a: 1}"},
        {"{a: 1\n, b: 2}", "{a: 1, b: 2}"},
        {"{\n  a: 1,\n  b: [1, x],\n}", "{a: 1, b: <Vec(1, x)>}"},
        {"{a: {b: f(x)}}", "{a: {b: <f(x)>}}"},
        {"{a}", "a"},
        {"{a b}", "Serial{a, b}"},
        {"{a, b}", "Serial{a, b}"},
        {"{\n a\n\n b\n}", "Serial{a, b}"},
        {"{1}", "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(shape_of(c.source), c.shape) << c.source;
}

TEST(ParserAPrimary, Vectors) {
    const ShapeCase cases[] = {
        {"[1, \"x\", true]", "[1, \"x\", true]"},
        {"[\n1,\n2,\n]", "[1, 2]"},
        {"[a, 1]", "Vec(a, 1)"},
        {"[f(x)]", "Vec(f(x))"},
        {"[::m::v]", "Vec(::m::v)"},
        {"[serial { a b }]", "Vec(Serial{a, b})"},
        {"[[1], [a]]", "Vec([1], Vec(a))"},
        {"[fn (x) {x}]", "[<fn/1>]"},
        {"[!x]", "[<!x>]"},
        // A spread is evaluated by the constructor call, even among literals.
        {"[...xs]", "Vec(...xs)"},
        {"[...xs, 1]", "Vec(...xs, 1)"},
        {"[...xs, y]", "Vec(...xs, y)"},
    };
    for (const auto& c : cases) EXPECT_EQ(shape_of(c.source), c.shape) << c.source;
}

TEST(ParserAPrimary, VectorCallRecord) {
    auto value = parse_one("  [a, ...xs, 2]");
    ASSERT_TRUE(value && value->is<ast::FnCall>());
    const ast::FnCall& call = value->as<ast::FnCall>();
    ASSERT_TRUE(call.src);
    EXPECT_EQ(call.src->column, 3u);
    EXPECT_EQ(call.src->position, 2u);
    EXPECT_EQ(call.src->length, 3u);
    EXPECT_FALSE(call.result_path);
    const auto& callee = std::get<ast::VarRef>(call.function->as<ast::Ref>().ref);
    EXPECT_EQ(callee.var, ast::Var::named("Vec"));
    EXPECT_FALSE(callee.src);
    ASSERT_EQ(call.args.size(), 3u);
    EXPECT_FALSE(call.args[0].spread);
    ASSERT_TRUE(call.args[0].src);  // the reference's own location
    EXPECT_EQ(call.args[0].src->position, 3u);
    EXPECT_TRUE(call.args[1].spread);
    EXPECT_FALSE(call.args[1].src);
    EXPECT_FALSE(call.args[2].src);
    for (const auto& arg : call.args) EXPECT_FALSE(arg.lazy);
}

TEST(ParserAPrimary, PrefixAndKeywordForms) {
    const ShapeCase cases[] = {
        {"!x", "!x"},
        {"!!x", "!!x"},
        {"do f(x)", "do f(x)"},
        {"type {a: Int}", "type($__AUTO__)"},
        {"enum {A, B}", "type($__AUTO__)"},
        {"fn (x) {x}, (x, y) {y}", "fn/2"},
        {"fn\n(x) {x}", "fn/1"},
        {"`a${b}`", "tpl(\"a\", b)"},
    };
    for (const auto& c : cases) EXPECT_EQ(shape_of(c.source), c.shape) << c.source;
}

TEST(ParserAPrimary, FlowFunctionValues) {
    auto value = parse_one("fn serial (x) {x}, parallel (y) {y},\n cond (z) {z}");
    ASSERT_TRUE(value) << value.error().message;
    const auto& defs = value->as<ast::Value::Fn>().defs;
    ASSERT_EQ(defs.size(), 3u);
    const ast::FlowType kinds[] = {ast::FlowType::Serial, ast::FlowType::Parallel, ast::FlowType::Cond};
    for (std::size_t i = 0; i < defs.size(); ++i) {
        ASSERT_TRUE(defs[i].body.is<ast::Flow>());
        EXPECT_EQ(defs[i].body.as<ast::Flow>().flow_type, kinds[i]);
    }
}

TEST(ParserAPrimary, Errors) {
    const ShapeCase cases[] = {
        {"{a: 1\nb: 2}", "Expected RightBrace"},
        {"{a\n: 1}", "Expected Colon"},
        {"{a:\n1}", "Expected value"},
        {"{1: 2}", "Expected value"},
        {"{a: 1, 2: 3}", "Map key must be a string or identifier"},
        {"[1 2]", "Expected RightBracket"},
        {"[1,", "Expected element in vector"},
        {"[", "Expected element in vector"},
        {"[...1]", "Expected identifier, got: Int(1)"},
        {"[...fn]", "Expected identifier, got: Keyword(Fn)"},
        {"lazy x", "Expected value"},
        {")", "Expected value"},
        {"=> x", "Expected value"},
        {"", "Expected value"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.source), c.shape) << c.source;
}

TEST(ParserAPrimary, ErrorLocations) {
    auto error = failure(parse_one("{1: 2}"));
    EXPECT_EQ(error.column, 3u);  // at the colon
    EXPECT_EQ(error.length, 1u);
    error = failure(parse_one("{a: 1\n  b: 2}"));
    EXPECT_EQ(error.line, 2u);
    EXPECT_EQ(error.column, 3u);
}

TEST(ParserAPrimary, EndOfInputAfterEof) {
    // A value wanted after the final Eof was consumed.
    auto program = parse_file("x {a: [1,");
    ASSERT_FALSE(program);
    // `x {a: [1,` has the Eof as current token: the vector reports it.
    EXPECT_EQ(program.error().message, "Expected element in vector");

    Parser parser(std::vector<Token>{});
    auto value = parser.parse_value();
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().message, "Unexpected end of file: Unexpected end of input");
    EXPECT_EQ(value.error().length, 0u);
}

TEST(ParserAPrimary, NestingIsBounded) {
    const std::size_t deep = Parser::max_nesting + 10;
    const struct {
        std::string open;
        std::string close;
    } forms[] = {{"[", "]"}, {"{a: ", "}"}, {"{", "}"}, {"!", ""}, {"do ", ""}, {"f(", ")"}, {"(", ")"}};
    auto nested = [](const auto& form, std::size_t depth) {
        std::string source;
        for (std::size_t i = 0; i < depth; ++i) source += form.open;
        source += "1";
        for (std::size_t i = 0; i < depth; ++i) source += form.close;
        return source;
    };
    for (const auto& form : forms) {
        EXPECT_EQ(error_of(nested(form, deep)), "Expression nested too deeply") << form.open;
        // Just inside the bound the value parses (and the stack holds).
        EXPECT_TRUE(parse_one(nested(form, Parser::max_nesting / 2))) << form.open;
    }
}

}  // namespace
}  // namespace kiv::lang::parser::test
