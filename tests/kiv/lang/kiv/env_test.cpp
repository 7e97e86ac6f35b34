#include "kiv/lang/kiv/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kiv/lang/kiv/native_call.hpp"
#include "kiv/lang/vm/support.hpp"
#include "kiv/log.hpp"
#include "kiv/val/val_map.hpp"

namespace {

using namespace kiv::lang::kiv::test;
using kiv::lang::kiv::KivlibResult;
using kiv::lang::vm::VM;
using ::kiv::val::Val;

KivlibResult call(VM& vm, std::string_view name, const std::vector<Val>& args) { return call_native(name, vm, args); }

std::unique_ptr<VM> new_vm(bool isolation) {
    return kiv::lang::vm::test::ProgramBuilder{}.vm(Val::map({{Val::str("isolation"), Val::boolean(isolation)}}));
}

Val str(std::string_view text) { return Val::str(text); }

// Sets the test's variables for one test and removes them after it.
class EnvNatives : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("KIV_ENV_TEST_SET", "value", 1);
        ::setenv("KIV_ENV_TEST_EMPTY", "", 1);
        ::setenv("KIV_ENV_TEST_BAD", "a\xFF", 1);
        ::unsetenv("KIV_ENV_TEST_UNSET");
    }
    void TearDown() override {
        for (const char* name : {"KIV_ENV_TEST_SET", "KIV_ENV_TEST_EMPTY", "KIV_ENV_TEST_BAD"}) ::unsetenv(name);
    }
};

}  // namespace

TEST_F(EnvNatives, GetReadsTheEnvironmentOrAnswersTheDefault) {
    auto vm = new_vm(false);
    const struct {
        std::vector<Val> args;
        std::string outcome;
    } cases[] = {
        {{str("KIV_ENV_TEST_SET"), str("d")}, R"(Str("value"))"},
        {{str("KIV_ENV_TEST_EMPTY"), str("d")}, R"(Str(""))"},
        {{str("KIV_ENV_TEST_UNSET"), str("d")}, R"(Str("d"))"},
        {{str("KIV_ENV_TEST_BAD"), str("d")}, R"(Str("d"))"},
        {{str("kiv_env_test_set"), str("d")}, R"(Str("d"))"},
        {{int_(5), str("d")}, R"(Str("d"))"},
        {{str("KIV_ENV_TEST_SET"), int_(5)}, "error: Both name and default value must be strings"},
        {{int_(5), int_(5)}, "error: Both name and default value must be strings"},
        {{str("KIV_ENV_TEST_SET")}, "error: ::kiv::env/get expects 2 arguments, got 1"},
        {{}, "error: ::kiv::env/get expects 2 arguments, got 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(call(*vm, "::kiv::env/get", c.args)), c.outcome);
}

TEST_F(EnvNatives, IsolationAnswersDefaultsAndAnEmptyMap) {
    kiv::lang::vm::test::VmLogCapture log(spdlog::level::debug, ::kiv::log::target("kiv::lang::kiv::env"));
    auto vm = new_vm(true);
    const struct {
        std::vector<Val> args;
        std::string outcome;
    } cases[] = {
        {{str("KIV_ENV_TEST_SET"), str("d")}, R"(Str("d"))"},
        {{int_(5), str("d")}, R"(Str("d"))"},
        {{str("KIV_ENV_TEST_SET"), int_(5)}, "error: Default value must be a string"},
        {{str("KIV_ENV_TEST_SET")}, "error: ::kiv::env/get expects 2 arguments, got 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(call(*vm, "::kiv::env/get", c.args)), c.outcome);
    EXPECT_EQ(outcome(call(*vm, "::kiv::env/get-all", {})), Val::new_map().debug_string());
    EXPECT_TRUE(log.contains("Isolation mode: ::kiv::env/get('KIV_ENV_TEST_SET') blocked, returning default"));
    EXPECT_TRUE(log.contains("Isolation mode: ::kiv::env/get-all() blocked, returning empty map"));
}

TEST_F(EnvNatives, GetAllMapsEveryUnicodeVariable) {
    auto vm = new_vm(false);
    const auto all = call(*vm, "::kiv::env/get-all", {});
    ASSERT_TRUE(all.has_value() && all->is_map());
    const auto* set = all->get("KIV_ENV_TEST_SET");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->debug_string(), R"(Str("value"))");
    EXPECT_NE(all->get("KIV_ENV_TEST_EMPTY"), nullptr);
    EXPECT_EQ(all->get("KIV_ENV_TEST_BAD"), nullptr);
    EXPECT_EQ(all->get("KIV_ENV_TEST_UNSET"), nullptr);
    for (const auto& [name, value] : all->as_map()) EXPECT_TRUE(name.is_str() && value.is_str());
    EXPECT_EQ(outcome(call(*vm, "::kiv::env/get-all", {int_(1)})), "error: ::kiv::env/get-all expects 0 arguments");
}
