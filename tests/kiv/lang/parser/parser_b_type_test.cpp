// Type expressions and the bodies of `type` and `enum` definitions.

#include "parser_b_support.hpp"

namespace kiv_parser_b_test {
namespace {

using ast::BuiltinType;
using ast::TypeExpr;
using ast::TypeLiteral;

TypeExpr builtin(BuiltinType type) { return TypeExpr{TypeExpr::Builtin{type}}; }
TypeExpr named(std::string name) { return TypeExpr{TypeExpr::Named{std::move(name)}}; }
TypeExpr generic(std::string name, std::vector<TypeExpr> args) {
    return TypeExpr{TypeExpr::Generic{std::move(name), std::move(args)}};
}
TypeExpr union_of(std::vector<TypeExpr> members) { return TypeExpr{TypeExpr::Union{std::move(members)}}; }
TypeExpr optional(TypeExpr inner) { return TypeExpr{TypeExpr::Optional{ast::Box<TypeExpr>(std::move(inner))}}; }
TypeExpr literal(TypeLiteral literal) { return TypeExpr{TypeExpr::Literal{std::move(literal)}}; }
TypeExpr text_literal(std::string text) { return literal({TypeLiteral::Str{std::move(text)}}); }
TypeExpr int_literal(std::int64_t value) { return literal({TypeLiteral::Int{value}}); }

TEST(ParserBType, TypeExpressions) {
    struct Case {
        std::string_view source;
        TypeExpr type;
        engine::TokenTag next;
    };
    using engine::TokenTag;
    const BuiltinType Int = BuiltinType::Int;
    const Case cases[] = {
        {"Int | Str?", union_of({builtin(Int), optional(builtin(BuiltinType::Str))}), TokenTag::Eof},
        {"Vec<Int>?", optional(generic("Vec", {builtin(Int)})), TokenTag::Eof},
        {"\"a\" | \"b\" | \"c\"", union_of({text_literal("a"), text_literal("b"), text_literal("c")}), TokenTag::Eof},
        {"1 | -2", union_of({int_literal(1), int_literal(-2)}), TokenTag::Eof},
        {"1.5", literal({TypeLiteral::Dec{"1.5"}}), TokenTag::Eof},
        {"true | false", union_of({literal({TypeLiteral::Bool{true}}), literal({TypeLiteral::Bool{false}})}),
         TokenTag::Eof},
        {"Null", builtin(BuiltinType::Null), TokenTag::Eof},
        {"null", literal({TypeLiteral::Null{}}), TokenTag::Eof},
        {"Bool", builtin(BuiltinType::Bool), TokenTag::Eof},
        {"bool", named("bool"), TokenTag::Eof},
        {"Any", TypeExpr{TypeExpr::Any{}}, TokenTag::Eof},
        {"Dec | Map", union_of({builtin(BuiltinType::Dec), builtin(BuiltinType::Map)}), TokenTag::Eof},
        {"Result<Int>", generic("Result", {builtin(Int)}), TokenTag::Eof},
        {"::kiv::type/Result<Str>", generic("::kiv::type/Result", {builtin(BuiltinType::Str)}), TokenTag::Eof},
        {"Map<Vec<Int | Null>, Str>",
         generic("Map", {generic("Vec", {union_of({builtin(Int), builtin(BuiltinType::Null)})}),
                         builtin(BuiltinType::Str)}),
         TokenTag::Eof},
        {"Vec<>", generic("Vec", {}), TokenTag::Eof},
        {"Vec<Int,>", generic("Vec", {builtin(Int)}), TokenTag::Eof},
        {"::a/b/c", named("::a/b/c"), TokenTag::Eof},
        {"::fn::match-all", named("::fn::match-all"), TokenTag::Eof},
        // One `?` is taken; a union does not continue on the next line.
        {"Int? ?", optional(builtin(Int)), TokenTag::QuestionMark},
        {"Int\n| Str", builtin(Int), TokenTag::Newline},
    };
    for (const auto& c : cases) {
        Parser parser(tokens_of(c.source));
        auto type = parser.parse_type();
        ASSERT_TRUE(type) << c.source << ": " << type.error().message;
        EXPECT_EQ(*type, c.type) << c.source << " gave " << ast::debug_text(*type);
        ASSERT_NE(parser.peek(), nullptr);
        EXPECT_EQ(parser.peek()->kind.tag(), c.next) << c.source;
    }
}

TEST(ParserBType, TypeExpressionErrors) {
    struct Case {
        std::string_view source;
        std::string_view message;
        std::uint64_t column;
    };
    const Case cases[] = {
        // The closing check stands at the token after `>`.
        {"Int<Str> x", "Builtin type Int cannot be generic", 10},
        {"Null<Str>", "Builtin type Null cannot be generic", 10},
        {"Any<Int>", "Only named types and certain builtin types (Vec, Map) can be generic", 9},
        {"\"x\"<Int>", "Only named types and certain builtin types (Vec, Map) can be generic", 9},
        {"Vec<Int Str>", "Expected ',' or '>' in generic type", 9},
        {"Vec<", "Expected type name or literal, got Eof", 5},
        {"(Int)", "Expected type name or literal, got LeftParen", 1},
        {"Int | )", "Expected type name or literal, got RightParen", 7},
        {"Vec<\nInt>", "Expected type name or literal, got Newline", 5},
        {"Vec<::a::>", "Expected identifier, got: AngleBracketClose", 10},
    };
    for (const auto& c : cases) {
        Parser parser(tokens_of(c.source));
        auto type = parser.parse_type();
        ASSERT_FALSE(type) << c.source;
        EXPECT_EQ(type.error().message, c.message) << c.source;
        EXPECT_EQ(type.error().column, c.column) << c.source;
    }
}

// With no token left these errors are built in place: line 1, column 1,
// length 1 and no end-of-file prefix.
TEST(ParserBType, EndOfTokensInTypes) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "Expected type name"},
        {"Int |", "Expected type name"},
        {"Vec<", "Unexpected end of input in generic type"},
        {"Vec<Int", "Unexpected end of input in generic type"},
    };
    for (const auto& [source, message] : cases) {
        Parser parser(tokens_of(source, Ending::Exhausted));
        auto type = parser.parse_type();
        ASSERT_FALSE(type) << source;
        EXPECT_EQ(type.error().message, message) << source;
        EXPECT_EQ(std::tie(type.error().line, type.error().column, type.error().position, type.error().length),
                  std::make_tuple(1u, 1u, 0u, 1u))
            << source;
    }
}

