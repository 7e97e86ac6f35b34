#include "kiv/lang/kiv/str.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kiv/lang/kiv/native_cases.hpp"

namespace {

using namespace kiv::lang::kiv::test;

// The debug form of a list of texts, for expected outcomes.
std::string text_list(std::initializer_list<std::string_view> items) { return debug(texts(items)); }

const std::string yes = debug(Val::boolean(true));
const std::string no = debug(Val::boolean(false));

}  // namespace

TEST(StrNatives, TrimsUnicodeWhiteSpace) {
    expect_outcomes({
        {"::kiv::str/trim", {str("\tab c\u00a0")}, text("ab c")},
        {"::kiv::str/trim-start", {str("\tab\u00a0")}, text("ab\u00a0")},
        {"::kiv::str/trim-end", {str("\tab\u00a0")}, text("\tab")},
        {"::kiv::str/trim", {str("   ")}, text("")},
        {"::kiv::str/trim", {str("")}, text("")},
        {"::kiv::str/trim", {str("\u3000\u2028x\u205f\u0085\r\n")}, text("x")},
        // Zero-width space and the byte-order mark are not white space.
        {"::kiv::str/trim", {str("\u200bx\ufeff")}, text("\u200bx\ufeff")},
        // A trailing multi-byte letter is not mistaken for white space.
        {"::kiv::str/trim-end", {str("x\u00e9 ")}, text("x\u00e9")},
    });
}

TEST(StrNatives, TrimMessages) {
    expect_outcomes({
        {"::kiv::str/trim", {}, error("trim expects 1 argument")},
        {"::kiv::str/trim", {int_(1)}, error("trim expects string argument")},
        {"::kiv::str/trim-start", {str("a"), str("b")}, error("::kiv::str/trim-start expects 1 argument, got 2")},
        {"::kiv::str/trim-start", {int_(1)}, error("trim-start expects a string")},
        {"::kiv::str/trim-end", {}, error("::kiv::str/trim-end expects 1 argument, got 0")},
        {"::kiv::str/trim-end", {Val::null()}, error("trim-end expects a string")},
    });
}

TEST(StrNatives, PrefixSuffixAndPartTestsCompareBytes) {
    expect_outcomes({
        {"::kiv::str/starts-with", {str("abc"), str("")}, yes},
        {"::kiv::str/starts-with", {str("abc"), str("ab")}, yes},
        {"::kiv::str/starts-with", {str("ab"), str("abc")}, no},
        {"::kiv::str/ends-with", {str("abc"), str("bc")}, yes},
        {"::kiv::str/ends-with", {str("abc"), str("ab")}, no},
        {"::kiv::str/contains", {str("abc"), str("")}, yes},
        {"::kiv::str/contains", {str("a\u00e9b"), str("\u00e9")}, yes},
        {"::kiv::str/contains", {str("abc"), str("ac")}, no},
        {"::kiv::str/starts-with", {str("a")}, error("starts-with expects 2 arguments")},
        {"::kiv::str/starts-with", {int_(1), str("a")}, error("starts-with expects string as first argument")},
        {"::kiv::str/starts-with", {str("a"), int_(1)}, error("starts-with expects string as second argument")},
        {"::kiv::str/ends-with", {}, error("ends-with expects 2 arguments")},
        {"::kiv::str/ends-with", {int_(1), int_(1)}, error("ends-with expects string as first argument")},
        {"::kiv::str/ends-with", {str("a"), int_(1)}, error("ends-with expects string as second argument")},
        {"::kiv::str/contains", {str("a"), str("b"), str("c")}, error("contains expects 2 arguments")},
        {"::kiv::str/contains", {int_(5), str("a")}, error("contains expects string as first argument, got Int(5)")},
        {"::kiv::str/contains", {str("a"), int_(5)}, error("contains expects string as second argument")},
    });
}

