#include "kiv/lang/kiv/io.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kiv/lang/kiv/native_call.hpp"
#include "kiv/lang/vm/support.hpp"
#include "kiv/val/boxed.hpp"

namespace {

using namespace kiv::lang::kiv::test;
namespace io = kiv::lang::kiv::io;
using kiv::lang::kiv::KivlibResult;
using kiv::lang::vm::VM;
using ::kiv::val::Val;

Val boxed_text(std::string text) { return Val::boxed(std::make_unique<::kiv::val::BoxedText>(std::move(text))); }

// A run of its own for every test: captures belong to the run.
class IoRun : public testing::Test {
protected:
    std::unique_ptr<VM> vm = kiv::lang::vm::test::ProgramBuilder{}.vm();

    KivlibResult call(std::string_view name, const std::vector<Val>& args, VM* on = nullptr) {
        const auto* function = kiv::lang::kiv::kivlib_registry().get(name);
        if (function == nullptr) return std::unexpected("no " + std::string(name));
        return function->call(on != nullptr ? *on : *vm, args);
    }
    void print(std::string_view native, std::string_view text, VM* on = nullptr) {
        ASSERT_TRUE(call(native, {Val::str(text)}, on).has_value()) << native;
    }
    Val capture(std::string_view stream) {
        auto handle = call("::kiv::io/capture-" + std::string(stream), {});
        EXPECT_TRUE(handle.has_value());
        return handle.value_or(Val::null());
    }
    std::string content(const Val& handle) {
        auto text = call("::kiv::io/get-captured-content", {handle});
        return text && text->is_str() ? std::string(text->as_str()) : "<" + outcome(text) + ">";
    }
    void release(const Val& handle) { EXPECT_EQ(outcome(call("::kiv::io/release", {handle})), "Bool(true)"); }
};

}  // namespace

TEST(IoPrintText, StrAsItIsDecByItsOwnTextOthersByDisplayWithoutOuterQuotes) {
    const struct {
        Val value;
        std::string text;
    } cases[] = {
        {Val::str("plain"), "plain"},
        {Val::str("\"quoted\""), "\"quoted\""},
        {Val::str(""), ""},
        {int_(-7), "-7"},
        {dec("2"), "2"},
        {dec("1.005"), "1.005"},
        {dec("2.50"), "2.50"},
        {dec("0.1234567890123456789012345"), "0.1234567890123456789012345"},
        {Val::dec(::kiv::val::Dec::nan()), "NaN"},
        {Val::boolean(true), "true"},
        {Val::null(), "null"},
        {Val::vec({Val::str("a"), int_(1)}), "[\"a\", 1]"},
        {boxed_text("\"\"inner \"x\"\"\""), "inner \"x"},
        {boxed_text("\"\""), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(io::print_text(c.value), c.text) << c.value.debug_string();
}

TEST_F(IoRun, PrintNativesWriteAndReturnTheirTexts) {
    const struct {
        std::string_view native;
        std::string_view stream;
        std::vector<Val> args;
        std::string written;
        std::string returned;
    } cases[] = {
        {"::kiv::io/print", "stdout", {}, "", R"(Str(""))"},
        {"::kiv::io/print", "stdout", {Val::str("a"), int_(1), Val::str("b")}, "a1b", R"(Str("a1b"))"},
        {"::kiv::io/println", "stdout", {}, "\n", R"(Str("\n"))"},
        {"::kiv::io/println", "stdout", {Val::str("x"), dec("2.0")}, "x2.0\n", R"(Str("x2.0\n"))"},
        {"::kiv::io/print-line", "stdout", {Val::str("y")}, "y\n", R"(Str("y\n"))"},
        {"println", "stdout", {int_(3)}, "3\n", R"(Str("3\n"))"},
        {"::kiv::io/eprint", "stderr", {Val::str("e"), int_(2)}, "e2", R"(Str("e2"))"},
        {"::kiv::io/eprintln", "stderr", {int_(7), Val::str("x")}, "7x\n", "Int(7)"},
        {"::kiv::io/eprintln", "stderr", {}, "\n", "Null"},
    };
    for (const auto& c : cases) {
        const Val handle = capture(c.stream);
        EXPECT_EQ(outcome(call(c.native, c.args)), c.returned) << c.native;
        EXPECT_EQ(content(handle), c.written) << c.native;
        release(handle);
    }
}

TEST_F(IoRun, CaptureKeepsOutputOffTheConsoleUntilReleasedAndKeepsItsTextAfter) {
    testing::internal::CaptureStdout();
    const Val handle = capture("stdout");
    print("::kiv::io/println", "captured");
    release(handle);
    print("::kiv::io/println", "console");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "console\n");
    EXPECT_EQ(content(handle), "captured\n");
}

TEST_F(IoRun, ALaterCaptureReplacesTheEarlierAndAnyReleaseEndsIt) {
    const Val first = capture("stdout");
    const Val second = capture("stdout");
    print("::kiv::io/print", "to second");
    release(first);
    testing::internal::CaptureStdout();
    print("::kiv::io/print", "after");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "after");
    EXPECT_EQ(content(first), "");
    EXPECT_EQ(content(second), "to second");
    // Nothing is active now; ending again still succeeds.
    EXPECT_EQ(outcome(call("::kiv::io/discard", {second})), "Bool(true)");
}

