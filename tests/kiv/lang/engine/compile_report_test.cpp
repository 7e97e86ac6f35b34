#include "kiv/lang/engine/compile_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace engine = kiv::lang::engine;
namespace ast = kiv::lang::ast;
using kiv::lang::compiler::CompileError;
using kiv::lang::compiler::CompileErrors;
using engine::Colours;
using E = CompileError;

ast::Source at(std::optional<std::string> file, std::uint64_t line, std::uint64_t column, std::uint64_t position,
               std::uint64_t length) {
    return ast::Source{std::move(file), line, column, position, length};
}

// Three lines; "bbbbbb" covers characters 9 to 14 of the text.
const std::string app_text = "x\ny\naaaa bbbbbb cc\n";

CompileErrors with_app_source(std::vector<CompileError> errors) {
    CompileErrors set{std::move(errors), {}};
    set.sources.emplace("app.kiv", app_text);
    return set;
}

TEST(CompileReportCodes, EveryKindHasItsCodeInOrder) {
    const std::vector<CompileError::Detail> kinds = {
        E::UnresolvedVariable{},  E::UnresolvedFunction{},       E::UnresolvedType{},
        E::TypeMismatch{},        E::ArityMismatch{},            E::InvalidFunctionCall{},
        E::CallLibError{},        E::InvalidTypeAnnotation{},    E::CircularTypeReference{},
        E::InvalidGenericArity{}, E::InvalidUnionType{},         E::InvalidImplementation{},
        E::MissingImplementation{}, E::AmbiguousImplementation{}, E::InvalidLazyUsage{},
        E::InvalidVariadicUsage{}, E::InvalidFlowType{},         E::IncompatibleFlowBranchTypes{},
        E::InvalidScheduledFunction{}, E::InvalidEventHandler{}, E::InvalidFunctionSyntax{},
    };
    ASSERT_EQ(kinds.size(), 21u);
    EXPECT_EQ((CompileError{kinds[0], {}}.code()), "E001");
    EXPECT_EQ((CompileError{kinds[12], {}}.code()), "E013");
    EXPECT_EQ((CompileError{kinds[20], {}}.code()), "E021");
}

TEST(CompileReportPlainText, FormsWithoutLocation) {
    struct Case {
        CompileError::Detail detail;
        std::string text;
    };
    const std::vector<Case> cases = {
        {E::UnresolvedVariable{"x", "::app", "not found"}, "Unresolved variable 'x' in namespace '::app': not found"},
        {E::UnresolvedType{"Foo", "::", "Type 'Foo' is not defined"},
         "Unresolved type 'Foo' in namespace '::': Type 'Foo' is not defined"},
        {E::TypeMismatch{"Int", "Str", "bad", std::nullopt}, "Type mismatch: expected 'Int', got 'Str'. bad"},
        {E::TypeMismatch{"Int", "Str", "bad", "v"}, "Type mismatch for variable 'v': expected 'Int', got 'Str'. bad"},
        {E::ArityMismatch{"f", "too many", 1, 2}, "Arity mismatch for function 'f': expected 1 arguments, got 2. too many"},
        {E::CircularTypeReference{"A", {"A", "B", "A"}}, "Circular type reference in 'A': A -> B -> A"},
        {E::InvalidGenericArity{"T", 0, 1}, "Invalid generic arity for 'T': expected 0 parameters, got 1"},
        {E::InvalidUnionType{{"Int", "Str"}, "m"}, "Invalid union type 'Int | Str': m"},
        {E::InvalidImplementation{"A", "B", "m"}, "Invalid implementation 'A' -> 'B': m"},
        {E::MissingImplementation{"A", "B"}, "Missing implementation: 'A' -> 'B' not defined"},
        {E::AmbiguousImplementation{"A", "B", {"x", "y"}}, "Ambiguous implementation: 'A' -> 'B' has multiple candidates: x, y"},
        {E::InvalidFlowType{"serial", {"a", "b"}, "c"}, "Invalid flow type 'serial': expected one of [a, b], got 'c'"},
        {E::IncompatibleFlowBranchTypes{{"Int", "Str"}}, "Incompatible flow branch types: Int, Str"},
        {E::InvalidEventHandler{"h", "user.created", "m"}, "Invalid event handler 'h' for event 'user.created': m"},
        {E::InvalidFunctionSyntax{"map", "each", "m", 2}, "Invalid function syntax in map (argument 2 of 'each'): m"},
    };
    for (const Case& c : cases) EXPECT_EQ((CompileError{c.detail, std::nullopt}.to_string()), c.text);
}

