#include "kiv/lang/engine/diagnostic.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine = kiv::lang::engine;
using engine::Colours;
using engine::Report;

namespace {

constexpr std::string_view red = "31";
constexpr std::string_view frame = "38;5;246";
constexpr std::string_view margin = "38;5;240";
constexpr std::string_view mark = "38;5;201";
constexpr std::string_view text = "38;5;249";
constexpr std::string_view help = "38;5;115";

// One coloured piece.
std::string one(std::string_view colour, std::string_view piece) {
    return "\x1b[" + std::string(colour) + "m" + std::string(piece) + "\x1b[0m";
}

// Every character its own coloured piece.
std::string each(std::string_view colour, std::string_view characters) {
    std::string out;
    std::size_t pos = 0;
    while (pos < characters.size()) {
        std::size_t length = 1;
        while (pos + length < characters.size() &&
               (static_cast<unsigned char>(characters[pos + length]) & 0xC0) == 0x80) {
            ++length;
        }
        out += one(colour, characters.substr(pos, length));
        pos += length;
    }
    return out;
}

std::string without_colours(std::string_view coloured) {
    std::string out;
    for (std::size_t i = 0; i < coloured.size(); ++i) {
        if (coloured[i] != '\x1b') {
            out += coloured[i];
            continue;
        }
        i = coloured.find('m', i);
    }
    return out;
}

// Frame rows, for a margin of `width` digits.
std::string reference(std::size_t width, std::string_view where) {
    return std::string(width + 2, ' ') + one(frame, "╭") + one(frame, "─") + one(frame, "[") + std::string(where) +
           one(frame, "]") + "\n";
}

std::string spacer(std::size_t width) { return std::string(width + 2, ' ') + one(frame, "│") + "\n"; }

std::string numbered(std::string_view number) { return " " + one(frame, std::string(number) + " │") + " "; }

std::string marks_margin(std::size_t width) { return " " + one(margin, std::string(width + 1, ' ') + "│") + " "; }

std::string closing(std::size_t width) {
    std::string rule;
    for (std::size_t i = 0; i < width + 2; ++i) rule += "─";
    return one(frame, rule + "╯") + "\n";
}

std::string spaces(std::size_t count) { return std::string(count, ' '); }

struct RenderCase {
    std::string name;
    Report report;
    std::string source;
    std::string expected;
};

Report report(std::string code, std::string title, std::size_t position, std::size_t length, std::string label,
              std::optional<std::string> help_text = std::nullopt) {
    return {std::move(code), std::move(title), "app.kiv", position, length, std::move(label), std::move(help_text)};
}

std::vector<RenderCase> render_cases() {
    std::vector<RenderCase> cases;
    cases.push_back({"one-line source", report("P001", "Parse Error", 6, 1, "Expected RightParen"), "(+ 1 2]",
                     one(red, "[P001] Error:") + " Parse Error\n" + reference(1, "app.kiv:1:7") + spacer(1) +
                         numbered("1") + each(text, "(+ 1 2") + one(mark, "]") + "\n" + marks_margin(1) + spaces(6) +
                         one(mark, "┬") + "  \n" + marks_margin(1) + spaces(6) + each(mark, "╰──") +
                         " Expected RightParen\n" + closing(1)});
    cases.push_back(
        {"middle of a multi-line source",
         report("E013", "Missing implementation: 'A' -> 'B' not defined", 18, 6, "Implementation required here"),
         "first\nsecond\naaaa bbbbbb cc\nlast\n",
         one(red, "[E013] Error:") + " Missing implementation: 'A' -> 'B' not defined\n" + reference(1, "app.kiv:3:6") +
             spacer(1) + numbered("3") + each(text, "aaaa ") + each(mark, "bbbbbb") + each(text, " cc") + "\n" +
             marks_margin(1) + spaces(5) + each(mark, "───┬──") + "  \n" + marks_margin(1) + spaces(8) +
             each(mark, "╰────") + " Implementation required here\n" + closing(1)});
    cases.push_back({"line 10 widens every margin", report("E001", "Unresolved variable 'y'", 22, 1, "Undefined"),
                     "a\na\na\na\na\na\na\na\na\nx = y",
                     one(red, "[E001] Error:") + " Unresolved variable 'y'\n" + reference(2, "app.kiv:10:5") +
                         spacer(2) + numbered("10") + each(text, "x = ") + one(mark, "y") + "\n" + marks_margin(2) +
                         spaces(4) + one(mark, "┬") + "  \n" + marks_margin(2) + spaces(4) + each(mark, "╰──") +
                         " Undefined\n" + closing(2)});
    cases.push_back({"span ending at the end of its line", report("P001", "Parse Error", 4, 3, "here"), "abc def\nxyz",
                     one(red, "[P001] Error:") + " Parse Error\n" + reference(1, "app.kiv:1:5") + spacer(1) +
                         numbered("1") + each(text, "abc ") + each(mark, "def") + "\n" + marks_margin(1) + spaces(4) +
                         each(mark, "─┬─") + "  \n" + marks_margin(1) + spaces(5) + each(mark, "╰───") + " here\n" +
                         closing(1)});
    cases.push_back({"span on the line break", report("P001", "Parse Error", 7, 1, "here"), "abc def\nxyz",
                     one(red, "[P001] Error:") + " Parse Error\n" + reference(1, "app.kiv:1:8") + spacer(1) +
                         numbered("1") + each(text, "abc def") + "\n" + marks_margin(1) + spaces(7) + one(mark, "┬") +
                         "  \n" + marks_margin(1) + spaces(7) + each(mark, "╰──") + " here\n" + closing(1)});
    cases.push_back({"span in trailing whitespace, which is not shown", report("P001", "Parse Error", 4, 1, "here"),
                     "abc   \nx",
                     one(red, "[P001] Error:") + " Parse Error\n" + reference(1, "app.kiv:1:5") + spacer(1) +
                         numbered("1") + each(text, "abc") + "\n" + marks_margin(1) + spaces(4) + one(mark, "┬") +
                         "  \n" + marks_margin(1) + spaces(4) + each(mark, "╰──") + " here\n" + closing(1)});
    cases.push_back({"zero length marks one character", report("P001", "Parse Error", 3, 0, "here"), "(+ 1 2",
                     one(red, "[P001] Error:") + " Parse Error\n" + reference(1, "app.kiv:1:4") + spacer(1) +
                         numbered("1") + each(text, "(+ ") + one(mark, "1") + each(text, " 2") + "\n" +
                         marks_margin(1) + spaces(3) + one(mark, "┬") + "  \n" + marks_margin(1) + spaces(3) +
                         each(mark, "╰──") + " here\n" + closing(1)});
    cases.push_back({"two characters put the marker on the second", report("P001", "Parse Error", 1, 2, "here"), "abcd",
                     one(red, "[P001] Error:") + " Parse Error\n" + reference(1, "app.kiv:1:2") + spacer(1) +
                         numbered("1") + one(text, "a") + each(mark, "bc") + one(text, "d") + "\n" + marks_margin(1) +
                         spaces(1) + each(mark, "─┬") + "  \n" + marks_margin(1) + spaces(2) + each(mark, "╰──") +
                         " here\n" + closing(1)});
    cases.push_back({"end of a source without final break",
                     report("P001", "Parse Error", 6, 0, "Unexpected end of file: Expected RightParen"), "(+ 1 2",
                     one(red, "[P001] Error:") + " Parse Error\n" + reference(1, "app.kiv:1:7") + spacer(1) +
                         numbered("1") + each(text, "(+ 1 2") + "\n" + marks_margin(1) + spaces(6) + one(mark, "┬") +
                         "  \n" + marks_margin(1) + spaces(6) + each(mark, "╰──") +
                         " Unexpected end of file: Expected RightParen\n" + closing(1)});
    cases.push_back({"end of a source with final break", report("P001", "Parse Error", 5, 0, "end"), "(+ 1\n",
                     one(red, "[P001] Error:") + " Parse Error\n" + reference(1, "app.kiv:2:1") + spacer(1) +
                         numbered("2") + "\n" + marks_margin(1) + one(mark, "┬") + "  \n" + marks_margin(1) +
                         each(mark, "╰──") + " end\n" + closing(1)});
    cases.push_back({"a tab at the line start is four columns", report("P001", "Parse Error", 5, 1, "here"), "\tx = y",
                     one(red, "[P001] Error:") + " Parse Error\n" + reference(1, "app.kiv:1:6") + spacer(1) +
                         numbered("1") + one(text, "    ") + each(text, "x = ") + one(mark, "y") + "\n" +
                         marks_margin(1) + spaces(8) + one(mark, "┬") + "  \n" + marks_margin(1) + spaces(8) +
                         each(mark, "╰──") + " here\n" + closing(1)});
    // Tab stops count characters from the line start, not displayed columns.
    cases.push_back({"a later tab reaches the next multiple of four characters",
                     report("P001", "Parse Error", 4, 1, "here"), "\tif\tz",
                     one(red, "[P001] Error:") + " Parse Error\n" + reference(1, "app.kiv:1:5") + spacer(1) +
                         numbered("1") + one(text, "    ") + each(text, "if") + one(text, " ") + one(mark, "z") + "\n" +
                         marks_margin(1) + spaces(7) + one(mark, "┬") + "  \n" + marks_margin(1) + spaces(7) +
                         each(mark, "╰──") + " here\n" + closing(1)});
    cases.push_back({"marks under a tab fill its width", report("P001", "Parse Error", 0, 3, "here"), "a\tb",
                     one(red, "[P001] Error:") + " Parse Error\n" + reference(1, "app.kiv:1:1") + spacer(1) +
                         numbered("1") + one(mark, "a") + one(mark, "   ") + one(mark, "b") + "\n" + marks_margin(1) +
                         each(mark, "─┬───") + "  \n" + marks_margin(1) + " " + each(mark, "╰─────") + " here\n" +
                         closing(1)});
    cases.push_back({"other whitespace is one space", report("P001", "Parse Error", 2, 1, "here"), "a\u3000b",
                     one(red, "[P001] Error:") + " Parse Error\n" + reference(1, "app.kiv:1:3") + spacer(1) +
                         numbered("1") + each(text, "a ") + one(mark, "b") + "\n" + marks_margin(1) + spaces(2) +
                         one(mark, "┬") + "  \n" + marks_margin(1) + spaces(2) + each(mark, "╰──") + " here\n" +
                         closing(1)});
    cases.push_back({"offsets count characters, not bytes", report("P001", "Parse Error", 8, 1, "here"), "é = ü + x",
                     one(red, "[P001] Error:") + " Parse Error\n" + reference(1, "app.kiv:1:9") + spacer(1) +
                         numbered("1") + each(text, "é = ü + ") + one(mark, "x") + "\n" + marks_margin(1) + spaces(8) +
                         one(mark, "┬") + "  \n" + marks_margin(1) + spaces(8) + each(mark, "╰──") + " here\n" +
                         closing(1)});
    cases.push_back({"wide characters take two columns", report("P001", "Parse Error", 5, 1, "here"), "名前 = x",
                     one(red, "[P001] Error:") + " Parse Error\n" + reference(1, "app.kiv:1:6") + spacer(1) +
                         numbered("1") + each(text, "名前 = ") + one(mark, "x") + "\n" + marks_margin(1) + spaces(7) +
                         one(mark, "┬") + "  \n" + marks_margin(1) + spaces(7) + each(mark, "╰──") + " here\n" +
                         closing(1)});
    cases.push_back({"marks under wide characters are followed by a horizontal",
                     report("P001", "Parse Error", 0, 2, "here"), "名前",
                     one(red, "[P001] Error:") + " Parse Error\n" + reference(1, "app.kiv:1:1") + spacer(1) +
                         numbered("1") + each(mark, "名前") + "\n" + marks_margin(1) + each(mark, "──┬─") + "  \n" +
                         marks_margin(1) + spaces(2) + each(mark, "╰───") + " here\n" + closing(1)});
    cases.push_back({"combining marks take no column", report("P001", "Parse Error", 3, 1, "here"), "e\u0301 x",
                     one(red, "[P001] Error:") + " Parse Error\n" + reference(1, "app.kiv:1:4") + spacer(1) +
                         numbered("1") + each(text, "e\u0301 ") + one(mark, "x") + "\n" + marks_margin(1) + spaces(2) +
                         one(mark, "┬") + "  \n" + marks_margin(1) + spaces(2) + each(mark, "╰──") + " here\n" +
                         closing(1)});
    cases.push_back({"every kind of line break, CR LF as one", report("P001", "Parse Error", 7, 1, "here"),
                     "a\r\nb\u2028c\u0085d",
                     one(red, "[P001] Error:") + " Parse Error\n" + reference(1, "app.kiv:4:1") + spacer(1) +
                         numbered("4") + one(mark, "d") + "\n" + marks_margin(1) + one(mark, "┬") + "  \n" +
                         marks_margin(1) + each(mark, "╰──") + " here\n" + closing(1)});
    cases.push_back({"help row",
                     report("E019", "Invalid scheduled function 'f'", 9, 1, "Expected event parameter",
                            "Scheduled functions must accept an event parameter: fn (event) { ... }"),
                     "schedule(f)",
                     one(red, "[E019] Error:") + " Invalid scheduled function 'f'\n" + reference(1, "app.kiv:1:10") +
                         spacer(1) + numbered("1") + each(text, "schedule(") + one(mark, "f") + one(text, ")") + "\n" +
                         marks_margin(1) + spaces(9) + one(mark, "┬") + "  \n" + marks_margin(1) + spaces(9) +
                         each(mark, "╰──") + " Expected event parameter\n" + marks_margin(1) + "\n" + marks_margin(1) +
                         one(help, "Help") +
                         ": Scheduled functions must accept an event parameter: fn (event) { ... }\n" + closing(1)});
    cases.push_back({"help with a line break starts its second line at the first column",
                     report("E021", "Invalid function syntax in argument 1 of 'map'", 4, 2, "Function literal",
                            "Use lambda syntax `(args) { body }` instead of `fn (args) { body }`\n"
                            "when passing functions as arguments in map"),
                     "map fn",
                     one(red, "[E021] Error:") + " Invalid function syntax in argument 1 of 'map'\n" +
                         reference(1, "app.kiv:1:5") + spacer(1) + numbered("1") + each(text, "map ") +
                         each(mark, "fn") + "\n" + marks_margin(1) + spaces(4) + each(mark, "─┬") + "  \n" +
                         marks_margin(1) + spaces(5) + each(mark, "╰──") + " Function literal\n" + marks_margin(1) +
                         "\n" + marks_margin(1) + one(help, "Help") +
                         ": Use lambda syntax `(args) { body }` instead of `fn (args) { body }`\n"
                         "when passing functions as arguments in map\n" +
                         closing(1)});
    cases.push_back({"span over several lines draws a bracket and one gap row",
                     report("E004", "Type mismatch", 7, 15, "Expected 'Int', got 'Text'\nin f", "Annotate the result"),
                     "fn f() {\n  a\n  b\n  c\n}",
                     one(red, "[E004] Error:") + " Type mismatch\n" + reference(1, "app.kiv:1:8") + spacer(1) +
                         numbered("1") + each(mark, "╭─▶") + " " + each(text, "fn f() ") + one(mark, "{") + "\n" + " " +
                         one(margin, "  ┆") + " " + one(mark, "┆") + "   \n" + numbered("5") + each(mark, "├─▶") + " " +
                         one(mark, "}") + "\n" + marks_margin(1) + one(mark, "│") + "   " + spaces(3) + "\n" +
                         marks_margin(1) + each(mark, "╰───") + each(mark, "───") +
                         " Expected 'Int', got 'Text'\nin f\n" + marks_margin(1) + spaces(4) + "\n" + marks_margin(1) +
                         spaces(4) + one(help, "Help") + ": Annotate the result\n" + closing(1)});
    cases.push_back({"span over adjacent lines sized by its last line number",
                     report("E018", "Incompatible flow branch types", 16, 5, "Branch types: Int, Text"),
                     "x\nx\nx\nx\nx\nx\nx\nx\n(a\nb)",
                     one(red, "[E018] Error:") + " Incompatible flow branch types\n" + reference(2, "app.kiv:9:1") +
                         spacer(2) + numbered(" 9") + each(mark, "╭─▶") + " " + each(mark, "(a") + "\n" +
                         numbered("10") + each(mark, "├─▶") + " " + each(mark, "b)") + "\n" + marks_margin(2) +
                         one(mark, "│") + "   " + spaces(4) + "\n" + marks_margin(2) + each(mark, "╰───") +
                         each(mark, "────") + " Branch types: Int, Text\n" + closing(2)});
    cases.push_back({"position beyond the source is named but not shown",
                     report("E001", "Unresolved variable 'x'", 4, 1, "Undefined", "Define it first"), "abc",
                     one(red, "[E001] Error:") + " Unresolved variable 'x'\n" + reference(1, "app.kiv:?:?") +
                         spacer(1) + marks_margin(1) + "\n" + marks_margin(1) + one(help, "Help") +
                         ": Define it first\n" + closing(1)});
    return cases;
}

}  // namespace

