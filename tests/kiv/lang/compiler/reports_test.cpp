// Programs that show each compile error the compiler raises, with the
// report a user sees.

#include <gtest/gtest.h>

#include <regex>

#include "kiv/lang/engine/compile_report.hpp"
#include "support.hpp"

namespace {

using namespace kiv::lang;
using namespace kiv::lang::compiler::test;

std::string report_of(const std::string& source, engine::Colours colours) {
    compiler::Compiler compiler;
    auto result = compile(compiler, source);
    if (result) return "<compiled>";
    return engine::format_compile_errors(result.error(), colours);
}

TEST(CompileReportPrograms, EachRaisedCode) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"v 1\nw missing",
         "[E001] Error: Unresolved variable 'missing'\n"
         "   ╭─[app.kiv:2:3]\n"
         "   │\n"
         " 2 │ w missing\n"
         "   │   ───┬───  \n"
         "   │      ╰───── Variable 'missing' cannot be resolved\n"
         "───╯\n"},
        {"f fn (x: Foo) { x }",
         "[E003] Error: Unresolved type 'Foo'\n"
         "   ╭─[app.kiv:1:10]\n"
         "   │\n"
         " 1 │ f fn (x: Foo) { x }\n"
         "   │          ─┬─  \n"
         "   │           ╰─── Type 'Foo' is not defined\n"
         "───╯\n"},
        {"f fn (x: Int) { x }\nv f(\"s\")",
         "[E004] Error: Type mismatch\n"
         "   ╭─[app.kiv:2:5]\n"
         "   │\n"
         " 2 │ v f(\"s\")\n"
         "   │     ─┬─  \n"
         "   │      ╰─── Expected 'Int', got 'Str'\n"
         "Type mismatch in function 'f' argument 1: expected Int, got Str\n"
         "───╯\n"},
        {"f fn (a, b) { a }\nv f(1)",
         "[E005] Error: Arity mismatch for function 'f'\n"
         "   ╭─[app.kiv:2:4]\n"
         "   │\n"
         " 2 │ v f(1)\n"
         "   │    ┬  \n"
         "   │    ╰── Expected 2 arguments, got 1\n"
         "Function 'f' expects 2 arguments, but 1 were provided\n"
         "───╯\n"},
        // Code generation failures and implementation checks carry no location.
        {"v println(fn (x) 1)",
         "call-lib error for function 'compilation': Use lambda syntax `(args) { body }` instead of `fn (args) { body "
         "}` when passing functions as arguments (argument 1 in call to `println` in namespace `::` at app.kiv:1)"},
        {"Int -> Str fn (x) { 1 }",
         "Invalid implementation 'Int' -> 'Str': Implementation body returns Int, but should return Str"},
    };
    for (const auto& [source, report] : cases) EXPECT_EQ(report_of(source, engine::Colours::Off), report) << source;
}

TEST(CompileReportPrograms, ColoursOnlyAddEscapes) {
    const std::string source = "v 1\nw missing";
    const std::string coloured = report_of(source, engine::Colours::On);
    EXPECT_TRUE(coloured.starts_with("\x1b[31m[E001] Error:\x1b[0m Unresolved variable 'missing'\n")) << coloured;
    EXPECT_EQ(std::regex_replace(coloured, std::regex("\x1b\\[[0-9;]*m"), ""), report_of(source, engine::Colours::Off));
}

}  // namespace