TEST(StrNatives, JoinPutsTheSeparatorBetweenNeighbours) {
    expect_outcomes({
        {"::kiv::str/join", {texts({}), str(",")}, text("")},
        {"::kiv::str/join", {texts({"a"}), str(",")}, text("a")},
        {"::kiv::str/join", {texts({"a", "", "b"}), str(", ")}, text("a, , b")},
        {"::kiv::str/join", {texts({"a", "b"}), str("")}, text("ab")},
        {"::kiv::str/join", {texts({"a"})}, error("join expects 2 arguments")},
        {"::kiv::str/join", {str("a"), str(",")}, error("join expects vector as first argument")},
        {"::kiv::str/join", {texts({"a"}), int_(1)}, error("join expects string as second argument")},
        {"::kiv::str/join",
         {Val::vec({str("a"), int_(1)}), str(",")},
         error("join expects all elements to be strings")},
    });
}

TEST(StrNatives, SplitKeepsEmptyPieces) {
    expect_outcomes({
        {"::kiv::str/split", {str("a,,b"), str(",")}, text_list({"a", "", "b"})},
        {"::kiv::str/split", {str(",a,"), str(",")}, text_list({"", "a", ""})},
        {"::kiv::str/split", {str(""), str(",")}, text_list({""})},
        {"::kiv::str/split", {str("abc"), str("abc")}, text_list({"", ""})},
        {"::kiv::str/split", {str("aaa"), str("aa")}, text_list({"", "a"})},
        {"::kiv::str/split", {str("a::b"), str("::")}, text_list({"a", "b"})},
        // An empty separator cuts around every character, not every byte.
        {"::kiv::str/split", {str("a,b"), str("")}, text_list({"", "a", ",", "b", ""})},
        {"::kiv::str/split", {str("\u00e9\u4e2d"), str("")}, text_list({"", "\u00e9", "\u4e2d", ""})},
        {"::kiv::str/split", {str(""), str("")}, text_list({"", ""})},
        {"::kiv::str/split", {str("a")}, error("::kiv::str/split expects 2 arguments, got 1")},
        {"::kiv::str/split", {int_(1), str(",")}, error("split expects string as first argument")},
        {"::kiv::str/split", {str("a"), int_(1)}, error("split expects string as second argument")},
    });
}

TEST(StrNatives, ReplaceEveryOccurrenceFromTheStart) {
    expect_outcomes({
        {"::kiv::str/replace", {str("aaa"), str("aa"), str("b")}, text("ba")},
        {"::kiv::str/replace", {str("a.b.c"), str("."), str("::")}, text("a::b::c")},
        {"::kiv::str/replace", {str("abc"), str("x"), str("y")}, text("abc")},
        {"::kiv::str/replace", {str("abab"), str("ab"), str("")}, text("")},
        {"::kiv::str/replace", {str("ab"), str(""), str("-")}, text("-a-b-")},
        {"::kiv::str/replace", {str("\u00e9"), str(""), str("-")}, text("-\u00e9-")},
        {"::kiv::str/replace", {str(""), str(""), str("-")}, text("-")},
        {"::kiv::str/replace", {str("a"), str("a")}, error("::kiv::str/replace expects 3 arguments, got 2")},
        {"::kiv::str/replace", {int_(1), str("a"), str("b")}, error("replace text must be a string")},
        {"::kiv::str/replace", {str("a"), int_(1), str("b")}, error("replace from must be a string")},
        {"::kiv::str/replace", {str("a"), str("a"), int_(1)}, error("replace to must be a string")},
    });
}

// A short text and pattern must not be able to ask for all the memory.
TEST(StrNatives, ReplaceRefusesAHugeResult) {
    const std::string big(1 << 16, 'x');
    const std::string wide(1 << 13, 'y');
    expect_outcomes({
        {"::kiv::str/replace", {str(big), str(""), str(wide)}, error("replace result would exceed 268435456 bytes")},
    });
}

