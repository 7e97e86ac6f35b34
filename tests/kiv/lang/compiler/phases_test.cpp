// The first compile phases (core extraction, variable resolution, type
// checking) run through the driver on programs of every declaration kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "support.hpp"

namespace {

using namespace kiv::lang;
using namespace kiv::lang::compiler::test;
using compiler::CompileError;
using compiler::Compiler;
using compiler::GlobalEntry;
using Val = ::kiv::val::Val;

// One compilation of one source, with the compiler's log.
struct Compilation {
    std::unique_ptr<Compiler> compiler = std::make_unique<Compiler>();
    std::expected<void, compiler::CompileErrors> result;
    Lines log;

    Lines codes() const {
        Lines out;
        if (!result) {
            for (const CompileError& error : result.error().errors) out.push_back(error.code());
        }
        return out;
    }
    std::string first_error() const {
        return result || result.error().errors.empty() ? "" : result.error().errors.front().to_string();
    }
    Lines lines_starting(std::string_view prefix) const {
        Lines out;
        for (const std::string& line : log) {
            if (line.starts_with(prefix)) out.push_back(line);
        }
        return out;
    }
    // Phases 1 and 2 passed exactly when the driver went on to phase 3.
    bool reached_code_generation() const {
        return !lines_starting("debug Compiler: Phase 3 - Bytecode compilation").empty();
    }
};

Compilation compile_logged(const std::string& source) {
    Compilation run;
    LogCapture capture(spdlog::level::trace);
    run.result = compile(*run.compiler, source);
    run.log = capture.lines();
    return run;
}

std::string_view kind_name(GlobalEntry::Kind kind) {
    switch (kind) {
        case GlobalEntry::Kind::Function: return "Function";
        case GlobalEntry::Kind::Type: return "Type";
        case GlobalEntry::Kind::Value: return "Value";
    }
    return "?";
}

bytecode::VarType registered_type_of(GlobalEntry::Kind kind) {
    switch (kind) {
        case GlobalEntry::Kind::Function: return bytecode::VarType::CoreFunction;
        case GlobalEntry::Kind::Type: return bytecode::VarType::TypeConstructor;
        case GlobalEntry::Kind::Value: break;
    }
    return bytecode::VarType::Value;
}

// Code generation registers every definition again; an unresolved name at the
// end stops the driver after phase 1, so the compiler holds what phase 0 left.
Compilation extract_core(const std::string& source) {
    Compilation run = compile_logged(source + "\nhalt unknown-name");
    EXPECT_EQ(run.codes(), Lines{"E001"}) << run.first_error();
    return run;
}

// "namespace/name VarType" per variable of the namespace registry.
Lines registered(const Compiler& compiler) {
    Lines out;
    for (const auto& [path, info] : compiler.program.namespaces.namespaces) {
        for (const auto& [name, variable] : info.variables)
            out.push_back(path + "/" + name + " " + std::string(bytecode::var_type_name(variable.var_type)));
    }
    return out;
}

// "name namespace Kind" per collected core definition, in collection order.
// Every entry must also be in the namespace registry under its kind, and its
// namespace in the set of core namespaces.
Lines core_entries(const Compiler& compiler) {
    Lines out;
    const Lines registry = registered(compiler);
    for (const auto& [name, entry] : compiler.global_types.entries) {
        out.push_back(name + " " + entry.namespace_path + " " + std::string(kind_name(entry.kind)));
        EXPECT_TRUE(compiler.global_types.namespaces.contains(entry.namespace_path)) << name;
        const std::string record = entry.namespace_path + "/" + name + " " +
                                   std::string(bytecode::var_type_name(registered_type_of(entry.kind)));
        EXPECT_NE(std::ranges::find(registry, record), registry.end()) << record;
    }
    return out;
}

// --- phase 0 ---------------------------------------------------------------------------------

TEST(CompilePhasesCoreExtraction, EveryDeclarationKind) {
    const std::vector<std::pair<std::string, Lines>> cases = {
        // Values, collections and references.
        {"::kiv::core ns\nversion meta {core: true} 3", {"version ::kiv::core Value"}},
        {"xs meta [\"core\"] [1, 2]", {"xs :: Value"}},
        {"m meta \"{\\\"core\\\": true}\" {a: 1}", {"m :: Value"}},
        {"::lib ns\nload meta \"core\" ::kiv::coll/map", {"load ::lib Value"}},
        // The namespace declaration carries the namespace's metadata.
        {"::lib ns meta \"core\"\nx 1", {"ns ::lib Value"}},
        // Functions, in any namespace.
        {"id meta {core: true} fn (x) { x }", {"id :: Function"}},
        {"::app::orders ns\npick meta \"core\" fn (a) { a }, (a, b) { b }", {"pick ::app::orders Function"}},
        // Types of every shape, marked on the definition or on the type.
        {"Unit meta \"core\" type", {"Unit :: Type"}},
        {"Unit type meta {core: true}", {"Unit :: Type"}},
        {"Point type {x: Int, y: Int}\nmeta \"core\"", {"Point :: Type"}},
        {"P meta \"core\" type {x: Int} fn (x: Int) { P(x) }", {"P :: Type"}},
        {"Shape meta \"core\" enum {Circle, Square(Int)}", {"Shape :: Type"}},
        {"U meta \"core\" type | A | B(Int)", {"U :: Type"}},
        {"Id meta \"core\" type Str", {"Id :: Type"}},
        // The JSON array form counts on the definition, not on the type.
        {"Unit meta \"[\\\"core\\\"]\" type", {"Unit :: Type"}},
        {"Unit type meta \"[\\\"core\\\"]\"", {}},
        // Built-in type names are core without type metadata, whatever the
        // definition's own metadata says.
        {"Str type {v: Int}", {"Str :: Type"}},
        {"::app ns\nBool enum {T, F}", {"Bool ::app Type"}},
        {"Dec meta {doc: 1} type", {"Dec :: Type"}},
        {"Int meta {core: false} type", {"Int :: Type"}},
        {"Vec type meta {doc: 1}", {}},
        {"String type {v: Int}", {}},
        // Nothing else is core.
        {"v 3\nxs [1]\nm {a: 1}\nf fn (a) { a }, (a, b) { b }\nUnit type\nPoint type {x: Int}\nShape enum {A, B(Int)}\n"
         "Point -> Str fn (p) { \"p\" }\n::lib ns\nload ::kiv::coll/map\n::ctx ::kiv::ctx",
         {}},
        {"x meta {core: false} 1\ny meta \"Core\" 2\nz meta {core: \"yes\"} 3\nNull type meta \"Core\"", {}},
        {"::a ns\nx meta \"core\" 1\nPoint meta \"core\" type {x: Int}\n::b ns\ny meta \"core\" fn () { 1 }",
         {"x ::a Value", "Point ::a Type", "y ::b Function"}},
    };
    for (const auto& [source, entries] : cases) {
        SCOPED_TRACE(source);
        const Compilation run = extract_core(source);
        EXPECT_EQ(core_entries(*run.compiler), entries);
        // Nothing but the core definitions is registered.
        EXPECT_EQ(registered(*run.compiler).size(), entries.size());
        if (entries.empty()) {
            EXPECT_TRUE(run.compiler->global_types.namespaces.empty());
        }
    }
}

TEST(CompilePhasesCoreExtraction, EntriesCopyTheDefinition) {
    const Compilation run = extract_core("::kiv::core ns\npick meta [\"core\", \"pure\"] fn (a) { a }, (a, b) { b }");
    const GlobalEntry& entry = run.compiler->global_types.entries.at("pick");
    ASSERT_TRUE(entry.value.is<ast::Value::Fn>());
    EXPECT_EQ(entry.value.as<ast::Value::Fn>().defs.size(), 2u);
    const auto& registered_pick = run.compiler->program.namespaces.find("::kiv::core")->variables.at("pick");
    EXPECT_EQ(registered_pick.metadata, Val::vec({Val::str("core"), Val::str("pure")}));
    EXPECT_FALSE(registered_pick.function_id);
}

TEST(CompilePhasesCoreExtraction, ALaterNameReplacesTheEntry) {
    const Compilation run = extract_core("::a ns\nx meta \"core\" 1\n::b ns\nx meta \"core\" fn () { 1 }");
    EXPECT_EQ(core_entries(*run.compiler), Lines{"x ::b Function"});
    // Both namespaces keep their own record.
    EXPECT_TRUE(run.compiler->global_types.namespaces.contains("::a"));
    EXPECT_EQ(registered(*run.compiler), (Lines{"::a/x Value", "::b/x CoreFunction"}));
}

// --- phases 1 and 2 ----------------------------------------------------------------------------

TEST(CompilePhasesChecks, ValidProgramsOfEveryKindReachCodeGeneration) {
    const Lines sources = {
        // Literals and collections.
        "v 3\ns \"text\"\nn null",
        "xs [1, \"a\", [2]]\nm {a: 1, b: [true]}",
        // Functions.
        "f fn (a: Int): Int { a }",
        "f meta {doc: \"pick\"} fn (a) { a }, (a, b) { b }",
        "f fn (x, ...rest) { rest }",
        "f serial fn (a) { a }, (a, b) { b }",
        "f fn (a) { (x) { println(a, x) } }",
        "f fn () { late }\nlate 1",
        // Function bodies are not type-checked.
        "f fn (x: Int) { x }\ng fn () { f(\"s\") }",
        "f fn (a) { a }\nv f(1)\nw f(\"s\")",
        // Types of every shape, used as annotations.
        "Unit type\nf fn (u: Unit) { u }",
        "Point type {x: Int, y: Int}\nf fn (p: Point?) { p }",
        "Shape enum {Circle, Square(Int)}\nf fn (s: Shape | Null) { s }",
        "U type | A | B(Int)\nf fn (u: Vec<U>) { u }",
        "Id type Str\nf fn (i: Map<Str, Id>) { i }",
        // A type is known in every namespace, also before its definition.
        "::app ns\nf fn (p: Point) { p }\n::lib ns\nPoint type {x: Int}",
        // Constructors and constructor calls.
        "P type {x: Int} fn (x: Int) { P(x) }, (x: Int, y: Int) { P(x) }",
        "Point type {x: Int}\nv ::kiv::type::Point(1)",
        // Bodies of constructors and implementations are not walked by the
        // resolution check.
        "P type {x: Int} fn (x: Int) { q }",
        "Point type {x: Int}\nPoint -> Str fn (p) { q }",
        // Implementations.
        "Point type {x: Int}\nPoint -> Str fn (p) { \"point\" }",
        "Point type {x: Int}\nPoint -> Str fn (p: Point): Str { \"a\" }, (p, q) { q }",
        "Shape enum {Circle, Square(Int)}\nShape -> Str fn (s) { \"shape\" }",
        "Point type {x: Int}\nInt -> Point fn (x) { ::kiv::type::Point(x) }",
        // Namespaces, references and aliases.
        "::app ns\nport 80",
        "::app ns meta {doc: \"x\"}\nport 80",
        "ns ::app::web\nx 1",
        "::app ns\nload ::kiv::coll/map",
        "::ctx ::kiv::ctx\nv ::ctx/get(1)",
        "::lib ns\nhelper fn (x) { x }\n::app ns\ng fn () { ::lib/helper(1) }",
        "m {a: 1}\nm.a 2",
        // Core definitions are known by their bare name in every namespace,
        // also in namespaces before their own.
        "::lib ns\nhelper meta \"core\" fn (x) { x }\n::app ns\ng fn () { helper(1) }",
        "::app ns\ng fn () { version }\n::kiv::core ns\nversion meta \"core\" 3",
        "::kiv::core ns\nPoint meta \"core\" type {x: Int}\n::app ns\nf fn (p: Point) { p }",
        "Str type {v: Int}\nf fn (s: Str) { s }",
    };
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        const Compilation run = compile_logged(source);
        EXPECT_TRUE(run.reached_code_generation()) << run.first_error();
        // Whatever code generation still refuses is reported as E007 only.
        for (const std::string& code : run.codes()) EXPECT_EQ(code, "E007") << run.first_error();
    }
}

