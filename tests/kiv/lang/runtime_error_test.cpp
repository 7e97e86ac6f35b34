#include "kiv/lang/runtime_error.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace engine = kiv::lang::engine;
using engine::Colours;
using kiv::lang::bytecode::SourceLocation;
using kiv::lang::vm::RuntimeError;

RuntimeError error_at(std::uint64_t position, std::uint64_t length, std::optional<std::string> file = std::nullopt) {
    return RuntimeError{
        .message = "Division by zero",
        .instruction_pointer = std::nullopt,
        .function_name = std::nullopt,
        .location = SourceLocation{.file = std::move(file), .line = 1, .column = position + 1, .position = position,
                                   .length = length},
    };
}

// The report the renderer draws for the R001 error over one span.
std::optional<std::string> plain_report(std::string source_name, std::size_t position, std::size_t length,
                                        std::string_view source) {
    const engine::Report report{
        .code = "R001",
        .title = "Runtime Error",
        .source_name = std::move(source_name),
        .position = position,
        .length = length,
        .label = "Division by zero",
        .help = std::nullopt,
    };
    return engine::render_report(report, source, Colours::Off);
}

}  // namespace

TEST(RuntimeErrorReport, DrawsTheSpanWithNotesAfterTheFrame) {
    RuntimeError error = error_at(9, 3, "app.kiv");
    error.function_name = "main";
    error.instruction_pointer = 7;
    const std::string source = "x 1\ny div(x, 0)\n";
    EXPECT_EQ(kiv::lang::render_runtime_error(error, source, Colours::Off),
              "[R001] Error: Runtime Error\n"
              "   ╭─[app.kiv:2:6]\n"
              "   │\n"
              " 2 │ y div(x, 0)\n"
              "   │      ─┬─  \n"
              "   │       ╰─── Division by zero\n"
              "───╯\n"
              "Note: In function: main\n"
              "Note: At instruction: 7\n");
    // Colours change the frame only.
    const auto coloured = kiv::lang::render_runtime_error(error, source);
    ASSERT_TRUE(coloured.has_value());
    EXPECT_NE(coloured->find("\x1b["), std::string::npos);
    EXPECT_TRUE(coloured->ends_with("Note: In function: main\nNote: At instruction: 7\n"));
}

TEST(RuntimeErrorReport, SpanAndSourceName) {
    const std::string source = "abcd";
    struct Case {
        std::string name;
        RuntimeError error;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"no file", error_at(1, 2), plain_report("<source>", 1, 2, source)},
        {"named file", error_at(1, 2, "lib.kiv"), plain_report("lib.kiv", 1, 2, source)},
        {"length 0 marks one character", error_at(2, 0), plain_report("<source>", 2, 1, source)},
        {"cut at the end of the text", error_at(2, 100), plain_report("<source>", 2, 2, source)},
        {"length past 64 bits", error_at(2, UINT64_MAX), plain_report("<source>", 2, 2, source)},
        {"at the very end: an empty span", error_at(4, 3), plain_report("<source>", 4, 0, source)},
    };
    for (const auto& [name, error, expected] : cases) {
        ASSERT_TRUE(expected.has_value()) << name;
        EXPECT_EQ(kiv::lang::render_runtime_error(error, source, Colours::Off), expected) << name;
    }
}

TEST(RuntimeErrorReport, PlainTextOrNothingWhereNoReportFits) {
    const std::string source = "ab\n";
    struct Case {
        std::string name;
        RuntimeError error;
        std::optional<std::string> expected;
    };
    RuntimeError without_location = error_at(0, 1);
    without_location.location.reset();
    RuntimeError past_end = error_at(4, 1);
    past_end.location->line = 2;
    past_end.location->column = 1;
    RuntimeError bad_message = error_at(0, 1);
    bad_message.message = "bad \xFF byte";
    RuntimeError bad_function = error_at(0, 1);
    bad_function.function_name = "f\xC3";
    const std::vector<Case> cases = {
        {"no location", without_location, std::nullopt},
        {"one past the end", past_end, "Runtime error at end of file (line 2, column 1): Division by zero"},
        {"message not UTF-8", bad_message, std::nullopt},
        {"function name not UTF-8", bad_function, std::nullopt},
    };
    for (const auto& [name, error, expected] : cases) {
        EXPECT_EQ(kiv::lang::render_runtime_error(error, source, Colours::Off), expected) << name;
    }
}

TEST(RuntimeErrorReport, EndOfFileComparesBytes) {
    // Two characters in four bytes: position 3 is inside the text's bytes,
    // so it is still drawn as a report, not the end-of-file text.
    const std::string source = "\xC3\xA9\xC3\xA9";
    const auto text = kiv::lang::render_runtime_error(error_at(3, 1), source, Colours::Off);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with("[R001] Error: Runtime Error\n")) << *text;
    EXPECT_EQ(kiv::lang::render_runtime_error(error_at(5, 1), source, Colours::Off),
              "Runtime error at end of file (line 1, column 6): Division by zero");
}
