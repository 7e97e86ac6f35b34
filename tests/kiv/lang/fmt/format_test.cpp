#include "kiv/lang/fmt/format.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fmt = kiv::lang::fmt;

namespace {

struct Case {
    std::string name;
    std::string input;
    std::string expected;
};

void expect_formats(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = fmt::format_source(c.input, 4);
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, c.expected);
    }
}

const std::string long_doc =
    R"(doc: "Fetch the current exchange rates for every configured currency pair from the upstream feed")";

}  // namespace

TEST(FormatWorkedExample, CanonicalLayout) {
    const std::string input =
        "::app ns\n"
        "greet meta {doc: \"Say hello\", tags: [\"demo\"]}\n"
        "fn\n"
        "(name: Str): Str {\n"
        "  concat(\"Hello \", name)\n"
        "}\n"
        "Point type {x: Int, y: Int}";
    const std::string expected =
        "::app ns\n"
        "greet\n"
        "meta {\n"
        "    doc: \"Say hello\",\n"
        "    tags: [\"demo\"]\n"
        "}\n"
        "fn\n"
        "(name: Str): Str {\n"
        "  concat(\"Hello \", name)\n"
        "}\n"
        "\n"
        "Point type {\n"
        "    x: Int,\n"
        "    y: Int\n"
        "}\n";
    const auto result = fmt::format_source(input, 4);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, expected);
}

TEST(FormatWhiteSpace, BlankInputAndLineEnds) {
    for (const std::string blank : {"", " ", "\n\n", " \t\r\n \u3000"}) {
        const auto result = fmt::format_source(blank, 4);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, blank) << "blank input comes back unchanged, without a line feed";
    }
    expect_formats({
        {"line feed appended", "a", "a\n"},
        {"trailing empty lines dropped", "a\n\n \n\t\n", "a\n"},
        {"carriage returns before line feeds", "a\r\nb\r\n", "a\nb\n"},
        {"trailing blanks", "a  \t\nb \n", "a\nb\n"},
        {"non-ASCII trailing space", "a\u3000\u00a0\n", "a\n"},
        {"indentation kept", "  a\n\tb\n    c  \n", "  a\n\tb\n    c\n"},
        {"inner empty lines kept", "a\n\n\nb\n", "a\n\n\nb\n"},
    });
}

TEST(FormatTopLevelBreaks, KeywordsAndMeta) {
    expect_formats({
        {"fn after closing brace", "f fn () {1} fn (x) {x}", "f fn () {1}\nfn (x) {x}\n"},
        {"type and ns too", "{} type {}\n{}  ns", "{}\ntype {\n\n}\n{}\nns\n"},
        {"brace directly before keyword", "{}fn x", "{}fn x\n"},
        {"keyword continues as a word", "{} fns {} fn-x {} fn_y", "{} fns {} fn-x {} fn_y\n"},
        {"nested braces are not top level", "x {{} fn} y", "x {{} fn} y\n"},
        {"text starting with a keyword", "fn main", "fn main\n"},
        {"meta after a word", "request meta {doc: \"x\"}", "request\nmeta {doc: \"x\"}\n"},
        {"meta after ')' or '-'", "f(a) meta {} g- meta {}", "f(a)\nmeta {} g-\nmeta {}\n"},
        {"meta after a brace stays", "{} meta {}", "{} meta {}\n"},
        {"meta without a blank before", "x\tmeta {}\nymeta {}", "x\nmeta {}\nymeta {}\n"},
    });
}

TEST(FormatDefinitionSpacing, ClosingBraceLines) {
    expect_formats({
        {"next arity keeps no empty line", "}\n\n\nfn x\n", "}\nfn x\n"},
        {"parts of the same definition", "}\n\nfn(a)\n}\n\ntype {\n}\n \nns\n", "}\nfn(a)\n}\ntype {\n}\nns\n"},
        {"new definition gets one empty line", "}\nnext-var 1\n", "}\n\nnext-var 1\n"},
        {"existing empty lines kept", "}\n\n\nnext-var 1\n", "}\n\n\nnext-var 1\n"},
        {"namespaced and private names", "}\n::b ns\n}\n_x 1\n", "}\n\n::b ns\n}\n\n_x 1\n"},
        {"other lines unchanged", "}\n(x) {}\n}\n1\n", "}\n(x) {}\n}\n1\n"},
        {"closing brace at the end", "a {\n}\n\n", "a {\n}\n"},
        {"lone ns or type line", "::a\nns\nx 1\ntype\ny\n", "::a\nns\n\nx 1\ntype\n\ny\n"},
        {"lone ns before an empty line", "ns\n\nx\n", "ns\n\nx\n"},
    });
}