TEST(CompilePhasesChecks, InvalidProgramsStopAtTheirPhase) {
    const std::vector<std::pair<std::string, Lines>> cases = {
        // Phase 1: unresolved names in function bodies.
        {"f fn (x) { y }", {"E001"}},
        {"f fn (a) { a }, (a, b) { c }", {"E001"}},
        {"x meta \"core\" fn () { y }", {"E001"}},
        // Without the core marker a name stays in its namespace.
        {"::lib ns\nhelper fn (x) { x }\n::app ns\ng fn () { helper(1) }", {"E001"}},
        {"::app ns\ng fn () { version }\n::kiv::core ns\nversion 3", {"E001"}},
        // Phase 2 on functions.
        {"f fn (x: Int) { x }\nv f(\"s\")", {"E004"}},
        {"f fn (a) { a }, (a, b) { b }\nv f(1, 2, 3)", {"E005"}},
        {"f fn (x: Foo) { x }", {"E003"}},
        {"::kiv::core ns\nid meta \"core\" fn (x: Int) { x }\nv id(\"s\")", {"E004"}},
        // Phase 2 on constructor calls.
        {"v ::kiv::type::Missing(1)", {"E003"}},
        {"f fn (x: Int) { x }\nPoint type {x: Int}\nv ::kiv::type::Point(f(\"s\"))", {"E004"}},
        {"f fn (x: Int) { x }\nPoint type {x: Int}\nv ::kiv::type::Point(f(1, 2))", {"E005"}},
        // Phase 2 on implementations, whose bodies are checked.
        {"Point type {x: Int}\nPoint -> Str fn (p) { 5 }", {"E012"}},
        {"Point type {x: Int}\nPoint -> Str fn (p: Int) { \"a\" }", {"E012"}},
        {"Point type {x: Int}\nPoint -> Str fn (p): Int { \"a\" }", {"E012", "E012"}},
        {"Point type {x: Int}\nPoint -> Missing fn (p) { \"a\" }", {"E003"}},
        {"f fn (x: Int) { x }\nInt -> Str fn (x) { f(\"s\") }", {"E004"}},
        {"f fn (x: Int) { x }\nInt -> Str fn (x) { f(1, 2) }", {"E005"}},
        // An unresolved name hides every type error.
        {"f fn (x: Int) { y }\nv f(\"s\")", {"E001"}},
        {"Point type {x: Int}\nPoint -> Str fn (p) { 5 }\ng fn (x: Foo) { y }", {"E001"}},
    };
    for (const auto& [source, codes] : cases) {
        SCOPED_TRACE(source);
        const Compilation run = compile_logged(source);
        EXPECT_EQ(run.codes(), codes) << run.first_error();
        EXPECT_FALSE(run.reached_code_generation());
        EXPECT_TRUE(run.compiler->program.entry_point.empty());
    }
}

