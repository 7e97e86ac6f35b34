#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "kiv/log.hpp"
#include "parser_a_support.hpp"

namespace kiv::lang::parser::test {
namespace {

using ::kiv::val::Val;

ast::NsPath path(std::vector<std::string> segments) { return ast::NsPath::from_segments(segments); }

std::vector<std::string> namespace_names(const ast::Program& program) {
    std::vector<std::string> names;
    for (const auto& [key, ns] : program.namespaces) names.push_back(key.to_string());
    return names;
}

// "name = shape" per definition of the current namespace.
std::vector<std::string> statements(std::string_view source) {
    auto program = parse_file(source);
    if (!program) return {"error: " + program.error().message};
    std::vector<std::string> out;
    for (const auto& [var, value] : definitions(*program)) out.push_back(var.sym.name + " = " + shape(value));
    return out;
}

using Lines = std::vector<std::string>;

TEST(ParserAProgram, EmptySource) {
    for (const char* source : {"", "\n\n", "// only a comment\n"}) {
        auto program = parse_file(source);
        ASSERT_TRUE(program);
        ASSERT_EQ(program->namespaces.size(), 1u);
        EXPECT_EQ(program->current, ast::NsPath{});
        const ast::Namespace& root = program->namespaces.at(ast::NsPath{});
        EXPECT_TRUE(root.scope.empty());
        EXPECT_EQ(root.source_file, "main.kiv");
        EXPECT_FALSE(root.meta);
    }
}

TEST(ParserAProgram, NamespaceDeclaration) {
    auto program = parse_file("::app ns\nport 80");
    ASSERT_TRUE(program);
    EXPECT_EQ(namespace_names(*program), (Lines{"::", "::app"}));
    EXPECT_EQ(program->current, path({"app"}));
    EXPECT_TRUE(program->namespaces.at(ast::NsPath{}).scope.empty());
    const ast::Namespace& app = program->namespaces.at(path({"app"}));
    EXPECT_EQ(app.source_file, "main.kiv");
    const auto defs = definitions(*program);
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_EQ(defs[0].first, ast::Var::named("ns"));
    EXPECT_EQ(defs[0].second, (ast::Value{ast::Ref{ast::NsRef{path({"app"}), std::nullopt, std::nullopt}}}));
    EXPECT_EQ(defs[1].first.sym.name, "port");
}

TEST(ParserAProgram, NamespaceMetadata) {
    for (const char* source : {"::api ns\nmeta {ctx: {}}", "::api meta {ctx: {}} ns", "::api\n meta {ctx: {}}\n ns"}) {
        auto program = parse_file(source);
        ASSERT_TRUE(program) << source << ": " << program.error().message;
        const ast::Namespace& api = program->namespaces.at(path({"api"}));
        ASSERT_TRUE(api.meta) << source;
        EXPECT_EQ(val_shape(*api.meta), "{ctx: {}}");
        const auto defs = definitions(*program);
        ASSERT_EQ(defs.size(), 1u);
        ASSERT_TRUE(defs[0].first.meta);
        EXPECT_EQ(defs[0].first.meta->val, *api.meta);
    }
    // Without `ns` it is no declaration: an expression, then a definition of `meta`.
    EXPECT_EQ(statements("::api meta {a: 1}"), (Lines{"$var_0 = ::api", "meta = {a: 1}"}));
    // A `meta` that starts no literal is left for the next statement.
    EXPECT_EQ(statements("::api ns\nmeta x"), (Lines{"ns = ::api", "meta = x"}));
    EXPECT_EQ(statements("::api ns meta 1.5"), (Lines{"ns = ::api", "meta = 1.5"}));
    EXPECT_EQ(file_error_of("::api ns meta [x]"), "Namespace metadata must be a literal value");
    EXPECT_EQ(file_error_of("::api meta [1, f(x)] ns"), "Namespace metadata must be a literal value");
    EXPECT_EQ(file_error_of("::api meta {a: } ns"), "Expected value");
}

TEST(ParserAProgram, RepeatedDeclarations) {
    auto program = parse_file("::app ns\n::lib ns\n::app ns\n::app ns meta {v: 2}");
    ASSERT_TRUE(program);
    EXPECT_EQ(namespace_names(*program), (Lines{"::", "::app", "::lib"}));
    const ast::Namespace& app = program->namespaces.at(path({"app"}));
    ASSERT_TRUE(app.meta);
    EXPECT_EQ(val_shape(*app.meta), "{v: 2}");
    // The same `ns` record replaces the first in place; other metadata makes a second entry.
    ASSERT_EQ(app.scope.size(), 2u);
    EXPECT_FALSE(app.scope.begin()->first.meta);
    EXPECT_TRUE(std::next(app.scope.begin())->first.meta);

    // A later declaration without metadata keeps the earlier metadata.
    program = parse_file("::app ns meta {v: 1}\n::app ns");
    ASSERT_TRUE(program);
    EXPECT_EQ(val_shape(*program->namespaces.at(path({"app"})).meta), "{v: 1}");
}

TEST(ParserAProgram, NsDefinitionSwitchesNamespace) {
    for (const char* source : {"ns ::app::web\nx 1", "ns meta {a: 1} ::app::web\nx 1"}) {
        auto program = parse_file(source);
        ASSERT_TRUE(program) << source;
        EXPECT_EQ(program->current, path({"app", "web"}));
        EXPECT_EQ(namespace_names(*program), (Lines{"::", "::app::web"}));
        // The switch happens before the `ns` definition is stored.
        EXPECT_EQ(program->namespaces.at(path({"app", "web"})).scope.size(), 2u);
    }
    auto program = parse_file("ns meta {a: 1} ::app");
    EXPECT_EQ(val_shape(*program->namespaces.at(path({"app"})).meta), "{a: 1}");
    // A function name in the reference plays no part.
    program = parse_file("ns ::app/f");
    EXPECT_EQ(program->current, path({"app"}));
}

TEST(ParserAProgram, Aliases) {
    for (const char* source : {"::ctx ::kiv::ctx", "::ctx\n::kiv::ctx"}) {
        auto program = parse_file(source);
        ASSERT_TRUE(program) << source;
        const ast::Namespace& root = program->namespaces.at(ast::NsPath{});
        EXPECT_TRUE(root.scope.empty()) << source;
        ASSERT_EQ(root.aliases.size(), 1u);
        EXPECT_EQ(root.aliases.begin()->first, path({"ctx"}));
        EXPECT_EQ(root.aliases.begin()->second, path({"kiv", "ctx"}));
    }
    auto program = parse_file("::app ns\n::db ::kiv::db\n::db ::other::db");
    ASSERT_TRUE(program);
    const ast::Namespace& app = program->namespaces.at(path({"app"}));
    ASSERT_EQ(app.aliases.size(), 1u);
    EXPECT_EQ(app.aliases.begin()->second, path({"other", "db"}));
}

TEST(ParserAProgram, NamespaceStatementsThatAreExpressions) {
    const struct {
        const char* source;
        Lines statements;
    } cases[] = {
        {"::kiv::coll/map(xs, f)", {"$var_0 = ::kiv::coll/map(xs, f)"}},
        {"::kiv::coll/map", {"$var_0 = ::kiv::coll/map"}},
        // Spacing is free inside a qualified reference.
        {"::a ::b/c", {"$var_0 = ::a::b/c"}},
        // Two gap-free paths are an alias, whatever follows them.
        {"::a ::b(1)", {"$var_0 = 1"}},
        {"::a::b/c ::d", {"$var_0 = ::a::b/c", "$var_1 = ::d"}},
    };
    for (const auto& c : cases) EXPECT_EQ(statements(c.source), c.statements) << c.source;
    EXPECT_EQ(file_error_of(":: 5"), "Expected identifier, got: Int(5)");
}

TEST(ParserAProgram, StatementKinds) {
    const struct {
        const char* source;
        Lines statements;
    } cases[] = {
        {"print(x)", {"$var_0 = print(x)"}},
        {"print (x)", {"print = x"}},
        {"items[0]", {"$var_0 = items[0]"}},
        {"items[] 1", {"items = 1"}},
        {"items [] 1", {"items = []", "$var_0 = 1"}},
        {"if(x, 1, 2)", {"$var_0 = if(x, 1, 2)"}},
        {"else(1)", {"$var_0 = else(1)"}},
        {"5", {"$var_0 = 5"}},
        {"\"s\" x", {"$var_0 = \"s\"", "$var_1 = x"}},
        {"x 1\nx 2", {"x = 1", "x = 2"}},
        {"1\n2\nf(3)", {"$var_0 = 1", "$var_1 = 2", "$var_2 = f(3)"}},
        {"héllo 1", {"héllo = 1"}},
        {"héllo(1)", {"$var_0 = héllo(1)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(statements(c.source), c.statements) << c.source;
}

TEST(ParserAProgram, FallbackErrorIsTheExpressionsError) {
    // `5 )`: the definition fails at `5`, the expression at `)`.
    EXPECT_EQ(file_error_of("5 )"), "Expected value");
    EXPECT_EQ(file_error_of("x [1"), "Expected RightBracket");
}

TEST(ParserAProgram, IfElseHints) {
    const std::string else_hint =
        "`else` is not a keyword in Kiv. Use the `if` function: if(pred, then, else)\n"
        "Or use `cond` for multiple branches: cond { pred1 => result1 => default }";
    const std::string if_hint =
        "In Kiv, `if` is a function: if(pred, then) or if(pred, then, else)\n"
        "For multiple branches, use `cond`: cond { pred1 => result1 pred2 => result2 => default }";
    EXPECT_EQ(file_error_of("else { 1 }"), else_hint);
    EXPECT_EQ(file_error_of("x 1\nif\n\n{ 1 }"), if_hint);
    auto error = failure(parse_file("x 1\n  if {"));
    EXPECT_EQ(error.line, 2u);
    EXPECT_EQ(error.column, 3u);  // at the word, not the brace
}

TEST(ParserAProgram, DefinitionsCarryTheirPosition) {
    auto program = parse_file("x 1\n  x 1");
    ASSERT_TRUE(program);
    const auto defs = definitions(*program);
    ASSERT_EQ(defs.size(), 2u);
    ASSERT_TRUE(defs[1].first.src);
    const ast::Source& src = *defs[1].first.src;
    EXPECT_EQ(src.file, "main.kiv");
    EXPECT_EQ(src.line, 2u);
    EXPECT_EQ(src.column, 3u);
    EXPECT_EQ(src.position, 6u);
    EXPECT_EQ(src.length, 1u);
}

TEST(ParserAProgram, TypeImplementations) {
    auto program = parse_file("Reply -> ErrorInfo fn (reply) { reply }, (reply, code: Int): Other { code }");
    ASSERT_TRUE(program) << program.error().to_string();
    const auto defs = definitions(*program);
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_EQ(defs[0].first, ast::Var::named("$impl_Reply_ErrorInfo"));
    const auto& impl = *defs[0].second.as<ast::Box<ast::TypeImplementation>>();
    EXPECT_EQ(impl.source_type, "Reply");
    EXPECT_EQ(impl.target_type, "ErrorInfo");
    const auto& fn_defs = impl.implementation.as<ast::Value::Fn>().defs;
    ASSERT_EQ(fn_defs.size(), 2u);
    EXPECT_EQ(fn_defs[0].args.args[0].type_annotation, "Reply");
    EXPECT_EQ(fn_defs[0].return_type, "ErrorInfo");
    EXPECT_EQ(fn_defs[1].return_type, "Other");

    EXPECT_EQ(statements("A -> ::app::errors/ErrorInfo fn (a) { a }"),
              (Lines{"$impl_A_::app::errors/ErrorInfo = impl(A->::app::errors/ErrorInfo)"}));
    EXPECT_EQ(statements("A -> :: app :: Err fn (a) { a }"), (Lines{"$impl_A_::app::Err = impl(A->::app::Err)"}));

    EXPECT_EQ(file_error_of("A -> B\nfn (a) { a }"), "Expected 'fn' after 'TypeName -> TargetType'");
    EXPECT_EQ(file_error_of("A -> B (a) { a }"), "Expected 'fn' after 'TypeName -> TargetType'");
    EXPECT_EQ(file_error_of("A -> fn (a) { a }"), "Expected identifier, got: Keyword(Fn)");
    EXPECT_EQ(file_error_of("A -> ::app/"), "Expected identifier, got: Eof");
}

TEST(ParserAProgram, GeneratedNamesSkipNumbersTakenInside) {
    // The unnamed step of the flow-based lambda takes a number first.
    const Lines names = [] {
        Lines out;
        auto program = parse_file("1\nserial (x) { f(x) }\n2");
        if (!program) return Lines{program.error().message};
        for (const auto& [var, value] : definitions(*program)) out.push_back(var.sym.name);
        return out;
    }();
    EXPECT_EQ(names, (Lines{"$var_0", "$var_2", "$var_3"}));
}

TEST(ParserAProgram, TraceLogShowsNoSourceOrValues) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(out);
    spdlog::logger& logger = ::kiv::log::target("kiv::lang::parser");
    const auto level = logger.level();
    const auto sinks = logger.sinks();
    logger.sinks() = {sink};
    logger.set_level(spdlog::level::trace);
    auto program = parse_file("password \"hunter2\"\n\"s3cret\" 1\n::app ns meta {key: \"k3y\"}");
    logger.set_level(level);
    logger.sinks() = sinks;

    ASSERT_TRUE(program);
    const std::string log = out.str();
    EXPECT_NE(log.find("main.kiv"), std::string::npos) << log;
    EXPECT_NE(log.find("password"), std::string::npos) << log;
    for (const char* secret : {"hunter2", "s3cret", "k3y"}) EXPECT_EQ(log.find(secret), std::string::npos) << log;
}

}  // namespace
}  // namespace kiv::lang::parser::test
