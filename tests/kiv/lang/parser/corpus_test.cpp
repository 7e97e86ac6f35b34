// Every corpus program parses, formats to a fixed point, and still parses
// to the same definitions after formatting.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kiv/lang/fmt/format.hpp"
#include "kiv/lang/parser/parser.hpp"

namespace kiv::lang::parser {
namespace {

std::filesystem::path corpus_dir() {
    if (const char* root = std::getenv("KIV_SOURCE_DIR")) return std::filesystem::path(root) / "tests/kiv/lang/parser/corpus";
    return std::filesystem::path(__FILE__).parent_path() / "corpus";
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Namespace, name and kind of every definition, in order; positions differ
// after formatting, so they are left out.
std::vector<std::string> outline(const ast::Program& program) {
    std::vector<std::string> lines;
    for (const auto& [path, ns] : program.namespaces)
        for (const auto& [var, value] : ns.scope)
            lines.push_back(path.to_string() + "/" + var.sym.name + " " + std::string(ast::kind_name(value.kind())));
    return lines;
}

TEST(ParserCorpus, ParsesAndFormatsToAFixedPoint) {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus_dir())) {
        if (entry.path().extension() != ".kiv") continue;
        ++files;
        const std::string name = entry.path().filename().string();
        const std::string source = read_file(entry.path());
        auto program = parse_source(source, name);
        ASSERT_TRUE(program) << program.error().to_string();

        auto once = fmt::format_source(source, 4);
        ASSERT_TRUE(once) << name << ": " << once.error();
        auto twice = fmt::format_source(*once, 4);
        ASSERT_TRUE(twice) << name << ": " << twice.error();
        EXPECT_EQ(*twice, *once) << name;

        auto reparsed = parse_source(*once, name);
        ASSERT_TRUE(reparsed) << reparsed.error().to_string();
        EXPECT_EQ(outline(*reparsed), outline(*program)) << name;
    }
    EXPECT_GE(files, 3u);
}

}  // namespace
}  // namespace kiv::lang::parser
