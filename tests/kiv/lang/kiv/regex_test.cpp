#include "kiv/lang/kiv/regex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/lang/kiv/native_call.hpp"
#include "kiv/val/val_map.hpp"

namespace {

using namespace kiv::lang::kiv::test;
using ::kiv::val::Val;

Val s(std::string_view text) { return Val::str(text); }

Val match_record(std::string_view text, std::int64_t start, std::int64_t end) {
    return Val::map({{s("match"), s(text)}, {s("start"), int_(start)}, {s("end"), int_(end)}});
}

Val capture_record(std::string_view text, std::vector<Val> groups) {
    return Val::map({{s("match"), s(text)}, {s("groups"), Val::vec(std::move(groups))}});
}


struct Case {
    std::string native;  // without the namespace
    std::vector<Val> args;
    std::string expected;  // outcome(): a debug form or "error: <message>"
};

std::string ok(const Val& value) { return value.debug_string(); }
std::string error(std::string_view message) { return "error: " + std::string(message); }

void expect_outcomes(const std::vector<Case>& cases) {
    for (const auto& [native, args, expected] : cases) {
        std::string call = native + "(";
        for (const auto& arg : args) call += arg.debug_string() + " ";
        EXPECT_EQ(outcome(call_native("::kiv::regex/" + native, args)), expected) << call << ")";
    }
}

}  // namespace

TEST(RegexNatives, SearchResultsAndTheirAbsence) {
    expect_outcomes({
        {"is-match", {s("hello"), s("l+")}, ok(Val::boolean(true))},
        {"is-match", {s("hello"), s("z")}, ok(Val::boolean(false))},
        {"is-match", {s(""), s("")}, ok(Val::boolean(true))},
        {"match", {s("a1b22"), s("\\d+")}, ok(s("1"))},
        {"match", {s("abc"), s("x*")}, ok(s(""))},  // an empty match is a match
        {"match", {s("abc"), s("z")}, ok(Val::null())},
        {"find", {s("héllo"), s("l")}, ok(match_record("l", 3, 4))},  // byte offsets
        {"find", {s("abc"), s("x*")}, ok(match_record("", 0, 0))},
        {"find", {s("abc"), s("z")}, ok(Val::null())},
        {"find-all",
         {s("a1b22c333"), s("\\d+")},
         ok(Val::vec({match_record("1", 1, 2), match_record("22", 3, 5), match_record("333", 6, 9)}))},
        {"find-all", {s("abc"), s("z")}, ok(Val::vec({}))},
        {"capture", {s("ac"), s("a(b)?c")}, ok(capture_record("ac", {Val::null()}))},
        {"capture", {s("key=val"), s("(?P<k>\\w+)=(\\w+)")}, ok(capture_record("key=val", {s("key"), s("val")}))},
        {"capture", {s("x"), s("x")}, ok(capture_record("x", {}))},
        {"capture", {s("abc"), s("z")}, ok(Val::null())},
        {"capture-all",
         {s("a1 b2"), s("([a-z])(\\d)")},
         ok(Val::vec({capture_record("a1", {s("a"), s("1")}), capture_record("b2", {s("b"), s("2")})}))},
        {"capture-all", {s("abc"), s("(z)")}, ok(Val::vec({}))},
    });
}