TEST(ParserBType, InPlaceErrorsCarryFileAndSource) {
    const std::string source = "fn (x: (Int)) x";
    auto program = ::kiv::lang::parser::parse_source(source, "types.kiv");
    ASSERT_FALSE(program);
    EXPECT_EQ(program.error().message, "Expected type name or literal, got LeftParen");
    EXPECT_EQ(program.error().file, std::optional<std::string>("types.kiv"));
    EXPECT_EQ(program.error().source, std::optional<std::string>(source));
    EXPECT_EQ(program.error().column, 8u);
}

TEST(ParserBType, DeeplyNestedGenericsFailCleanly) {
    std::string source;
    for (int i = 0; i < 5000; ++i) source += "Vec<";
    Parser parser(tokens_of(source));
    auto type = parser.parse_type();
    ASSERT_FALSE(type);
    EXPECT_EQ(type.error().message, "Expression nested too deeply");
}

// A compact text of a definition: name, `= alias`, `{fields}`, `| variants`
// and the constructors' shape.
std::string definition_text(const ast::TypeDef& def) {
    std::string text = def.name.name;
    if (def.type_alias) text += " = " + def.type_alias->fmt();
    if (def.fields) {
        text += " {";
        for (std::size_t i = 0; i < def.fields->size(); ++i) {
            const auto& field = (*def.fields)[i];
            text += (i > 0 ? ", " : "") + field.name.name + ": " + field.type_annotation;
        }
        text += "}";
    }
    if (def.variants) {
        for (const auto& variant : *def.variants) {
            text += " | " + variant.name.name + (variant.type_ref ? "(" + *variant.type_ref + ")" : "");
        }
    }
    if (def.constructor_functions) text += " " + shape(ast::Value{ast::Value::Fn{*def.constructor_functions}});
    if (def.implementations || def.meta) text += " +extra";
    return text;
}

