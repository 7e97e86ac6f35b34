#include <gtest/gtest.h>

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/kiv/registry.hpp"
#include "kiv/lang/parser/parser.hpp"

namespace {

using namespace kiv::lang;
using compiler::CompileError;
using compiler::Compiler;

ast::Program parse(const std::string& source) {
    auto program = parser::parse_source(source, "app.kiv");
    if (!program) throw std::runtime_error(program.error().to_string());
    return std::move(*program);
}

// The names left unresolved by phase 1, in report order; empty when it passed.
std::vector<std::string> unresolved(const std::string& source) {
    Compiler compiler;
    compiler.set_current_file("app.kiv", source);
    auto checked = compiler.check_variable_resolution(parse(source));
    std::vector<std::string> names;
    if (checked) return names;
    for (const CompileError& error : checked.error().errors) {
        const auto* detail = error.if_is<CompileError::UnresolvedVariable>();
        names.push_back(detail != nullptr ? detail->name : "<" + error.code() + ">");
    }
    return names;
}

using Names = std::vector<std::string>;

TEST(ResolutionCheck, ReferencesByKind) {
    const std::vector<std::pair<std::string, Names>> cases = {
        {"a 1\nb a", {}},
        {"b a\na 1", {}},  // namespace variables are known before any is checked
        {"v x", {"x"}},
        {"v x.a", {"x"}},
        {"v Foo", {}},  // types and variants are checked elsewhere
        {"v \xc3\x89mile", {}},
        {"v \xc3\xa9mile", {"\xc3\xa9mile"}},
        {"v println(1)", {}},
        {"v call-lib(println, [])", {}},
        {"v ::kiv::str/upper(\"a\")", {}},  // namespace references are never reported
        {"v map([1], 2)", {"map"}},
        {"v f(x)", {"f", "x"}},
        {"v [x, y]", {"x", "y"}},
        {"v `a${x}`", {}},  // templates are not walked
        {"::lib ns\nhelper 1\n::app ns\nv helper", {"helper"}},
        {"::lib ns\nhelper 1\n::app ns\nv ::lib/helper()", {}},
    };
    for (const auto& [source, names] : cases) EXPECT_EQ(unresolved(source), names) << source;
}

TEST(ResolutionCheck, ParametersAndBindings) {
    const std::vector<std::pair<std::string, Names>> cases = {
        {"f fn (x) { x }", {}},
        {"f fn (x) { y }", {"y"}},
        {"f fn (x) { x }\nv x", {"x"}},
        {"f fn (a) { a }, (a, b) { b }", {}},
        // A name bound in a function body is known in all of the body.
        {"f fn () { println(y, 1)\n y 2\n y }", {}},
        // Outside a function, only after its binding.
        {"v { println(y, 1)\n y 2\n y }", {"y"}},
        {"v { g serial (a) { a }\n g }", {}},
        {"v map([1], serial (a) { a })\nw a", {"map", "a"}},
        {"v { g serial (a) { a }\n a }", {"a"}},
    };
    for (const auto& [source, names] : cases) EXPECT_EQ(unresolved(source), names) << source;
}

TEST(ResolutionCheck, NativesAreKnownAsWritten) {
    for (const std::string& name : ::kiv::lang::kiv::kivlib_names()) {
        if (!name.starts_with("::")) {
            EXPECT_EQ(unresolved("v " + name + "(1)"), Names{}) << name;
        }
    }
    EXPECT_TRUE(::kiv::lang::kiv::is_kivlib_name("println"));
}

TEST(ResolutionCheck, ErrorsCarryLocationAndNamespace) {
    const std::string source = "::app ns\nf fn (x) {\n  \xc3\xa9t\xc3\xa9 q\n}\nv f(x)";
    Compiler compiler;
    compiler.set_current_file("app.kiv", source);
    auto result = compiler.compile_with_validation(parse(source));
    ASSERT_FALSE(result);
    const auto& errors = result.error().errors;
    ASSERT_EQ(errors.size(), 2u);
    for (const CompileError& error : errors) EXPECT_EQ(error.code(), "E001");

    // "été q" binds été; q has its own position from the parser.
    const auto& first = *errors[0].if_is<CompileError::UnresolvedVariable>();
    EXPECT_EQ(first.name, "q");
    EXPECT_EQ(first.namespace_name, "::app");
    EXPECT_EQ(first.message, "Variable 'q' cannot be resolved");
    ASSERT_TRUE(errors[0].location);
    EXPECT_EQ(errors[0].location->file, "app.kiv");
    EXPECT_EQ(errors[0].location->line, 3u);

    // The x of the last line has a position of its own, past the earlier x.
    const auto& second = *errors[1].if_is<CompileError::UnresolvedVariable>();
    EXPECT_EQ(second.name, "x");
    ASSERT_TRUE(errors[1].location);
    EXPECT_EQ(errors[1].location->line, 5u);
    EXPECT_TRUE(result.error().sources.contains("app.kiv"));
    EXPECT_TRUE(compiler.program.entry_point.empty());
}

TEST(ResolutionCheck, ReferencesWithoutPositionAreSearched) {
    // A callee has no position of its own: its first occurrence is taken,
    // counted in characters.
    const std::string source = "\xc3\xa9 1\nv { \xc3\xa9\xc3\xa9 zz(1) }\nw zz(2)";
    Compiler compiler;
    compiler.set_current_file("app.kiv", source);
    auto result = compiler.check_variable_resolution(parse(source));
    ASSERT_FALSE(result);
    const auto& errors = result.error().errors;
    ASSERT_EQ(errors.size(), 2u);
    for (const CompileError& error : errors) {
        ASSERT_TRUE(error.location);
        EXPECT_EQ(*error.location, (ast::Source{"app.kiv", 2, 8, 11, 2}));
    }

    // Not in the current file: the other registered files, then the current
    // file's first character.
    const ast::Program call = parse("v zz(1)");
    Compiler other;
    other.set_current_file("app.kiv", "no such name here");
    other.source_files.emplace("lib.kiv", "\n  zz");
    auto elsewhere = other.check_variable_resolution(call);
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error().errors[0].location, (ast::Source{"lib.kiv", 2, 3, 3, 2}));