TEST(RegexNatives, PatternLanguage) {
    expect_outcomes({
        // Leftmost-first: alternation order decides among matches at one start.
        {"match", {s("abcd"), s("ab|abcd")}, ok(s("ab"))},
        {"match", {s("aaa"), s("a+?")}, ok(s("a"))},
        {"match", {s("aaa"), s("(?U)a+")}, ok(s("a"))},
        {"match", {s("ABC"), s("(?i)abc")}, ok(s("ABC"))},
        {"match", {s("<(?<inner>x)>"), s("(?<n>x)")}, ok(s("x"))},
        {"match", {s("a\nb"), s("a.b")}, ok(Val::null())},
        {"match", {s("a\nb"), s("(?s)a.b")}, ok(s("a\nb"))},
        {"is-match", {s("a\nb"), s("^b$")}, ok(Val::boolean(false))},
        {"is-match", {s("a\nb"), s("(?m)^b$")}, ok(Val::boolean(true))},
        {"is-match", {s("ab\n"), s("ab$")}, ok(Val::boolean(false))},
        {"match", {s("ab12"), s("(?x) [a-z]+ \\d # letters, then digits\n")}, ok(s("ab1"))},
        {"match", {s("a b"), s("(?x: a \\  b )")}, ok(s("a b"))},
        {"match", {s("x y"), s("(?x:x) y")}, ok(s("x y"))},  // the flag ends with its group
        {"match", {s("x [ ]"), s("(?x)[ ]")}, ok(s(" "))},   // a class keeps its spaces
        // "\d", "\w" and "\s" know Unicode.
        {"match", {s("n=\u0661\u0662"), s("\\d+")}, ok(s("\u0661\u0662"))},
        {"match", {s("-wörld-"), s("\\w+")}, ok(s("wörld"))},
        {"match", {s("a\u00a0b"), s("a\\sb")}, ok(s("a\u00a0b"))},
        {"match", {s("a\u00a0b"), s("[\\s]")}, ok(s("\u00a0"))},
        {"match", {s("é1"), s("\\W*\\D")}, ok(s("é"))},
        {"match", {s("x\\d"), s("\\Q\\d\\E")}, ok(s("\\d"))},
        {"match", {s("Ωx"), s("\\p{Greek}")}, ok(s("Ω"))},
    });
}

TEST(RegexNatives, PatternsOutsideTheLanguageDoNotCompile) {
    std::string deep(251, '(');
    deep += 'a' + std::string(251, ')');
    std::string allowed(250, '(');
    allowed += 'a' + std::string(250, ')');
    expect_outcomes({
        {"match", {s("aa"), s("(a)\\1")}, error("Invalid regex pattern: backreferences are not supported")},
        {"match", {s("aa"), s("(?P<x>a)\\k<x>")}, error("Invalid regex pattern: backreferences are not supported")},
        {"match", {s("ab"), s("a(?=b)")}, error("Invalid regex pattern: look-around is not supported")},
        {"match", {s("ab"), s("(?<!a)b")}, error("Invalid regex pattern: look-around is not supported")},
        {"match", {s("a"), s("(a")}, error("Invalid regex pattern: missing ): (a")},
        {"match", {s("a"), s(deep)}, error("Invalid regex pattern: nesting too deep: more than 250 levels")},
        {"match", {s("a"), s(allowed)}, ok(s("a"))},
        {"match", {s("a"), s("\\d[")}, error("Invalid regex pattern: missing ]: [")},
        // A compiled form past the memory limit.
        {"match", {s("a"), s("\\w{1000}")}, error("Invalid regex pattern: pattern too large - compile failed")},
    });
}

TEST(RegexNatives, SuccessiveMatchesSkipAnEmptyMatchRightAfterAMatch) {
    expect_outcomes({
        {"replace-all", {s("baaab"), s("a*"), s("-")}, ok(s("-b-b-"))},
        {"find-all",
         {s("baaab"), s("a*")},
         ok(Val::vec({match_record("", 0, 0), match_record("aaa", 1, 4), match_record("", 5, 5)}))},
        // Never inside a multi-byte character.
        {"find-all", {s("é"), s("")}, ok(Val::vec({match_record("", 0, 0), match_record("", 2, 2)}))},
        {"replace-all", {s("aé"), s("\\B"), s("|")}, ok(s("aé|"))},
        {"split", {s("abc"), s("")}, ok(texts({"", "a", "b", "c", ""}))},
        {"split", {s("a,b,"), s(",")}, ok(texts({"a", "b", ""}))},
        {"split", {s(",a,,b"), s(",")}, ok(texts({"", "a", "", "b"}))},
        {"split", {s(""), s(",")}, ok(texts({""}))},
        {"split", {s("abc"), s(",")}, ok(texts({"abc"}))},
        {"split", {s("a1b22c"), s("\\d+")}, ok(texts({"a", "b", "c"}))},
    });
}