TEST_F(IoRun, StreamsAreIndependent) {
    const Val out = capture("stdout");
    const Val err = capture("stderr");
    print("::kiv::io/print", "o");
    print("::kiv::io/eprint", "e");
    release(err);
    print("::kiv::io/print", "o");
    release(out);
    EXPECT_EQ(content(out), "oo");
    EXPECT_EQ(content(err), "e");
}

TEST_F(IoRun, ClearEmptiesTheBufferWhileTheCaptureGoesOn) {
    const Val handle = capture("stdout");
    print("::kiv::io/print", "old");
    EXPECT_EQ(outcome(call("::kiv::io/clear-captured-content", {handle})), "Null");
    print("::kiv::io/print", "new");
    release(handle);
    EXPECT_EQ(content(handle), "new");
}

TEST_F(IoRun, InvalidUtf8ReadsBackAsReplacementCharacters) {
    const Val handle = capture("stdout");
    ASSERT_TRUE(io::write_stdout(*vm, "a\xFF" "b\xC3").has_value());
    release(handle);
    EXPECT_EQ(content(handle), "a\uFFFD" "b\uFFFD");
}

TEST_F(IoRun, TakeEndsTheCaptureWithItsTextOnlyOnce) {
    const auto buffer = io::start_stdout_capture(*vm);
    ASSERT_TRUE(io::write_stdout(*vm, "taken").has_value());
    EXPECT_EQ(io::take_captured_stdout(*vm), std::optional<std::string>("taken"));
    EXPECT_EQ(io::take_captured_stdout(*vm), std::nullopt);
    EXPECT_EQ(buffer->text(), "taken");

    io::start_stderr_capture(*vm);
    print("::kiv::io/eprint", "err");
    EXPECT_EQ(io::take_captured_stderr(*vm), std::optional<std::string>("err"));
}

TEST_F(IoRun, CapturesBelongToOneRunAndItsParallelWorkers) {
    auto other_run = kiv::lang::vm::test::ProgramBuilder{}.vm();
    auto worker = kiv::lang::vm::test::ProgramBuilder{}.vm();
    vm->share_services_with(*worker);
    const Val mine = capture("stdout");
    io::start_stdout_capture(*other_run);
    print("::kiv::io/print", "main ");
    print("::kiv::io/print", "worker", worker.get());
    print("::kiv::io/print", "other", other_run.get());
    release(mine);
    EXPECT_EQ(content(mine), "main worker");
    EXPECT_EQ(io::take_captured_stdout(*other_run), std::optional<std::string>("other"));
}

TEST_F(IoRun, HandleDisplaysItsStreamAndEqualsOnlyItsCopies) {
    const Val out = capture("stdout");
    const Val err = capture("stderr");
    EXPECT_EQ(io::print_text(out), "KivCaptureHandle(stdout)");
    EXPECT_EQ(io::print_text(err), "KivCaptureHandle(stderr)");
    const Val copy = out;
    EXPECT_TRUE(copy.eq(out));
    EXPECT_FALSE(out.eq(err));
    EXPECT_FALSE(capture("stdout").eq(out));
}

TEST_F(IoRun, RejectsWrongCountsAndArgumentsThatAreNoHandles) {
    const struct {
        std::string_view native;
        std::vector<Val> args;
        std::string error;
    } cases[] = {
        {"::kiv::io/capture-stdout", {int_(1)}, "::kiv::io/capture-stdout expects 0 arguments, got 1"},
        {"::kiv::io/capture-stderr", {int_(1), int_(2)}, "::kiv::io/capture-stderr expects 0 arguments, got 2"},
        {"::kiv::io/get-captured-content", {}, "::kiv::io/get-captured-content expects 1 argument, got 0"},
        {"::kiv::io/clear-captured-content", {}, "::kiv::io/clear-captured-content expects 1 argument, got 0"},
        {"::kiv::io/release", {int_(1), int_(2)}, "::kiv::io/release expects 1 argument, got 2"},
        {"::kiv::io/discard", {}, "::kiv::io/discard expects 1 argument, got 0"},
        {"::kiv::io/get-captured-content", {Val::str("h")}, "Expected a capture handle (boxed value)"},
        {"::kiv::io/clear-captured-content", {int_(1)}, "Expected a capture handle (boxed value)"},
        {"::kiv::io/release", {Val::null()}, "Expected a capture handle (boxed value)"},
        {"::kiv::io/get-captured-content", {boxed_text("h")}, "Expected a KivCaptureHandle"},
        {"::kiv::io/discard", {boxed_text("h")}, "Expected a KivCaptureHandle"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(call(c.native, c.args)), "error: " + c.error) << c.native;
}

TEST(IoProgram, ARunsOutputReachesTheCaptureStartedAroundIt) {
    auto compiled = kiv::lang::vm::test::compile_source("result println(\"hi\", 1)");
    io::start_stdout_capture(*compiled.vm);
    ASSERT_TRUE(compiled.vm->execute().has_value());
    EXPECT_EQ(io::take_captured_stdout(*compiled.vm), std::optional<std::string>("hi1\n"));
    EXPECT_EQ(compiled.vm->get_namespace_variable("::kiv::main", "result")->debug_string(), R"(Str("hi1\n"))");
}
