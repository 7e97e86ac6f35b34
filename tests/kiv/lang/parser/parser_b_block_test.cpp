// Function body blocks and flow blocks.

#include "parser_b_support.hpp"

namespace kiv_parser_b_test {
namespace {

ParseResult<ast::Value> parse_body(std::string_view source, Ending ending = Ending::Eof) {
    Parser parser(tokens_of(source, ending));
    return parser.parse_function_body();
}

// "x=Kind" for an assignment of x, the node kind for an expression statement.
std::string statement_kinds(std::string_view source) {
    auto body = parse_body(source);
    if (!body) return "error: " + body.error().message;
    std::string text;
    for (const auto& statement : body->as<ast::Flow>().expressions) {
        if (!text.empty()) text += ", ";
        if (const auto* assignment = statement.if_is<ast::Value::MultipleValues>()) {
            text += shape(assignment->values.at(0)) + "=" + std::string(ast::kind_name(assignment->values.at(1).kind()));
        } else {
            text += ast::kind_name(statement.kind());
        }
    }
    return text;
}

TEST(ParserBBody, AssignmentOrExpression) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"{ x 1 }", "x=Val"},
        {"{ x \"s\" }", "x=Val"},
        {"{ x true }", "x=Val"},
        {"{ x null }", "x=Val"},
        {"{ x {a: 1} }", "x=Val"},
        {"{ x\n\n 1 }", "x=Val"},
        {"{ x ::app::m/f }", "x=Ref"},
        {"{ x: Int 1 }", "x=Val"},
        {"{ x cond { a => b } }", "x=Flow"},
        {"{ x serial (a) { a } }", "x=Lambda"},
        {"{ x match y { } }", "x=Match"},
        {"{ x -> Y fn (a) a }", "x=TypeImplementation"},
        {"{ x meta {a: 1} 5 }", "x=Val"},
        {"{ x 1.5 }", "Ref, Val"},
        {"{ x `t` }", "Ref, TemplateLiteral"},
        {"{ x fn (a) { a } }", "Ref, Fn"},
        {"{ x type {a: Int} }", "Ref, TypeDef"},
        {"{ x do y }", "Ref, Do"},
        {"{ a b }", "Ref, Ref"},
        {"{ a b\n c }", "Ref, Ref, Ref"},
        {"{ a b.c }", "a=Ref"},
        {"{ a f(1) }", "a=FnCall"},
        {"{ a f (1) }", "a=FnCall"},
        {"{ a b[0] }", "a=Ref"},
        {"{ a b [0] }", "Ref, b=Val"},
        {"{ a T {x: 1} }", "a=Ref, Val"},
        {"{ a b }\n", "Ref, Ref"},
        {"{ xs[] v }", "xs=Ref"},
        {"{ xs [1, 2] }", "xs=Val"},
        {"{ xs[0] 1 }", "Ref, Val"},
        {"{ m.a.b 1 }", "m=Val"},
        {"{ m.a[0] 1 }", "m=Val"},
        {"{ m.a[0].b 1 }", "m=Val"},
        {"{ m.a[] 1 }", "m=Val"},
        {"{ m.a.b(1) }", "FnCall"},
        {"{ m.a[0](1) }", "FnCall"},
        {"{ m.a\n }", "Ref"},
        {"{ m.a }", "Ref"},
        {"{ m.a[i] 1 }", "Ref, Val"},
        {"{ m.type 1 }", "Ref, Val"},
        {"{ f(x) 1 2 }", "FnCall, Val, Val"},
    };
    for (const auto& [source, kinds] : cases) EXPECT_EQ(statement_kinds(source), kinds) << source;
}

TEST(ParserBBody, AssignmentNode) {
    auto body = parse_body("{ cfg.retries add(a, b) }");
    ASSERT_TRUE(body) << body.error().message;
    const auto& statements = body->as<ast::Flow>().expressions;
    ASSERT_EQ(statements.size(), 1u);
    const auto& values = statements[0].as<ast::Value::MultipleValues>().values;
    ASSERT_EQ(values.size(), 2u);
    const auto& target = std::get<ast::VarRef>(values[0].as<ast::Ref>().ref);
    EXPECT_EQ(target.var.sym.name, "cfg");
    EXPECT_EQ(target.var.deep_set, (ast::DeepPath{ast::DeepPath::Key{"retries"}}));
    EXPECT_FALSE(target.data);
    EXPECT_FALSE(target.src);
    EXPECT_EQ(shape(values[1]), "add(a, b)");
}