    Compiler nowhere;
    nowhere.set_current_file("app.kiv", "no such name here");
    auto unfound = nowhere.check_variable_resolution(call);
    ASSERT_FALSE(unfound);
    EXPECT_EQ(unfound.error().errors[0].location, (ast::Source{"app.kiv", 1, 1, 0, 2}));

    Compiler fileless;
    auto without_file = fileless.check_variable_resolution(call);
    ASSERT_FALSE(without_file);
    EXPECT_EQ(without_file.error().errors[0].location, std::nullopt);
}

TEST(ResolutionCheck, CoreDefinitionsAreKnownEverywhere) {
    Compiler compiler;
    const std::string source = "::kiv::core ns\nversion meta \"core\" 3\n::app ns\nv version\nw ::kiv::core/version";
    compiler.set_current_file("app.kiv", source);
    auto result = compiler.compile_with_validation(parse(source));
    // Phase 1 passes; whatever stops later is no E001.
    if (!result) {
        for (const CompileError& error : result.error().errors) EXPECT_NE(error.code(), "E001") << error.to_string();
    }
}

TEST(ResolutionCheck, LookupContextTakesTheNatives) {
    bytecode::TextOrderedMap<ast::Value> variables;
    variables.insert_or_assign("::kiv::core/version", ast::Value::literal(::kiv::val::Val::integer(3)));
    bytecode::TextOrderedMap<compiler::GlobalEntry::Kind> kinds;
    kinds.insert_or_assign("version", compiler::GlobalEntry::Kind::Value);
    const auto context = compiler::combine_lookup_context(variables, kinds);
    EXPECT_EQ(context.variables.size(), 1u);
    EXPECT_EQ(context.path_separator, "::");
    EXPECT_TRUE(context.extra_paths.empty());
    EXPECT_EQ(context.variable_kinds.at("version"), compiler::GlobalEntry::Kind::Value);
    EXPECT_EQ(context.native_names.size(), ::kiv::lang::kiv::kivlib_names().size());
    EXPECT_TRUE(context.native_names.contains("println"));
}

}  // namespace