TEST(CompileReportPlainText, LocatedFormsShowMessageOrWholeForm) {
    const ast::Source where = at("app.kiv", 3, 6, 9, 6);
    EXPECT_EQ((CompileError{E::TypeMismatch{"Int", "Str", "bad", std::nullopt}, where}.to_string()),
              "app.kiv:3:6: bad");
    EXPECT_EQ((CompileError{E::MissingImplementation{"A", "B"}, where}.to_string()),
              "app.kiv:3:6: Missing implementation: 'A' -> 'B' not defined");
    EXPECT_EQ((CompileError{E::MissingImplementation{"A", "B"}, at(std::nullopt, 1, 1, 0, 1)}.to_string()),
              "<source>:1:1: Missing implementation: 'A' -> 'B' not defined");
}

TEST(CompileReportRender, MissingImplementationWithoutColour) {
    const CompileError error{E::MissingImplementation{"A", "B"}, at("app.kiv", 3, 6, 9, 6)};
    const auto text = engine::render_diagnostic(with_app_source({error}), error, Colours::Off);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "[E013] Error: Missing implementation: 'A' -> 'B' not defined\n"
              "   ╭─[app.kiv:3:6]\n"
              "   │\n"
              " 3 │ aaaa bbbbbb cc\n"
              "   │      ───┬──  \n"
              "   │         ╰──── Implementation required here\n"
              "───╯\n");
}

TEST(CompileReportRender, LabelLineBreaksAndHelpAreWrittenUnchanged) {
    const CompileError mismatch{E::TypeMismatch{"Int", "Str", "second line", std::nullopt}, at("app.kiv", 3, 6, 9, 1)};
    const auto mismatch_text = engine::render_diagnostic(with_app_source({mismatch}), mismatch, Colours::Off);
    ASSERT_TRUE(mismatch_text);
    EXPECT_EQ(*mismatch_text,
              "[E004] Error: Type mismatch\n"
              "   ╭─[app.kiv:3:6]\n"
              "   │\n"
              " 3 │ aaaa bbbbbb cc\n"
              "   │      ┬  \n"
              "   │      ╰── Expected 'Int', got 'Str'\n"
              "second line\n"
              "───╯\n");

    const CompileError syntax{E::InvalidFunctionSyntax{"map", "each", "Use a lambda", 2}, at("app.kiv", 3, 1, 4, 4)};
    const auto syntax_text = engine::render_diagnostic(with_app_source({syntax}), syntax, Colours::Off);
    ASSERT_TRUE(syntax_text);
    EXPECT_EQ(*syntax_text,
              "[E021] Error: Invalid function syntax in argument 2 of 'each'\n"
              "   ╭─[app.kiv:3:1]\n"
              "   │\n"
              " 3 │ aaaa bbbbbb cc\n"
              "   │ ──┬─  \n"
              "   │   ╰─── Use a lambda\n"
              "   │ \n"
              "   │ Help: Use lambda syntax `(args) { body }` instead of `fn (args) { body }`\n"
              "when passing functions as arguments in map\n"
              "───╯\n");
}