TEST(ParserBBody, Shapes) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"{}", "Serial[]"},
        {"{\n}", "Serial[]"},
        {"{ a }", "Serial[a]"},
        {"{ total add(a, b)\n total }", "Serial[{total = add(a, b)}, total]"},
        // A pipe line after a modifier continues the previous statement or assigned value.
        {"{ a |> b | one\n|> c }", "Serial[Pipe[a, b, c]|One]"},
        {"{ x f(a) |> b | one\n\n |> c\n |> d }", "Serial[{x = Pipe[f(a), b, c, d]|One}]"},
        {"{ x a |> b | one\n |> c }", "Serial[x, Pipe[a, b, c]|One]"},
        {"{ f(1) |> g }", "Serial[Pipe[f(1), g]]"},
        {"{ x 1\n y 2 }", "Serial[{x = 1}, {y = 2}]"},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(shape_or_error(parse_body(source)), expected) << source;
}

TEST(ParserBBody, Errors) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"{ |> a }", "Pipe operator at start of block with no previous expression"},
        {"{\n\n|> a }", "Pipe operator at start of block with no previous expression"},
        {"{ a", "Expected value"},
        {"a }", "Expected LeftBrace"},
        {"{ x: (Int) 1 }", "Expected type name or literal, got LeftParen"},
        {"{ a, b }", "Expected value"},
    };
    for (const auto& [source, message] : cases) {
        EXPECT_EQ(shape_or_error(parse_body(source)), "error: " + std::string(message)) << source;
    }
    EXPECT_EQ(shape_or_error(parse_body("{ a", Ending::Exhausted)), "error: Unexpected end of file: Unexpected end of input");
}

// Bodies also nest through definitions, without passing through a value.
TEST(ParserBBody, DeepNestingFailsCleanly) {
    std::string source = "{ ";
    for (int i = 0; i < 2000; ++i) source += "a -> B fn () { ";
    EXPECT_EQ(shape_or_error(parse_body(source)), "error: Expression nested too deeply");
}

// --- flow blocks --------------------------------------------------------------------------

std::string flow_block_shape(std::string_view source, ast::FlowType kind, Ending ending = Ending::Eof) {
    Parser parser(tokens_of(source, ending));
    return shape_or_error(parser.parse_flow_block(kind));
}

TEST(ParserBFlowBlock, EmptyBlocksForEveryKind) {
    for (int k = 0; k <= static_cast<int>(ast::FlowType::MatchAllShort); ++k) {
        const auto kind = static_cast<ast::FlowType>(k);
        const std::string name(ast::flow_type_name(kind));
        EXPECT_EQ(flow_block_shape("{}", kind), name + "[]");
        EXPECT_EQ(flow_block_shape("{\n\n}", kind), name + "[]");
    }
}

TEST(ParserBFlowBlock, Elements) {
    using ast::FlowType;
    struct Case {
        FlowType kind;
        std::string_view source;
        std::string_view shape;
    };
    const Case cases[] = {
        {FlowType::Match, "{ Str(s) => s, => \"other\" }", "Match[arm(Str(s) => s), arm(=> \"other\")]"},
        {FlowType::MatchAll, "{\n T.V(x) => x\n ::a/B => 1\n}", "MatchAll[arm(T.V(x) => x), arm(::a/B => 1)]"},
        {FlowType::Cond, "{ gt(x, 0) => \"pos\" lt(x, 0) => \"neg\" => \"zero\" }",
         "Cond[cond(gt(x, 0) => \"pos\"), cond(lt(x, 0) => \"neg\"), cond(true => \"zero\")]"},
        {FlowType::Cond, "{ ready }", "Cond[ready]"},
        {FlowType::Cond, "{ => 1 }", "Cond[cond(true => 1)]"},
        {FlowType::CondAll, "{ a => done serial { x } }", "CondAll[cond(done: a => Serial[x])]"},
        {FlowType::Serial, "{ user get-user(id) profile load(user) }", "Serial[user, get-user(id), profile, load(user)]"},
        {FlowType::Parallel, "{ get-user(id), log(x) }", "Parallel[$var_0, get-user(id), $var_1, log(x)]"},
        {FlowType::Serial, "{ a b.c }", "Serial[a, b.c]"},
        {FlowType::Serial, "{ items[0] }", "Serial[items, [0]]"},
        {FlowType::Serial, "{ x\n}", "Serial[$var_0, x]"},
        {FlowType::Serial, "{ x, y }", "Serial[$var_0, x, $var_1, y]"},
        {FlowType::Serial, "{ x y }", "Serial[x, y]"},
        {FlowType::Serial, "{ x.y }", "Serial[$var_0, x.y]"},
        {FlowType::Serial, "{ x 1 }", "Serial[x, 1]"},
        {FlowType::Serial, "{ 1 }", "Serial[$var_0, 1]"},
        {FlowType::Pipe, "{ a b }", "Pipe[a, b]"},
        // Steps nested in a value take their numbers before the step holding them.
        {FlowType::Serial, "{ serial (x) { f(x) } }", "Serial[$var_1, lambda<Serial>(x) Serial[$var_0, f(x)]]"},
    };
    for (const auto& c : cases) EXPECT_EQ(flow_block_shape(c.source, c.kind), c.shape) << c.source;
}