struct DefinitionCase {
    std::string_view source;
    std::string_view text;
    engine::TokenTag next = engine::TokenTag::Eof;
};

TEST(ParserBType, TypeDefinitions) {
    using engine::TokenTag;
    const DefinitionCase cases[] = {
        {"Str", "T = Str"},
        {"::a/B", "T = ::a/B"},
        {"\"a\" | \"b\"", "T = \"a\" | \"b\""},
        {"1", "T = 1"},
        {"Vec<Int>?", "T = Vec<Int>?"},
        // An alias must start on the line of `type`; `meta` belongs to the definition.
        {"\nStr", "T", TokenTag::Identifier},
        {"meta {a: 1}", "T", TokenTag::Identifier},
        {"", "T"},
        {"\n\n", "T"},
        {"{ x: Int, y: Int }", "T {x: Int, y: Int}"},
        {"{ a: Vec< Int >? }", "T {a: Vec<Int>?}"},
        {"{ a: \"x\" | \"y\" }", "T {a: \"x\" | \"y\"}"},
        {"{}", "T"},
        {"{\n}", "T"},
        {"{ type: Str, fn: Int }", "T {type: Str, fn: Int}"},
        {"{\n a: Int,\n b: Int,\n}", "T {a: Int, b: Int}"},
        {"{ a: Int\n , b: Int\n }", "T {a: Int, b: Int}"},
        {"\n{ a: Int }", "T {a: Int}"},
        {"{ x: Int, y: Int } fn (x: Int) { P(x) }, (x: Int, y: Int) { P(x, y) }",
         "T {x: Int, y: Int} fn{(x: Int) Serial[P(x)]; (x: Int, y: Int) Serial[P(x, y)]}"},
        {"{ x: Int }\n\nfn\n(x: Int) x", "T {x: Int} fn{(x: Int) x}"},
        {"{ x: Int }\n\nother", "T {x: Int}", TokenTag::Identifier},
        {"fn (v: Bool) { v }", "T fn{(v: Bool) Serial[v]}"},
        {"\nfn (v) v", "T fn{(v) v}"},
        {"fn serial (x) { x }, parallel (y) { y }", "T fn{(x) Serial[$var_0, x]; (y) Parallel[$var_1, y]}"},
        {"fn serial (x) x,\n\ncond (y) y", "T fn{(x) Serial[x]; (y) Cond[y]}"},
        // A newline before the comma ends a list of flow functions.
        {"fn serial (x) { }\n, parallel (y) { }", "T fn{(x) Serial[]}", TokenTag::Newline},
        {"fn serial (x) { } fn (y) y", "T fn{(x) Serial[]}", TokenTag::Keyword},
        {"| Circle(CircleData) | Square", "T | Circle(CircleData) | Square"},
        {"\n| Circle(CircleData)\n| Square\n", "T | Circle(CircleData) | Square"},
        {"|\nA", "T | A"},
    };
    for (const auto& c : cases) {
        Parser parser(tokens_of(c.source));
        auto def = parser.parse_type_definition("T");
        ASSERT_TRUE(def) << c.source << ": " << def.error().message;
        EXPECT_EQ(definition_text(*def), c.text) << c.source;
        ASSERT_NE(parser.peek(), nullptr);
        EXPECT_EQ(parser.peek()->kind.tag(), c.next) << c.source;
    }
}

struct DefinitionErrorCase {
    std::string_view source;
    std::string_view message;
    Ending ending = Ending::Eof;
};