TEST(StrNatives, CaseMappingIsFullUnicode) {
    expect_outcomes({
        {"::kiv::str/uppercase", {str("stra\u00dfe")}, text("STRASSE")},
        {"::kiv::str/uppercase", {str("abc-1")}, text("ABC-1")},
        {"::kiv::str/lowercase", {str("ABC-1")}, text("abc-1")},
        {"::kiv::str/lowercase", {str("\u00c9COLE")}, text("\u00e9cole")},
        // A capital sigma at the end of a word takes its final form.
        {"::kiv::str/lowercase", {str("\u039f\u0394\u039f\u03a3")}, text("\u03bf\u03b4\u03bf\u03c2")},
        {"::kiv::str/uppercase", {str("")}, text("")},
        {"::kiv::str/lowercase", {}, error("lowercase expects 1 argument")},
        {"::kiv::str/lowercase", {int_(1)}, error("lowercase expects string argument")},
        {"::kiv::str/uppercase", {str("a"), str("b")}, error("uppercase expects 1 argument")},
        {"::kiv::str/uppercase", {Val::null()}, error("uppercase expects string argument")},
    });
}

TEST(StrNatives, PaddingCountsBytes) {
    expect_outcomes({
        {"::kiv::str/pad-start", {int_(7), int_(3), int_(0)}, text("007")},
        {"::kiv::str/pad-end", {str("ab"), int_(5), str("xy")}, text("abxyx")},
        {"::kiv::str/pad-start", {str("ab"), int_(5), str("xy")}, text("xyxab")},
        {"::kiv::str/pad-start", {str("ab"), int_(4)}, text("  ab")},
        {"::kiv::str/pad-start", {str("ab"), int_(1)}, text("ab")},
        {"::kiv::str/pad-start", {str("ab"), int_(2)}, text("ab")},
        {"::kiv::str/pad-start", {str("ab"), int_(-3)}, text("ab")},
        {"::kiv::str/pad-start", {str("ab"), int_(5), str("")}, text("ab")},
        {"::kiv::str/pad-start", {str("\u00e9"), int_(3)}, text(" \u00e9")},
        {"::kiv::str/pad-end", {str("ab"), int_(12), str("xyz")}, text("abxyzxyzxyzx")},
        // Any value pads by its display form without surrounding quotes.
        {"::kiv::str/pad-start", {dec("1.5"), int_(5), Val::boolean(true)}, text("tr1.5")},
        {"::kiv::str/pad-end", {Val::null(), int_(6), str("!")}, text("null!!")},
    });
}

// A cut copy of the padding never splits a character: the padding stops
// short by the bytes of that character.
TEST(StrNatives, PaddingKeepsWholeCharacters) {
    expect_outcomes({
        {"::kiv::str/pad-end", {str("a"), int_(2), str("\u00e9")}, text("a")},
        {"::kiv::str/pad-end", {str("a"), int_(4), str("\u00e9")}, text("a\u00e9")},
        {"::kiv::str/pad-start", {str("a"), int_(5), str("\u00e9x")}, text("\u00e9xa")},
        {"::kiv::str/pad-start", {str("a"), int_(6), str("x\u4e2d")}, text("x\u4e2dxa")},
    });
}

TEST(StrNatives, PaddingMessages) {
    expect_outcomes({
        {"::kiv::str/pad-end", {str("ab"), dec("5")}, error("pad-end length must be an integer")},
        {"::kiv::str/pad-start", {str("ab"), str("5")}, error("pad-start length must be an integer")},
        {"::kiv::str/pad-end", {str("ab")}, error("::kiv::str/pad-end expects 2 to 3 arguments, got 1")},
        {"::kiv::str/pad-start",
         {str("a"), int_(2), str(" "), str(" ")},
         error("::kiv::str/pad-start expects 2 to 3 arguments, got 4")},
        {"::kiv::str/pad-start",
         {str("a"), int_(std::int64_t{1} << 40)},
         error("pad-start result would exceed 268435456 bytes")},
        {"::kiv::str/pad-end",
         {str("a"), int_(INT64_MAX), str("-")},
         error("pad-end result would exceed 268435456 bytes")},
    });
}
