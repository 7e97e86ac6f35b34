#include "kiv/lang/kiv/random.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/lang/kiv/native_call.hpp"

namespace {

using namespace kiv::lang::kiv::test;
using ::kiv::val::Val;

Val s(std::string_view text) { return Val::str(text); }
Val bytes_of(std::string_view text) { return Val::bytes({text.begin(), text.end()}); }

struct Case {
    std::string native;  // without the namespace
    std::vector<Val> args;
    std::string expected;  // outcome(): a debug form or "error: <message>"
};

void expect_outcomes(const std::vector<Case>& cases) {
    for (const auto& [native, args, expected] : cases) {
        std::string call = native + "(";
        for (const auto& arg : args) call += arg.debug_string() + " ";
        EXPECT_EQ(outcome(call_native("::kiv::random/" + native, args)), expected) << call << ")";
    }
}

std::string error(std::string_view message) { return "error: " + std::string(message); }

std::string only_characters_outside(std::string_view text, std::string_view allowed) {
    std::string outside;
    for (const char c : text)
        if (allowed.find(c) == std::string_view::npos) outside += c;
    return outside;
}

}  // namespace

TEST(RandomNatives, LengthsAndEncodingsAreChecked) {
    const std::string bytes_prefix = "::kiv::random/random-bytes: ";
    const std::string string_prefix = "::kiv::random/random-string: ";
    expect_outcomes({
        {"random-bytes", {}, error(bytes_prefix + "Expected 1 or 2 arguments (length, [encoding])")},
        {"random-bytes",
         {int_(1), s("hex"), s("x")},
         error(bytes_prefix + "Expected 1 or 2 arguments (length, [encoding])")},
        {"random-bytes", {dec("16")}, error(bytes_prefix + "length must be an integer")},
        {"random-bytes", {int_(0)}, error(bytes_prefix + "length must be positive")},
        {"random-bytes", {int_(-5)}, error(bytes_prefix + "length must be positive")},
        {"random-bytes", {int_(1048577)}, error(bytes_prefix + "length cannot exceed 1MB (1048576 bytes)")},
        {"random-bytes", {int_(4), int_(1)}, error(bytes_prefix + "encoding must be a string")},
        {"random-bytes",
         {int_(4), s("HEX")},
         error(bytes_prefix + "unknown encoding 'HEX'. Use 'hex', 'base64', or 'bytes'")},
        {"random-string", {}, error("::kiv::random/random-string expects 1 argument, got 0")},
        {"random-string", {s("8")}, error(string_prefix + "length must be an integer")},
        {"random-string", {int_(0)}, error(string_prefix + "length must be positive")},
        {"random-string", {int_(1048577)}, error(string_prefix + "length cannot exceed 1MB")},
    });
}

TEST(RandomNatives, RandomBytesInEachEncoding) {
    const auto raw = call_native("::kiv::random/random-bytes", {int_(16)});
    ASSERT_TRUE(raw.has_value());
    ASSERT_TRUE(raw->is_bytes());
    EXPECT_EQ(raw->as_bytes().size(), 16U);
    const auto as_bytes = call_native("::kiv::random/random-bytes", {int_(3), s("bytes")});
    ASSERT_TRUE(as_bytes.has_value() && as_bytes->is_bytes());
    EXPECT_EQ(as_bytes->as_bytes().size(), 3U);

    const auto hex = call_native("::kiv::random/random-bytes", {int_(16), s("hex")});
    ASSERT_TRUE(hex.has_value() && hex->is_str());
    EXPECT_EQ(hex->as_str().size(), 32U);
    EXPECT_EQ(only_characters_outside(hex->as_str(), "0123456789abcdef"), "");

    const auto base64 = call_native("::kiv::random/random-bytes", {int_(16), s("base64")});
    ASSERT_TRUE(base64.has_value() && base64->is_str());
    EXPECT_EQ(base64->as_str().size(), 24U);
    EXPECT_TRUE(base64->as_str().ends_with("=="));

    const auto largest = call_native("::kiv::random/random-bytes", {int_(1048576)});
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(largest->as_bytes().size(), 1048576U);
    // Two draws of 16 bytes agreeing would mean the source is not random.
    EXPECT_NE(call_native("::kiv::random/random-bytes", {int_(16)})->as_bytes(), raw->as_bytes());
}

TEST(RandomNatives, RandomStringsUseTheAlphabetOnly) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (const std::int64_t length : {1, 61, 1048576}) {
        const auto text = call_native("::kiv::random/random-string", {int_(length)});
        ASSERT_TRUE(text.has_value() && text->is_str()) << length;
        EXPECT_EQ(text->as_str().size(), static_cast<std::size_t>(length));
        EXPECT_EQ(only_characters_outside(text->as_str(), alphabet), "");
    }
    // A long text holds every character: none of the 62 is left out.
    const auto long_text = call_native("::kiv::random/random-string", {int_(100000)});
    EXPECT_EQ(only_characters_outside(alphabet, long_text->as_str()), "");
}

TEST(RandomNatives, SecureCompare) {
    const std::string first_prefix = "::kiv::random/secure-compare first: ";
    expect_outcomes({
        {"secure-compare", {s("abc"), bytes_of("abc")}, Val::boolean(true).debug_string()},
        {"secure-compare",
         {s("abc"), Val::vec({Val::byte('a'), Val::byte('b'), Val::byte('c')})},
         Val::boolean(true).debug_string()},
        {"secure-compare", {s("abc"), s("abcd")}, Val::boolean(false).debug_string()},
        {"secure-compare", {s("abc"), s("abd")}, Val::boolean(false).debug_string()},
        {"secure-compare", {s(""), bytes_of("")}, Val::boolean(true).debug_string()},
        {"secure-compare", {Val::null(), s("a")}, error(first_prefix + "Argument must be a string or bytes")},
        {"secure-compare",
         {s("a"), Val::vec({int_(97)})},
         error("::kiv::random/secure-compare second: Vector elements must be bytes")},
        {"secure-compare", {s("a")}, error("::kiv::random/secure-compare expects 2 arguments, got 1")},
    });
}