TEST(DiagnosticReport, RendersLayoutAndColours) {
    for (const auto& c : render_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::render_report(c.report, c.source), c.expected);
        EXPECT_EQ(engine::render_report(c.report, c.source, Colours::Off), without_colours(c.expected));
    }
}

TEST(DiagnosticReport, PlainTextWithColoursOff) {
    const Report missing =
        report("E013", "Missing implementation: 'A' -> 'B' not defined", 18, 6, "Implementation required here");
    EXPECT_EQ(engine::render_report(missing, "first\nsecond\naaaa bbbbbb cc\nlast\n", Colours::Off),
              "[E013] Error: Missing implementation: 'A' -> 'B' not defined\n"
              "   ╭─[app.kiv:3:6]\n"
              "   │\n"
              " 3 │ aaaa bbbbbb cc\n"
              "   │      ───┬──  \n"
              "   │         ╰──── Implementation required here\n"
              "───╯\n");
}

TEST(DiagnosticReport, SpanPastTheEndIsCutOneCharacterPastIt) {
    const auto cut = engine::render_report(report("P001", "Parse Error", 0, 3, "here"), "ab");
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(engine::render_report(report("P001", "Parse Error", 0, 7, "here"), "ab"), cut);
    EXPECT_EQ(
        engine::render_report(report("P001", "Parse Error", 0, std::numeric_limits<std::size_t>::max(), "here"), "ab"),
        cut);
    const auto far = engine::render_report(
        report("P001", "Parse Error", std::numeric_limits<std::size_t>::max(), 1, "here"), "ab", Colours::Off);
    ASSERT_TRUE(far.has_value());
    EXPECT_NE(far->find("[app.kiv:?:?]"), std::string::npos);
}