// --- the driver's log ------------------------------------------------------------------------------

TEST(CompilePhasesLog, PhaseLinesStopAfterTheFailingPhase) {
    const Lines all = {
        "debug Compiler: Starting compilation with validation",
        "debug Compiler: Phase 0 - Core variable extraction",
        "debug Compiler: Phase 1 - Variable resolution",
        "debug Compiler: Phase 2 - Type checking",
        "debug Compiler: Phase 3 - Bytecode compilation",
    };
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"a 1", 5},
        // Phase 3 is entered whether or not it can compile everything yet.
        {"f fn (a) { a }\nPoint type {x: Int}\nPoint -> Str fn (p) { \"p\" }", 5},
        {"f fn (x) { y }", 3},
        {"f fn (x: Int) { x }\nv f(\"s\")", 4},
    };
    for (const auto& [source, count] : cases) {
        SCOPED_TRACE(source);
        // Code generation logs lines of its own under the same prefix.
        Lines driver_lines;
        for (const std::string& line : compile_logged(source).log) {
            if (std::ranges::find(all, line) != all.end()) driver_lines.push_back(line);
        }
        EXPECT_EQ(driver_lines, Lines(all.begin(), all.begin() + count));
    }
}

TEST(CompilePhasesLog, CoreExtractionCountsWhatItFinds) {
    const auto extraction_lines = [](const std::string& source) {
        Lines out;
        for (const std::string& line : compile_logged(source).lines_starting("trace ")) {
            if (line.starts_with("trace Extract") || line.starts_with("trace Found core variable")) out.push_back(line);
        }
        return out;
    };
    EXPECT_EQ(extraction_lines("a 1"),
              (Lines{"trace Extracting core variables from 1 namespaces", "trace Extracted 0 core variables total"}));
    EXPECT_EQ(extraction_lines("::kiv::core ns\nversion meta \"core\" 3\nplain 4\nStr type"),
              (Lines{"trace Extracting core variables from 2 namespaces",
                     "trace Found core variable: version in namespace ::kiv::core",
                     "trace Found core variable: Str in namespace ::kiv::core",
                     "trace Extracted 2 core variables total"}));
}

}  // namespace