// With colours the report is the renderer's, fed with the mapped fields.
TEST(CompileReportRender, ColouredReportsUseTheMappedFields) {
    struct Case {
        CompileError::Detail detail;
        engine::Report report;
    };
    const std::vector<Case> cases = {
        {E::UnresolvedType{"Foo", "::", "Type 'Foo' is not defined"},
         {"E003", "Unresolved type 'Foo'", "app.kiv", 9, 6, "Type 'Foo' is not defined", std::nullopt}},
        {E::ArityMismatch{"f", "Function 'f' expects 1 arguments, but 2 were provided", 1, 2},
         {"E005", "Arity mismatch for function 'f'", "app.kiv", 9, 6,
          "Expected 1 arguments, got 2\nFunction 'f' expects 1 arguments, but 2 were provided", std::nullopt}},
        {E::InvalidGenericArity{"Box", 0, 1},
         {"E010", "Invalid generic arity for 'Box'", "app.kiv", 9, 6, "Expected 0 parameters, got 1", std::nullopt}},
        {E::InvalidImplementation{"Int", "Str", "m"},
         {"E012", "Invalid implementation: 'Int' -> 'Str'", "app.kiv", 9, 6, "m", std::nullopt}},
        {E::InvalidScheduledFunction{"tick", "Scheduled function must accept an event parameter"},
         {"E019", "Invalid scheduled function 'tick'", "app.kiv", 9, 6,
          "Scheduled function must accept an event parameter",
          "Scheduled functions must accept an event parameter: fn (event) { ... }"}},
    };
    for (const Case& c : cases) {
        const CompileError error{c.detail, at("app.kiv", 3, 6, 9, 6)};
        const auto text = engine::render_diagnostic(with_app_source({error}), error);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, engine::render_report(c.report, app_text, Colours::On));
        EXPECT_TRUE(text->starts_with("\x1b[31m[" + c.report.code + "] Error:\x1b[0m"));
    }
}

TEST(CompileReportRender, SourceLookupFallsBackToPseudoNames) {
    const CompileError unnamed{E::MissingImplementation{"A", "B"}, at(std::nullopt, 1, 1, 0, 1)};
    const CompileError elsewhere{E::MissingImplementation{"A", "B"}, at("other.kiv", 1, 1, 0, 1)};
    CompileErrors by_input{{}, {}};
    by_input.sources.emplace("<input>", "abc");
    const auto unnamed_text = engine::render_diagnostic(by_input, unnamed, Colours::Off);
    ASSERT_TRUE(unnamed_text);
    EXPECT_NE(unnamed_text->find("╭─[<source>:1:1]"), std::string::npos);

    CompileErrors by_source{{}, {}};
    by_source.sources.emplace("<source>", "abc");
    const auto elsewhere_text = engine::render_diagnostic(by_source, elsewhere, Colours::Off);
    ASSERT_TRUE(elsewhere_text);
    EXPECT_NE(elsewhere_text->find("╭─[other.kiv:1:1]"), std::string::npos);

    EXPECT_FALSE(engine::render_diagnostic(CompileErrors{}, unnamed));
    EXPECT_FALSE(engine::render_diagnostic(with_app_source({}), elsewhere));
    EXPECT_FALSE(engine::render_diagnostic(with_app_source({}), CompileError{E::MissingImplementation{"A", "B"}, {}}));
}

TEST(CompileReportFormat, EmptySetSaysNoErrors) { EXPECT_EQ(engine::format_compile_errors(CompileErrors{}), "No errors"); }

TEST(CompileReportFormat, PiecesAreSeparatedByABlankLine) {
    const CompileError drawn{E::MissingImplementation{"A", "B"}, at("app.kiv", 3, 6, 9, 6)};
    const CompileError plain{E::CallLibError{"compilation", "boom"}, std::nullopt};
    const CompileErrors set = with_app_source({drawn, plain, drawn});
    const std::string report = *engine::render_diagnostic(set, drawn, Colours::Off);
    EXPECT_EQ(engine::format_compile_errors(set, Colours::Off),
              report + "\n\n" + "call-lib error for function 'compilation': boom" + "\n\n" + report);
    EXPECT_EQ(engine::format_compile_errors(CompileErrors{{plain}, {}}), "call-lib error for function 'compilation': boom");
}

}  // namespace