TEST(DiagnosticReport, NothingWhenTheReportWouldNotBeUtf8) {
    struct NothingCase {
        std::string name;
        Report report;
        std::string source;
    };
    Report bad_title = report("P001", "Parse \xff", 0, 1, "here");
    Report bad_name = report("P001", "Parse Error", 0, 1, "here");
    bad_name.source_name = "app\xc3.kiv";
    const std::vector<NothingCase> cases = {
        {"invalid byte on the shown line", report("P001", "Parse Error", 0, 1, "here"), "ab\xff c"},
        {"overlong sequence on the shown line", report("P001", "Parse Error", 0, 1, "here"), "a\xc0\xaf"},
        {"encoded surrogate on the shown line", report("P001", "Parse Error", 0, 1, "here"), "a\xed\xa0\x80"},
        {"invalid label", report("P001", "Parse Error", 0, 1, "\xfe"), "ab"},
        {"invalid help", report("P001", "Parse Error", 0, 1, "here", "\x80"), "ab"},
        {"invalid title", bad_title, "ab"},
        {"invalid source name", bad_name, "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::render_report(c.report, c.source), std::nullopt);
        EXPECT_EQ(engine::render_report(c.report, c.source, Colours::Off), std::nullopt);
    }
}

TEST(DiagnosticReport, InvalidBytesOnLinesNotShownDoNotMatter) {
    const auto rendered =
        engine::render_report(report("P001", "Parse Error", 3, 1, "here"), "\xff\xfe\nab", Colours::Off);
    ASSERT_TRUE(rendered.has_value());
    EXPECT_NE(rendered->find(" 2 │ ab\n"), std::string::npos);
    EXPECT_NE(rendered->find("[app.kiv:2:1]"), std::string::npos);
}
