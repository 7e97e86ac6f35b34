#include "kiv/lang/kiv/ctx.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kiv/lang/event/execution_context.hpp"
#include "kiv/lang/kiv/native_call.hpp"
#include "kiv/lang/vm/support.hpp"
#include "kiv/log.hpp"
#include "kiv/uuid/uuid.hpp"

namespace {

using namespace kiv::lang::kiv::test;
namespace ctx = kiv::lang::kiv::ctx;
using kiv::lang::kiv::KivlibResult;
using kiv::lang::vm::VM;
using ::kiv::val::Val;

KivlibResult call(VM& vm, std::string_view name, const std::vector<Val>& args) { return call_native(name, vm, args); }

std::unique_ptr<VM> new_vm() { return kiv::lang::vm::test::ProgramBuilder{}.vm(); }

Val str(std::string_view text) { return Val::str(text); }

// Bytes 0, 1, 2, ... wrapping at 251, so a long run also wraps the length
// byte of the last block.
std::string counting_bytes(std::size_t length) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(i % 251));
    return bytes;
}

}  // namespace

// Expected values come from an independent SipHash-1-3 with a zero key.
TEST(CtxSipHasher13, MatchesReferenceValuesWhateverTheWriteSizes) {
    const struct {
        std::string message;
        std::uint64_t hash;
    } cases[] = {
        {"a", 4644417185603328019ULL},
        {"abcdefgh", 4574395652268504554ULL},
        {"hello world, more than 8", 13584870767399869790ULL},
        {counting_bytes(7), 3389392686435873370ULL},
        {counting_bytes(8), 16921169381604339434ULL},
        {counting_bytes(15), 17514137373579004394ULL},
        {counting_bytes(16), 9904005486622393783ULL},
        {counting_bytes(300), 4632014711632435302ULL},
    };
    for (const auto& c : cases) {
        const auto size = c.message.size();
        ctx::SipHasher13 whole;
        whole.write_bytes(c.message.data(), size);
        EXPECT_EQ(whole.finish(), c.hash) << "length " << size;
        ctx::SipHasher13 bytewise;
        for (char byte : c.message) bytewise.write_u8(static_cast<std::uint8_t>(byte));
        EXPECT_EQ(bytewise.finish(), c.hash) << "length " << size;
        ctx::SipHasher13 in_threes;
        for (std::size_t at = 0; at < size; at += 3)
            in_threes.write_bytes(c.message.data() + at, std::min<std::size_t>(3, size - at));
        EXPECT_EQ(in_threes.finish(), c.hash) << "length " << size;
    }
    ctx::SipHasher13 number;
    number.write_u64(0x0706050403020100ULL);
    EXPECT_EQ(number.finish(), 16921169381604339434ULL) << "a u64 is written little-endian";
}

TEST(CtxFingerprint, DependsOnTheValueOnly) {
    const Val ab = Val::map({{str("a"), int_(1)}, {str("b"), int_(2)}});
    const Val ba = Val::map({{str("b"), int_(2)}, {str("a"), int_(1)}});
    EXPECT_EQ(ctx::secret_fingerprint(ab), ctx::secret_fingerprint(ba));
    EXPECT_EQ(ctx::secret_fingerprint(str("s")), ctx::secret_fingerprint(str("s")));
    EXPECT_NE(ctx::secret_fingerprint(str("s")), ctx::secret_fingerprint(str("t")));
    EXPECT_NE(ctx::secret_fingerprint(int_(1)), ctx::secret_fingerprint(Val::byte(1)));
    // A secret read as 2.50 is still masked where it turns up as 2.5.
    EXPECT_EQ(ctx::secret_fingerprint(dec("2.50")), ctx::secret_fingerprint(dec("2.5")));
}