TEST(ParserBFlowBlock, MatchArmSource) {
    Parser parser(tokens_of("{ Str(s) => s,\n  => 0 }"));
    auto block = parser.parse_flow_block(ast::FlowType::Match);
    ASSERT_TRUE(block) << block.error().message;
    const auto& arms = block->as<ast::Flow>().expressions;
    ASSERT_EQ(arms.size(), 2u);
    EXPECT_EQ(arms[0].as<ast::Box<ast::MatchArm>>()->src, (ast::Source{std::nullopt, 1, 3, 2, 0}));
    EXPECT_EQ(arms[1].as<ast::Box<ast::MatchArm>>()->src, (ast::Source{std::nullopt, 2, 3, 17, 0}));
}

TEST(ParserBFlowBlock, Errors) {
    using ast::FlowType;
    struct Case {
        FlowType kind;
        std::string_view source;
        std::string_view message;
        std::uint64_t line;
        std::uint64_t column;
        Ending ending = Ending::Eof;
    };
    const Case cases[] = {
        {FlowType::Serial, "x", "Expected LeftBrace", 1, 1},
        {FlowType::Match, "{ 1 => a }", "Expected type or variant name in match arm", 1, 3},
        {FlowType::Match, "{", "Expected type or variant name in match arm", 1, 2},
        {FlowType::Match, "{ T(v => a }", "Expected RightParen", 1, 7},
        {FlowType::Match, "{ T a }", "Expected Arrow", 1, 5},
        {FlowType::Match, "{", "Unexpected end of file in match arm", 0, 0, Ending::Exhausted},
        // Running out inside an arm is placed at the arm's first token.
        {FlowType::Match, "{\n  T.", "Unexpected end of file after '.' in match arm", 2, 3, Ending::Exhausted},
        {FlowType::Match, "{\n  T(", "Unexpected end of file in match arm binding", 2, 3, Ending::Exhausted},
        {FlowType::Match, "{ T.1 => a }", "Expected variant name after '.' in match arm", 1, 5},
        {FlowType::Match, "{ T(1) => a }", "Expected binding name in match arm", 1, 5},
        {FlowType::Cond, "{ a => }", "Expected value", 1, 8},
        {FlowType::Serial, "{ a", "Expected value", 1, 4},
        {FlowType::Serial, "{ ) }", "Expected value", 1, 3},
    };
    for (const auto& c : cases) {
        Parser parser(tokens_of(c.source, c.ending));
        auto block = parser.parse_flow_block(c.kind);
        ASSERT_FALSE(block) << c.source;
        EXPECT_EQ(block.error().message, c.message) << c.source;
        EXPECT_EQ(block.error().line, c.line) << c.source;
        EXPECT_EQ(block.error().column, c.column) << c.source;
    }
}

// The counter belongs to the whole parse: flow steps and bare expressions share it.
TEST(ParserBFlowBlock, GeneratedNamesCountAcrossTheParse) {
    auto program = ::kiv::lang::parser::parse_source("f serial fn (x) { g(x) }\nh(1)\nk fn (y) parallel (z) { z }\nj(2)",
                                                     "flow.kiv");
    ASSERT_TRUE(program) << program.error().message;
    std::vector<std::string> names;
    std::vector<std::string> values;
    for (const auto& [var, value] : program->namespaces.begin()->second.scope) {
        names.push_back(var.sym.name);
        values.push_back(shape(value));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"f", "$var_1", "k", "$var_3"}));
    EXPECT_EQ(values, (std::vector<std::string>{"fn{(x) Serial[$var_0, g(x)]}", "h(1)",
                                                "fn{(y) lambda<Parallel>(z) Parallel[$var_2, z]}", "j(2)"}));
}

}  // namespace
}  // namespace kiv_parser_b_test