TEST(FormatMetaBlocks, Expansion) {
    expect_formats({
        {"single short entry stays", "meta {doc: \"x\"}", "meta {doc: \"x\"}\n"},
        {"two entries", "meta {doc: \"x\", tags: [\"a\", \"b\"]}",
         "meta {\n    doc: \"x\",\n    tags: [\"a\", \"b\"]\n}\n"},
        {"single long entry", "meta {" + long_doc + "}", "meta {\n    " + long_doc + "\n}\n"},
        {"already spread", "meta {\n  doc: \"x\",\n      tags: []\n\n}", "meta {\n    doc: \"x\",\n    tags: []\n}\n"},
        {"nested commas do not split", "meta {a: \"x, y\", b: `p, ${q}`, c: {d: 1, e: 2}, f: [1, 2]}",
         "meta {\n    a: \"x, y\",\n    b: `p, ${q}`,\n    c: {d: 1, e: 2},\n    f: [1, 2]\n}\n"},
        {"parentheses split metadata", "meta {a: f(1, 2)}", "meta {\n    a: f(1,\n    2)\n}\n"},
        {"escaped quote", "meta {a: \"\\\", b\", c: 1}", "meta {\n    a: \"\\\", b\",\n    c: 1\n}\n"},
        {"trailing comma kept", "meta {a, b, }", "meta {\n    a,\n    b,\n}\n"},
        {"white space before the brace", "meta \n\t{a, b}", "meta {\n    a,\n    b\n}\n"},
        {"blank content", "meta {   }", "meta {   }\n"},
        {"no metadata word", "metadata {a, b}", "metadata {a, b}\n"},
        {"meta at the very end", "meta {", "meta {\n"},
        {"meta inside a word", "xmeta {a, b}", "xmeta {\n    a,\n    b\n}\n"},
        {"indented block", "  meta {a, b}", "  meta {\n    a,\n    b\n}\n"},
    });
}

TEST(FormatMetaBlocks, IndentWidth) {
    EXPECT_EQ(fmt::format_source("meta {a, b}", 2).value(), "meta {\n  a,\n  b\n}\n");
    EXPECT_EQ(fmt::format_source("meta {a, b}", 0).value(), "meta {\na,\nb\n}\n");
    EXPECT_EQ(fmt::format_source("T type {a}", fmt::max_indent_width).value(),
              "T type {\n" + std::string(fmt::max_indent_width, ' ') + "a\n}\n");
    const auto too_wide = fmt::format_source("meta {a, b}", fmt::max_indent_width + 1);
    ASSERT_FALSE(too_wide.has_value());
    EXPECT_EQ(too_wide.error(), "indent width 65 exceeds the maximum of 64");
}

TEST(FormatTypeBlocks, OneLineBlocks) {
    expect_formats({
        {"two fields", "Point type {x: Int, y: Int}", "Point type {\n    x: Int,\n    y: Int\n}\n"},
        {"one field", "Id type {v: Str}", "Id type {\n    v: Str\n}\n"},
        {"empty block", "Empty type {}", "Empty type {\n\n}\n"},
        {"spread block left alone", "Point type {\n  x: Int, y: Int\n}", "Point type {\n  x: Int, y: Int\n}\n"},
        {"letter before type", "mytype {a: Int, b: Int}", "mytype {a: Int, b: Int}\n"},
        {"dash before type", "my-type {a: Int}", "my-type {a: Int}\n"},
        {"unterminated", "P type {a: Int", "P type {a: Int\n"},
        {"brackets do not split", "F type {f: Fn(Int, Int), m: {a: 1, b: 2}, v: [1, 2], s: \"a, b\"}",
         "F type {\n    f: Fn(Int, Int),\n    m: {a: 1, b: 2},\n    v: [1, 2],\n    s: \"a, b\"\n}\n"},
        {"brace on the next line", "T type\n{a, b}", "T type {\n    a,\n    b\n}\n"},
        {"unbalanced closer before", ") T type {a, b}", ") T type {a, b}\n"},
        {"inside braces", "x {T type {a, b}}", "x {T type {\n    a,\n    b\n}}\n"},
    });
}