TEST(CtxGet, AnswersTheStoredValueOrNull) {
    auto vm = new_vm();
    vm->context_storage.insert_or_assign("prepared", int_(5));
    vm->context_storage.insert_or_assign("empty", Val::null());
    EXPECT_EQ(outcome(call(*vm, "::kiv::ctx/get", {str("prepared")})), "Int(5)");
    EXPECT_EQ(outcome(call(*vm, "::kiv::ctx/get", {str("empty")})), "Null");
    EXPECT_EQ(outcome(call(*vm, "::kiv::ctx/get", {str("absent")})), "Null");
    EXPECT_EQ(outcome(call(*vm, "::kiv::ctx/get", {str("PREPARED")})), "Null");
    EXPECT_TRUE(vm->secret_value_hashes.empty());
}

TEST(CtxSet, StoresPairsAndMapsAndAnswersTheirArgument) {
    for (const std::string_view native : {"::kiv::ctx/set", "::kiv::ctx/set-secret"}) {
        auto vm = new_vm();
        EXPECT_EQ(outcome(call(*vm, native, {str("k"), int_(1)})), "Int(1)");
        EXPECT_EQ(outcome(call(*vm, native, {str("k"), int_(2)})), "Int(2)");
        const Val map = Val::map({{str("m"), str("v")}, {str("n"), Val::null()}});
        EXPECT_EQ(outcome(call(*vm, native, {map})), map.debug_string());
        EXPECT_EQ(outcome(call(*vm, native, {Val::new_map()})), Val::new_map().debug_string());
        EXPECT_EQ(vm->context_storage.size(), 3u) << native;
        EXPECT_EQ(outcome(call(*vm, "::kiv::ctx/get", {str("k")})), "Int(2)");
        EXPECT_EQ(outcome(call(*vm, "::kiv::ctx/get", {str("m")})), R"(Str("v"))");
        EXPECT_EQ(vm->secret_keys.size(), native == "::kiv::ctx/set" ? 0u : 3u) << native;
    }
}

TEST(CtxSet, RejectsMisuseAndKeepsMapEntriesBeforeABadKey) {
    for (const std::string prefix : {"::kiv::ctx/set", "::kiv::ctx/set-secret"}) {
        const Val mixed = Val::map({{str("first"), int_(1)}, {int_(2), int_(2)}, {str("third"), int_(3)}});
        const struct {
            std::vector<Val> args;
            std::string error;
        } cases[] = {
            {{int_(1), int_(2)}, prefix + " key must be a string"},
            {{str("k")}, prefix + " with 1 argument requires a Map"},
            {{}, prefix + " requires 1 (Map) or 2 (key, value) arguments"},
            {{str("a"), str("b"), str("c")}, prefix + " requires 1 (Map) or 2 (key, value) arguments"},
            {{mixed}, prefix + " map keys must be strings, got: Int(2)"},
        };
        auto vm = new_vm();
        for (const auto& c : cases) EXPECT_EQ(outcome(call(*vm, prefix, c.args)), "error: " + c.error);
        EXPECT_EQ(vm->context_storage.size(), 1u) << prefix;
        EXPECT_TRUE(vm->context_storage.contains("first")) << prefix;
    }
    auto vm = new_vm();
    const struct {
        std::vector<Val> args;
        std::string error;
    } get_cases[] = {
        {{}, "::kiv::ctx/get expects 1 argument, got 0"},
        {{str("a"), str("b")}, "::kiv::ctx/get expects 1 argument, got 2"},
        {{int_(1)}, "::kiv::ctx/get key must be a string"},
    };
    for (const auto& c : get_cases) EXPECT_EQ(outcome(call(*vm, "::kiv::ctx/get", c.args)), "error: " + c.error);
}

