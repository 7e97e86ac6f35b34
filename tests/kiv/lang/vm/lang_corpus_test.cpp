// The language corpus: every .kiv program under tests/lang/ runs through
// parse, compile and the machine, and its comment lines say what must come
// out:
//   // expect: Int(3)            main's variable `result`, in debug form
//   // expect total: Int(3)      main's variable `total`
//   // error: Runtime error: ... the run fails with this text
//   // events: run:start run:stop   the run's event types, in order (the run
//                                 is recorded with an emitter and a context)

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kiv/lang/emitter/emitter.hpp"
#include "kiv/lang/vm/support.hpp"

namespace kiv::lang::vm::test {
namespace {

namespace fs = std::filesystem;

fs::path corpus_root() {
    const char* root = std::getenv("KIV_SOURCE_DIR");
    return fs::path(root != nullptr ? root : KIV_SOURCE_DIR_FALLBACK) / "tests" / "lang";
}

std::vector<std::string> corpus_files() {
    std::vector<std::string> files;
    if (!fs::exists(corpus_root())) return files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus_root())) {
        if (entry.is_regular_file() && entry.path().extension() == ".kiv")
            files.push_back(fs::relative(entry.path(), corpus_root()).string());
    }
    std::ranges::sort(files);
    return files;
}

struct Expectations {
    std::vector<std::pair<std::string, std::string>> values;  // variable, debug form
    std::optional<std::string> error;
    std::optional<std::vector<std::string>> events;
};

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

Expectations read_expectations(const std::string& source) {
    Expectations expected;
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
        const std::string text = trim(line);
        if (!text.starts_with("// ")) continue;
        const std::string body = text.substr(3);
        const auto colon = body.find(": ");
        if (colon == std::string::npos) continue;
        const std::string key = body.substr(0, colon);
        const std::string value = body.substr(colon + 2);
        if (key == "expect") {
            expected.values.emplace_back("result", value);
        } else if (key.starts_with("expect ")) {
            expected.values.emplace_back(key.substr(7), value);
        } else if (key == "error") {
            expected.error = value;
        } else if (key == "events") {
            std::istringstream words(value);
            expected.events.emplace();
            for (std::string word; words >> word;) expected.events->push_back(word);
        }
    }
    return expected;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class LangCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(LangCorpus, Runs) {
    const std::string source = read_file(corpus_root() / GetParam());
    const Expectations expected = read_expectations(source);
    ASSERT_TRUE(!expected.values.empty() || expected.error || expected.events) << "no expectations in " << GetParam();

    Compiled compiled = compile_source(source);
    VM& vm = *compiled.vm;
    std::shared_ptr<emitter::RecordingEmitter> recorder;
    if (expected.events) {
        recorder = std::make_shared<emitter::RecordingEmitter>();
        vm.set_emitter(recorder);
        vm.execution_context = event::ExecutionContext::for_run(uuid::Uuid::v7(), uuid::Uuid::v7());
    }
    auto outcome = vm.execute();
    if (expected.error) {
        ASSERT_FALSE(outcome) << "the run succeeded with " << outcome->debug_string();
        EXPECT_EQ(outcome.error().to_string(), *expected.error);
    } else {
        ASSERT_TRUE(outcome) << outcome.error().to_string();
    }
    for (const auto& [name, debug_form] : expected.values) {
        auto value = vm.get_namespace_variable("::kiv::main", name);
        EXPECT_EQ(value ? value->debug_string() : "<unset>", debug_form) << "variable " << name;
    }
    if (expected.events) {
        EXPECT_EQ(recorder->event_types(), *expected.events);
    }
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.substr(0, info.param.size() - 4);
    std::ranges::replace_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, LangCorpus, ::testing::ValuesIn(corpus_files()), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LangCorpus);

}  // namespace
}  // namespace kiv::lang::vm::test