// Strings, templates and comments are data and prose: no step may change
// them, whatever they contain.
TEST(FormatProtection, LiteralsAndCommentsUnchanged) {
    expect_formats({
        {"trailing blanks and CR in a string", "x \"a  \r\nb\t\r\n\"  \r\n", "x \"a  \r\nb\t\r\n\"\n"},
        {"trailing blanks and CR in a template", "t `line  \r\n${x}  \r\nend`\n", "t `line  \r\n${x}  \r\nend`\n"},
        {"trailing blanks and CR in a block comment", "/* note  \r\n  more\t\r\n*/ \r\nx\n",
         "/* note  \r\n  more\t\r\n*/\nx\n"},
        {"line comment keeps its blanks", "x 1 // note  \r\ny // \n", "x 1 // note  \ny // \n"},
        {"white-space-only lines in a string", "s \"a\n   \n\t\n\"\n", "s \"a\n   \n\t\n\"\n"},
        {"} fn inside a string", "s \"} fn\" `} type` /* } ns */ // } fn\n",
         "s \"} fn\" `} type` /* } ns */ // } fn\n"},
        {"meta inside literals", "s \"x meta {a, b}\" // y meta {a, b}\n", "s \"x meta {a, b}\" // y meta {a, b}\n"},
        {"brace line in a string", "s \"\n}\nnext 1\n\"\n", "s \"\n}\nnext 1\n\"\n"},
        {"empty lines in a template", "s `\n}\n\n\nfn x\n`\n", "s `\n}\n\n\nfn x\n`\n"},
        {"ns line in a block comment", "/*\nns\nfoo\n*/\n", "/*\nns\nfoo\n*/\n"},
        {"commas in a comment in a meta block", "meta {doc: \"x\" /* a, b */}", "meta {doc: \"x\" /* a, b */}\n"},
        {"meta block with a line comment", "meta {a: 1, // first\n b: 2}", "meta {a: 1, // first\n b: 2}\n"},
        {"brace in a comment in a meta block", "meta {a /* } meta {x, y} */ }", "meta {a /* } meta {x, y} */ }\n"},
        {"comment in a type block", "P type {x: Int, /* y, z */ w: Int}", "P type {x: Int, /* y, z */ w: Int}\n"},
        {"brace in a comment after a type", "P type {x: Int, // }\n}", "P type {x: Int, // }\n}\n"},
        {"unterminated string in a meta block", "meta {a, \"b, c  ", "meta {a, \"b, c  \n"},
        {"multi-line string in a meta block", "meta {a: \"x,\n  \", b}", "meta {\n    a: \"x,\n  \",\n    b\n}\n"},
        {"escaped quote keeps the string open", "s \"a\\\"  \n}\nfn\"\n", "s \"a\\\"  \n}\nfn\"\n"},
        {"comment of three characters", "/*/ x  \n*/  \n", "/*/ x\n*/\n"},
    });
}

TEST(FormatAudit, FailureMessage) {
    struct AuditCase {
        std::string input;
        std::string error;
    };
    const std::vector<AuditCase> cases{
        {"meta {a, b", "CHAR-AUDIT failed: original has 8 non-whitespace chars, formatted has 9"},
        {"x meta {a, \u00e9", "CHAR-AUDIT failed: original has 9 non-whitespace chars, formatted has 10"},
        // An empty entry is skipped together with its comma.
        {"meta {a,,b}", "CHAR-AUDIT failed: original has 10 non-whitespace chars, formatted has 9"},
        {"T type {, a}", "CHAR-AUDIT failed: original has 9 non-whitespace chars, formatted has 8"},
    };
    for (const auto& c : cases) {
        const auto result = fmt::format_source(c.input, 4);
        ASSERT_FALSE(result.has_value()) << c.input << " gave " << *result;
        EXPECT_EQ(result.error(), c.error);
    }
}