TEST(ParserBType, TypeDefinitionErrors) {
    const DefinitionErrorCase cases[] = {
        {"{ a: Int b: Int }", "Expected ',' or '}' in type definition"},
        {"{ a: Int\n b: Int }", "Expected ',' or '}' in type definition"},
        {"{ a: Int", "Expected ',' or '}' in type definition"},
        {"{ a Int }", "Expected ':' after field name in type definition"},
        {"{ a\n: Int }", "Expected ':' after field name in type definition"},
        {"{ 1: Int }", "Expected identifier, got: Int(1)"},
        {"{ a: Int", "Unexpected end of file: Expected '}' to close type definition", Ending::Exhausted},
        {"{ a: Int,", "Unexpected end of file: Expected '}' to close type definition", Ending::Exhausted},
        {"{ a: Int\n", "Unexpected end of file: Expected '}' to close type definition", Ending::Exhausted},
        {"{ a", "Unexpected end of file: Expected ':' after field name in type definition", Ending::Exhausted},
        {"| A(B", "Expected ')' after variant type reference"},
        {"| A(B", "Unexpected end of file: Expected ')' after variant type reference", Ending::Exhausted},
        {"| A(1)", "Expected identifier, got: Int(1)"},
        {"| fn", "Expected identifier, got: Keyword(Fn)"},
        {"|", "Unexpected end of file: Expected identifier, got EOF", Ending::Exhausted},
        {"fn x", "Expected LeftParen"},
        {"{ a: Int } fn x", "Expected LeftParen"},
    };
    for (const auto& c : cases) {
        Parser parser(tokens_of(c.source, c.ending));
        auto def = parser.parse_type_definition("T");
        ASSERT_FALSE(def) << c.source;
        EXPECT_EQ(def.error().message, c.message) << c.source;
    }
}

TEST(ParserBType, EnumDefinitions) {
    const DefinitionCase cases[] = {
        {"{ Red, Green, Blue }", "E | Red | Green | Blue"},
        {"{\n Red,\n Green,\n Blue,\n}", "E | Red | Green | Blue"},
        {"\n{ A(Str), B }", "E | A(Str) | B"},
        {"{ A\n, B }", "E | A | B"},
        {"{ A }\nx", "E | A", engine::TokenTag::Newline},
    };
    for (const auto& c : cases) {
        Parser parser(tokens_of(c.source));
        auto def = parser.parse_enum_definition("E");
        ASSERT_TRUE(def) << c.source << ": " << def.error().message;
        EXPECT_EQ(definition_text(*def), c.text) << c.source;
        ASSERT_NE(parser.peek(), nullptr);
        EXPECT_EQ(parser.peek()->kind.tag(), c.next) << c.source;
    }

    const DefinitionErrorCase errors[] = {
        {"{}", "Expected at least one variant in enum"},
        {"{\n}", "Expected at least one variant in enum"},
        {"{}", "Unexpected end of file: Expected at least one variant in enum", Ending::Exhausted},
        {"{ Red Green }", "Expected ',' or '}' after variant"},
        {"{ Red\n Green }", "Expected ',' or '}' after variant"},
        {"Red", "Expected '{' after 'enum'"},
        {"", "Unexpected end of file: Expected '{' after 'enum'", Ending::Exhausted},
        {"{ A(Str }", "Expected ')' after variant type reference"},
        {"{ , }", "Expected identifier, got: Comma"},
        {"{ type }", "Expected identifier, got: Keyword(Type)"},
        {"{", "Unexpected end of file: Expected identifier, got EOF", Ending::Exhausted},
        {"{ A", "Unexpected end of file: Expected ',' or '}' after variant", Ending::Exhausted},
        {"{ A\n", "Unexpected end of file: Expected ',' or '}' after variant", Ending::Exhausted},
    };
    for (const auto& c : errors) {
        Parser parser(tokens_of(c.source, c.ending));
        auto def = parser.parse_enum_definition("E");
        ASSERT_FALSE(def) << c.source;
        EXPECT_EQ(def.error().message, c.message) << c.source;
    }
}

}  // namespace
}  // namespace kiv_parser_b_test