TEST(CtxSecrets, GetFingerprintsSecretValuesOnceEach) {
    auto vm = new_vm();
    ASSERT_TRUE(call(*vm, "::kiv::ctx/set-secret", {str("token"), str("old")}).has_value());
    ASSERT_TRUE(call(*vm, "::kiv::ctx/set-secret", {Val::map({{str("copy"), str("same")}})}).has_value());
    EXPECT_TRUE(vm->secret_value_hashes.empty());
    // A key stays secret when set plainly later.
    ASSERT_TRUE(call(*vm, "::kiv::ctx/set", {str("token"), str("same")}).has_value());
    EXPECT_EQ(outcome(call(*vm, "::kiv::ctx/get", {str("token")})), R"(Str("same"))");
    EXPECT_EQ(outcome(call(*vm, "::kiv::ctx/get", {str("token")})), R"(Str("same"))");
    EXPECT_EQ(outcome(call(*vm, "::kiv::ctx/get", {str("copy")})), R"(Str("same"))");
    EXPECT_EQ(vm->secret_value_hashes, std::unordered_set<std::uint64_t>{ctx::secret_fingerprint(str("same"))});
    EXPECT_FALSE(vm->execution_context.has_value());
}

TEST(CtxSecrets, GetCopiesFingerprintsIntoTheExecutionContext) {
    auto vm = new_vm();
    vm->execution_context = kiv::lang::event::ExecutionContext::for_run(kiv::uuid::Uuid::v4(), kiv::uuid::Uuid::v4());
    vm->secret_value_hashes.insert(42);
    ASSERT_TRUE(call(*vm, "::kiv::ctx/set-secret", {str("k"), int_(9)}).has_value());
    EXPECT_TRUE(vm->execution_context->secret_value_hashes.empty());
    ASSERT_TRUE(call(*vm, "::kiv::ctx/get", {str("k")}).has_value());
    EXPECT_EQ(vm->execution_context->secret_value_hashes,
              (std::unordered_set<std::uint64_t>{42, ctx::secret_fingerprint(int_(9))}));
}

TEST(CtxSecrets, LogLinesNeverShowASecretValue) {
    kiv::lang::vm::test::VmLogCapture log(spdlog::level::debug, ::kiv::log::target("kiv::lang::kiv::ctx"));
    auto vm = new_vm();
    ASSERT_TRUE(call(*vm, "::kiv::ctx/set-secret", {str("pw"), str("hunter-one")}).has_value());
    ASSERT_TRUE(call(*vm, "::kiv::ctx/set-secret", {Val::map({{str("pin"), str("hunter-two")}})}).has_value());
    ASSERT_TRUE(call(*vm, "::kiv::ctx/set", {str("pw"), str("hunter-three")}).has_value());
    ASSERT_TRUE(call(*vm, "::kiv::ctx/set", {Val::map({{str("pin"), str("hunter-four")}})}).has_value());
    ASSERT_TRUE(call(*vm, "::kiv::ctx/get", {str("pw")}).has_value());
    ASSERT_TRUE(call(*vm, "::kiv::ctx/set", {str("plain"), str("visible")}).has_value());
    ASSERT_TRUE(call(*vm, "::kiv::ctx/get", {str("nope")}).has_value());
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("hunter"), std::string::npos) << line;
    const std::string expected[] = {
        "::kiv::ctx/set-secret: Set 'pw' = <secret> (context size: 1)",
        "::kiv::ctx/set-secret: Set 'pin' from map",
        "::kiv::ctx/set-secret: Set 1 secret variables from map (context size: 2)",
        "::kiv::ctx/set: Set 'pw' = <secret> (context size: 2)",
        "::kiv::ctx/set: Set 1 variables from map (context size: 2)",
        "::kiv::ctx/get: Found 'pw' = <secret> (context size: 2, is_secret: true)",
        "::kiv::ctx/get: Marked return value for key 'pw' as secret (hash: " +
            std::to_string(ctx::secret_fingerprint(str("hunter-three"))) + ")",
        R"(::kiv::ctx/set: Set 'plain' = Str("visible") (context size: 3))",
        "::kiv::ctx/get: Key 'nope' not found (context size: 3, keys: [",
    };
    for (const auto& text : expected) EXPECT_TRUE(log.contains(text)) << text;
}

TEST(CtxNatives, WorkFromAProgram) {
    using kiv::lang::vm::test::run_and_read;
    EXPECT_EQ(run_and_read("a ::kiv::ctx/set(\"k\", 5)\nresult ::kiv::ctx/get(\"k\")"), "Int(5)");
}