TEST(FormatEntries, MetaNeedsExpansion) {
    struct NeedsCase {
        std::string content;
        bool expected;
    };
    const std::vector<NeedsCase> cases{
        {"", false},
        {"a: 1", false},
        {"a: 1, b: 2", true},
        {"a: \"1, 2\"", false},
        {"a: `1, ${2}`", false},
        {"a: {b, c}", false},
        {"a: [b, c]", false},
        {"a: f(b, c)", true},
        {"a: \"\\\", b\"", false},
        {"a], b", false},
        {std::string(80, 'x'), false},
        {std::string(81, 'x'), true},
        {" " + std::string(79, 'x') + " ", true},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt::detail::meta_needs_expansion(c.content), c.expected) << c.content;
}

TEST(FormatEntries, CommaSplits) {
    using Pieces = std::vector<std::string>;
    struct SplitCase {
        std::string content;
        Pieces meta;
        Pieces type;
    };
    const std::vector<SplitCase> cases{
        {"", {}, {}},
        {"a, b", {"a", " b"}, {"a", " b"}},
        {"a,", {"a"}, {"a"}},
        {",a", {"", "a"}, {"", "a"}},
        {"a, ", {"a", " "}, {"a", " "}},
        {"a,,b", {"a", "", "b"}, {"a", "", "b"}},
        {"f(a, b), c", {"f(a", " b)", " c"}, {"f(a, b)", " c"}},
        {"{a, b}, [c, d]", {"{a, b}", " [c, d]"}, {"{a, b}", " [c, d]"}},
        {"\"a, b\", `c, \\` d`", {"\"a, b\"", " `c, \\` d`"}, {"\"a, b\"", " `c, \\` d`"}},
        {"`a\", b`, \"c`, d\"", {"`a\", b`", " \"c`, d\""}, {"`a\", b`", " \"c`, d\""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt::detail::split_meta_entries(c.content), c.meta) << c.content;
        EXPECT_EQ(fmt::detail::split_type_fields(c.content), c.type) << c.content;
    }
}

// The steps run once each, so a block expanded late meets the line rules of
// the second run only; the layout settles there.
TEST(FormatSettling, SecondRunSettles) {
    const std::vector<Case> cases{
        {"type before a definition", "P type {x: Int, y: Int}\nQ 1", "P type {\n    x: Int,\n    y: Int\n}\n\nQ 1\n"},
        {"meta block before an empty line and fn", "f meta {a, b}\n\nfn () {}",
         "f\nmeta {\n    a,\n    b\n}\nfn () {}\n"},
        {"nested one-line types", "A type {b: B type {x, y}}", "A type {\n    b: B type {\n    x,\n    y\n}\n}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto once = fmt::format_source(c.input, 4);
        ASSERT_TRUE(once.has_value()) << once.error();
        const auto twice = fmt::format_source(*once, 4);
        ASSERT_TRUE(twice.has_value()) << twice.error();
        EXPECT_EQ(*twice, c.expected);
        EXPECT_EQ(fmt::format_source(*twice, 4).value(), *twice);
    }
}

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path corpus_dir() {
    if (const char* root = std::getenv("KIV_SOURCE_DIR")) {
        return std::filesystem::path(root) / "tests" / "kiv" / "lang" / "fmt" / "corpus";
    }
    return std::filesystem::path(__FILE__).parent_path() / "corpus";
}

std::string without_white_space(std::string_view text) {
    std::string kept;
    for (const char c : text) {
        if (std::string_view(" \t\n\r\v\f").find(c) == std::string_view::npos) kept.push_back(c);
    }
    return kept;
}

}  // namespace

TEST(FormatCorpus, StableAndLossless) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(corpus_dir())) {
        if (entry.path().extension() == ".kiv") files.push_back(entry.path());
    }
    ASSERT_GE(files.size(), 4U) << corpus_dir();
    std::ranges::sort(files);
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string source = read_file(file);
        const auto once = fmt::format_source(source, 4);
        ASSERT_TRUE(once.has_value()) << once.error();
        EXPECT_NE(*once, source) << "corpus files are written to need formatting";
        EXPECT_EQ(without_white_space(*once), without_white_space(source));
        const auto twice = fmt::format_source(*once, 4);
        ASSERT_TRUE(twice.has_value()) << twice.error();
        EXPECT_EQ(*twice, *once);
    }
}

namespace {

// The literals and comments of a text, in order, as the formatter's lexical
// rules see them; written independently of the formatter's own scanner.
struct Token {
    std::string text;
    bool line_comment = false;
    bool terminated = false;