TEST(RegexNatives, ReplacementExpansion) {
    const Val text = s("ab12");
    const Val pattern = s("(?<letters>[a-z]+)(\\d+)");
    const auto replace = [&](std::string_view replacement, std::string_view expected) {
        return Case{"replace", {text, pattern, s(replacement)}, ok(s(expected))};
    };
    expect_outcomes({
        replace("$2$1", "12ab"),
        replace("<$0>", "<ab12>"),
        replace("$letters!", "ab!"),
        replace("${letters}s", "abs"),
        replace("$$1", "$1"),
        replace("${1}x", "abx"),
        replace("$1x", ""),  // the group named "1x" does not exist
        replace("[$9]", "[]"),
        replace("[$nope]", "[]"),
        replace("$", "$"),
        replace("a$-b", "a$-b"),
        replace("${1", "${1"),
        replace("${}", "${}"),
        replace("\\1 {x} \\n", "\\1 {x} \\n"),                        // no "$": taken literally
        {"replace", {s("ac"), s("a(b)?c"), s("[$1]")}, ok(s("[]"))},  // a group that took no part
        {"replace", {s("a-a"), s("a"), s("b")}, ok(s("b-a"))},
        {"replace", {s("xyz"), s("a"), s("b")}, ok(s("xyz"))},
        {"replace-all", {s("a-a"), s("a"), s("b")}, ok(s("b-b"))},
        {"replace-all", {s("k1=v1;k2=v2"), s("(\\w+)=(\\w+)"), s("$2=$1")}, ok(s("v1=k1;v2=k2"))},
        {"replace-all", {s("xyz"), s("a"), s("b")}, ok(s("xyz"))},
    });
}

TEST(RegexNatives, Escape) {
    expect_outcomes({
        {"escape", {s("a.b*c")}, ok(s("a\\.b\\*c"))},
        {"escape", {s("a b")}, ok(s("a b"))},
        {"escape", {s("\\.+*?()|[]{}^$#&-~")}, ok(s("\\\\\\.\\+\\*\\?\\(\\)\\|\\[\\]\\{\\}\\^\\$\\#\\&\\-\\~"))},
        {"escape", {s("é\n1_")}, ok(s("é\n1_"))},
        {"escape", {int_(1)}, error("escape requires a string input")},
        {"escape", {s("a"), s("b")}, error("::kiv::regex/escape expects 1 argument, got 2")},
        {"escape", {}, error("::kiv::regex/escape expects 1 argument, got 0")},
    });
    // Escaped text used as a pattern matches exactly itself.
    const std::string tricky = "a.b*(c)|[d]{2}^$#&-~\\e?+";
    const auto escaped = call_native("::kiv::regex/escape", {s(tricky)});
    ASSERT_TRUE(escaped.has_value());
    expect_outcomes({{"match", {s("xx" + tricky + "yy"), *escaped}, ok(s(tricky))}});
}

TEST(RegexNatives, ArgumentsAreCheckedInOrder) {
    expect_outcomes({
        {"match", {s("a"), s("a"), s("a")}, error("::kiv::regex/match expects 2 arguments, got 3")},
        {"replace", {s("a"), s("a")}, error("::kiv::regex/replace expects 3 arguments, got 2")},
        {"split", {}, error("::kiv::regex/split expects 2 arguments, got 0")},
        {"match", {int_(1), int_(2)}, error("match value must be a string")},
        {"find-all", {s("a"), Val::null()}, error("find-all pattern must be a string")},
        {"capture-all", {Val::null(), s("a")}, error("capture-all value must be a string")},
        {"is-match", {s("a"), int_(1)}, error("is-match pattern must be a string")},
        {"replace-all", {s("a"), s("(")}, error("::kiv::regex/replace-all expects 3 arguments, got 2")},
        // The replacement is checked before the pattern is compiled.
        {"replace-all", {s("a"), s("("), int_(1)}, error("replace-all replacement must be a string")},
        {"replace", {s("a"), int_(1), int_(1)}, error("replace pattern must be a string")},
        {"replace", {Val::vec({}), s("a"), s("b")}, error("replace value must be a string")},
        {"split", {s("a"), s("(")}, error("Invalid regex pattern: missing ): (")},
    });
}
