#include "parser_a_support.hpp"

namespace kiv::lang::parser::test {
namespace {

struct Case {
    const char* source;
    const char* expected;
};

// One definition read from `tokens`, as "name.path meta {..} = value", with
// " | next: Token" when a token other than Eof is left behind.
std::string define_tokens(std::vector<Token> tokens) {
    Parser parser(std::move(tokens));
    auto definition = parser.parse_variable_definition();
    if (!definition) return "error: " + definition.error().message;
    const auto& [var, value] = *definition;
    std::string out = var.sym.name;
    if (var.deep_set) out += path_shape(*var.deep_set);
    if (var.meta) out += " meta " + val_shape(var.meta->val);
    out += " = " + shape(value);
    if (const Token* next = parser.peek(); next != nullptr && !next->kind.is(TokenTag::Eof))
        out += " | next: " + engine::debug_text(next->kind);
    return out;
}

std::string define(std::string_view source) { return define_tokens(engine::tokenize_source(source).tokens); }

ParseResult<std::pair<ast::Var, ast::Value>> definition(std::string_view source) {
    Parser parser(engine::tokenize_source(source).tokens);
    return parser.parse_variable_definition();
}

TEST(ParserADefinition, Forms) {
    const Case cases[] = {
        {"port 8080", "port = 8080"},
        {"\n\nport 8080", "port = 8080"},
        {"load ::app::store/load", "load = ::app::store/load"},
        {"x\n\n5", "x = 5"},
        {"x\n.a 5", "x.a = 5"},
        {"x\n[0] 5", "x = [0] | next: Int(5)"},
        {"xs[0] 5", "xs[0] = 5"},
        {"xs [0]", "xs = [0]"},
        {"xs[] 1", "xs[] = 1"},
        {"xs[]\n1", "xs[] = 1"},
        {"xs[-1] 1", "xs[18446744073709551615] = 1"},
        {"m.a[0].b 1", "m.a[0].b = 1"},
        {"m.a [0] 1", "m.a = [0] | next: Int(1)"},
        {"m.a\n[0] 1", "m.a = [0] | next: Int(1)"},
        {"m[\"k\"] 1", "m = [\"k\"] | next: Int(1)"},
        {"m[k] 1", "m = Vec(k) | next: Int(1)"},
        {"m.type 1", "m.type = 1"},
        {"m.fn 1", "m.fn = 1"},
        {"x meta {doc: 1} 5", "x meta {doc: 1} = 5"},
        {"x\nmeta\n{doc: 1}\n5", "x = meta | next: LeftBrace"},
        {"x meta {doc: 1}\n.a meta [2] 5", "x.a meta [2] = 5"},
        {"x meta y", "x = meta | next: Identifier(\"y\")"},
        {"x meta 1.5", "x = meta | next: Dec(1.5)"},
        {"x meta {a: 1} meta {b: 2} 5", "x meta {b: 2} = 5"},
        {"x meta null 5", "x meta null = 5"},
        {"x: Int 5", "x = 5"},
        {"x\n: Int 5", "x = 5"},
        {"x: Vec<Int>\n\n[1]", "x = [1]"},
        {"x: Int\ntype {a: Int}", "x = type($__AUTO__)"},
        {"T type {a: Int}", "T = type(T)"},
        {"E enum {A, B}", "E = type(E)"},
        {"f fn (a) { a }, (a, b) { b }", "f = fn/2"},
        {"f meta {doc: 1}\nfn\n(a) { a }", "f meta {doc: 1} = fn/1"},
        {"f.a fn (a) { a }", "f.a = fn/1"},
        {"f serial { a b }", "f = Serial{a, b}"},
        {"f serial\n\nfn (a) { a }", "f = fn/1"},
        {"m meta {a: 1}", "error: Expected value"},
    };
    for (const auto& c : cases) EXPECT_EQ(define(c.source), c.expected) << c.source;
}

TEST(ParserADefinition, LongPathsAreBounded) {
    const auto steps = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += ".a";
        return text;
    };
    const std::size_t deep = Parser::max_nesting + 10;
    EXPECT_EQ(define("x" + steps(deep) + " 1"), "error: Expression nested too deeply");
    EXPECT_EQ(define("v x" + steps(deep)), "error: Expression nested too deeply");
    EXPECT_EQ(define("x" + steps(3) + " 1"), "x.a.a.a = 1");
    EXPECT_FALSE(define("v x" + steps(Parser::max_nesting / 2)).starts_with("error"));
}

TEST(ParserADefinition, DeepSetIsLeftNested) {
    auto def = definition("m.a[0].b 1");
    ASSERT_TRUE(def);
    const auto& outer = std::get<ast::DeepPath::Chain>(def->first.deep_set->step);
    EXPECT_EQ(*outer.second, ast::DeepPath{ast::DeepPath::Key{"b"}});
    const auto& inner = std::get<ast::DeepPath::Chain>(outer.first->step);
    EXPECT_EQ(*inner.first, ast::DeepPath{ast::DeepPath::Key{"a"}});
    EXPECT_EQ(*inner.second, ast::DeepPath{ast::DeepPath::Index{0}});
    EXPECT_FALSE(def->first.deep_path);
}

TEST(ParserADefinition, NameLocation) {
    auto program = parse_file("\n  naïve 1");
    ASSERT_TRUE(program);
    const auto defs = definitions(*program);
    const ast::Var& var = defs.front().first;
    ASSERT_TRUE(var.src);
    EXPECT_EQ(var.src->file, "main.kiv");
    EXPECT_EQ(var.src->line, 2u);
    EXPECT_EQ(var.src->column, 3u);
    EXPECT_EQ(var.src->position, 3u);
    EXPECT_EQ(var.src->length, 5u);  // characters

    auto def = definition("x 1");
    ASSERT_TRUE(def);
    EXPECT_FALSE(def->first.src->file);
}

TEST(ParserADefinition, AnnotationIsDropped) {
    auto annotated = definition("x: Map<Str, Int>? 5");
    auto plain = definition("x 5");
    ASSERT_TRUE(annotated && plain);
    EXPECT_EQ(*annotated, *plain);
}

TEST(ParserADefinition, TypeMetadata) {
    auto def = definition("T type meta {doc: 1}");
    ASSERT_TRUE(def) << def.error().message;
    const auto& type = def->second.as<ast::TypeDef>();
    EXPECT_EQ(type.name.name, "T");
    ASSERT_TRUE(type.meta);
    EXPECT_EQ(val_shape(type.meta->val), "{doc: 1}");
    EXPECT_FALSE(def->first.meta);

    // A block that is no literal is dropped silently.
    def = definition("T type meta [f(x)]");
    ASSERT_TRUE(def);
    EXPECT_FALSE(def->second.as<ast::TypeDef>().meta);

    // The definition's own metadata stays on the Var.
    def = definition("T meta {a: 1} type {x: Int}\nmeta {b: 2}");
    ASSERT_TRUE(def);
    EXPECT_EQ(val_shape(def->first.meta->val), "{a: 1}");
    EXPECT_EQ(val_shape(def->second.as<ast::TypeDef>().meta->val), "{b: 2}");
}

TEST(ParserADefinition, TypeImplementation) {
    auto def = definition("A -> B fn (a) { a }");
    ASSERT_TRUE(def) << def.error().message;
    EXPECT_EQ(def->first.sym.name, "A");
    const auto& impl = *def->second.as<ast::Box<ast::TypeImplementation>>();
    EXPECT_EQ(impl.source_type, "A");
    EXPECT_EQ(impl.target_type, "B");
    const auto& fn = impl.implementation.as<ast::Value::Fn>().defs.front();
    EXPECT_EQ(fn.args.args.front().type_annotation, "A");
    EXPECT_EQ(fn.return_type, "B");

    def = definition("A -> B fn (a: C): D { a }");
    ASSERT_TRUE(def);
    const auto& typed = def->second.as<ast::Box<ast::TypeImplementation>>()->implementation.as<ast::Value::Fn>();
    EXPECT_EQ(typed.defs.front().args.args.front().type_annotation, "C");
    EXPECT_EQ(typed.defs.front().return_type, "D");

    def = definition("A -> ::app::errors/ErrorInfo fn (a) { a }");
    ASSERT_TRUE(def);
    EXPECT_EQ(def->second.as<ast::Box<ast::TypeImplementation>>()->target_type, "::app::errors/ErrorInfo");
}

TEST(ParserADefinition, FlowFunctions) {
    const struct {
        const char* source;
        ast::FlowType flow;
        std::size_t count;
    } cases[] = {
        {"f serial fn (a) { a }, (a, b) { a }", ast::FlowType::Serial, 2},
        {"f parallel fn (a) { a }", ast::FlowType::Parallel, 1},
        {"f cond fn (a) { a => 1 }", ast::FlowType::Cond, 1},
        {"f cond-all fn (a) { a => 1 }", ast::FlowType::CondAll, 1},
        {"f match fn (a) { Int => 1 }", ast::FlowType::Match, 1},
        {"f match-all fn (a) { Int => 1 }", ast::FlowType::MatchAll, 1},
    };
    for (const auto& c : cases) {
        auto def = definition(c.source);
        ASSERT_TRUE(def) << c.source << ": " << def.error().message;
        const auto& defs = def->second.as<ast::Value::Fn>().defs;
        ASSERT_EQ(defs.size(), c.count) << c.source;
        for (const auto& fn : defs) EXPECT_EQ(fn.body.as<ast::Flow>().flow_type, c.flow) << c.source;
    }
    // No newline may stand before the comma of the list.
    EXPECT_EQ(define("f serial fn (a) { a }\n, (b) { b }"), "f = fn/1 | next: Newline");
}

TEST(ParserADefinition, Errors) {
    const Case cases[] = {
        {"", "Expected identifier, got Eof"},
        {"5 x", "Expected identifier, got Int(5)"},
        {"fn x", "Expected identifier, got Keyword(Fn)"},
        {"x meta [1, f(y)] 5", "Metadata must be a literal value"},
        {"x meta {a: 1} .b meta [y] 5", "Metadata must be a literal value"},
        {"x.\"k\" 1", "Expected identifier after dot, got String(\"k\")"},
        {"x.5 1", "Expected identifier after dot, got Int(5)"},
        {"x: 5", "Expected value"},
        {"x", "Expected value"},
        {"A -> B\nfn (a) { a }", "Expected 'fn' after 'TypeName -> TargetType'"},
        {"A -> 5 fn (a) { a }", "Expected identifier, got: Int(5)"},
        {"A -> ::5 fn (a) { a }", "Expected identifier, got: Int(5)"},
        // The keyword after `/` is read as the target's last name.
        {"A -> ::a/ fn (a) { a }", "Expected 'fn' after 'TypeName -> TargetType'"},
    };
    for (const auto& c : cases) {
        auto def = definition(c.source);
        ASSERT_FALSE(def) << c.source;
        EXPECT_EQ(def.error().message, c.expected) << c.source;
    }
}

TEST(ParserADefinition, EndOfTokens) {
    // With the Eof still there a missing value is an error; once the tokens
    // are used up the value is null.
    EXPECT_EQ(define_tokens(tokens_without_eof("x")), "x = null");
    EXPECT_EQ(define_tokens(tokens_without_eof("")), "error: Unexpected end of file: Expected identifier, got EOF");
    EXPECT_EQ(define_tokens(tokens_without_eof("x.")), "error: Unexpected end of file: Expected identifier after dot");
    EXPECT_EQ(define_tokens(tokens_without_eof("x meta {a: 1}")), "x meta {a: 1} = null");
}

TEST(ParserADefinition, ResultPaths) {
    const Case cases[] = {
        {"f(x).a[0][\"k\"][i][]", "f(x).a[0].k[@i][]"},
        {"f(x) [0]", "f(x)[0]"},
        {"f(x).type", "f(x).type"},
        {"f(x)\n.a", "f(x)"},
        {"f(x)[1.5]", "error: Expected integer, identifier, or string in brackets, got Dec(1.5)"},
        {"f(x)[", "error: Unexpected end of file: Expected integer, identifier, or string in brackets, got Eof"},
        {"f(x)[0 1]", "error: Expected RightBracket"},
        {"f(x).(", "error: Expected identifier after dot, got LeftParen"},
    };
    for (const auto& c : cases) EXPECT_EQ(shape_of(c.source), c.expected) << c.source;

    Parser exhausted(tokens_without_eof("f(x)["));
    EXPECT_EQ(failure(exhausted.parse_expression()).message,
              "Unexpected end of file: Expected index or key in brackets");
}

}  // namespace
}  // namespace kiv::lang::parser::test