    // What formatting must keep: a line comment's line feed and carriage
    // returns are line ending, and an unterminated literal at the end of the
    // text may lose or gain final line feeds.
    std::string kept() const {
        std::string_view kept_text = text;
        const std::string_view dropped = line_comment ? "\r\n" : (terminated ? "" : "\n");
        while (!kept_text.empty() && dropped.find(kept_text.back()) != std::string_view::npos)
            kept_text.remove_suffix(1);
        return std::string(kept_text);
    }
};

std::vector<std::string> kept_literals_and_comments(std::string_view text) {
    enum class State { code, string, template_literal, line_comment, block_comment };
    std::vector<std::string> kept;
    State state = State::code;
    Token token;
    const auto close = [&] {
        token.terminated = true;
        kept.push_back(token.kept());
        token = Token{};
        state = State::code;
    };
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const char c = text[pos];
        const char next = pos + 1 < text.size() ? text[pos + 1] : '\0';
        if (state == State::code) {
            if (c == '/' && (next == '/' || next == '*')) {
                state = next == '/' ? State::line_comment : State::block_comment;
                token.line_comment = next == '/';
            } else if (c == '"' || c == '`') {
                state = c == '"' ? State::string : State::template_literal;
            } else {
                continue;
            }
            token.text.push_back(c);
            continue;
        }
        token.text.push_back(c);
        if (state == State::line_comment && c == '\n') {
            close();
        } else if (state == State::block_comment && c == '*' && next == '/') {
            token.text.push_back(next);
            ++pos;
            close();
        } else if ((state == State::string || state == State::template_literal) && c == '\\' && pos + 1 < text.size()) {
            token.text.push_back(next);
            ++pos;
        } else if ((state == State::string && c == '"') || (state == State::template_literal && c == '`')) {
            close();
        }
    }
    if (state != State::code) kept.push_back(token.kept());
    return kept;
}

std::string random_source(std::mt19937& random) {
    // clang-format off
    static const std::vector<std::string> fragments{
        "meta {", "}", "type {", "\"", "`", "//", "/*", "*/", ",", "fn", "ns", "\n", "\r", " ", "  ", "\t",
        "a", "x", "{", "(", ")", "[", "]", "\\", ":", "-", "}\n", "\n\n",
        // Non-ASCII letters and broken UTF-8.
        "\u00e9", "\xff", "\xe2\x80",
    };
    // clang-format on
    std::uniform_int_distribution<std::size_t> length(1, 24);
    std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
    std::string source;
    for (std::size_t count = length(random); count > 0; --count) source += fragments[pick(random)];
    return source;
}

}  // namespace

// Over many small generated texts: formatting fails only through the audit;
// otherwise it keeps every non-white-space character and every literal and
// comment, ends the text with exactly one line feed, and settles: running it
// again on its own output reaches a fixed point within a few runs. Exact
// idempotence (one run) does not hold in general: blocks expanded by the
// later steps meet the line rules only in the next run, and nested one-line
// type blocks spread one level per run.
TEST(FormatProperty, GeneratedTexts) {
    std::mt19937 random(20240611);
    int formatted = 0;
    for (int iteration = 0; iteration < 20000; ++iteration) {
        const std::string source = random_source(random);
        SCOPED_TRACE(::testing::PrintToString(source));
        const auto result = fmt::format_source(source, 4);
        if (!result) {
            ASSERT_TRUE(result.error().starts_with("CHAR-AUDIT failed: original has ")) << result.error();
            continue;
        }
        ++formatted;
        if (without_white_space(source).empty()) {
            ASSERT_EQ(*result, source);
            continue;
        }
        ASSERT_EQ(without_white_space(*result), without_white_space(source));
        ASSERT_EQ(kept_literals_and_comments(*result), kept_literals_and_comments(source)) << *result;
        ASSERT_TRUE(result->ends_with('\n') && !result->ends_with("\n\n")) << *result;

        std::string current = *result;
        bool settled = false;
        for (int run = 0; run < 25 && !settled; ++run) {
            const auto again = fmt::format_source(current, 4);
            // A failing run leaves the text as it was, as the callers do.
            settled = !again || *again == current;
            if (again) current = *again;
        }
        ASSERT_TRUE(settled) << *result;
    }
    EXPECT_GT(formatted, 10000);
}
