#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "support.hpp"

namespace kiv::val {
namespace {

using namespace testing;

// The diagnostic form shows kinds, key kinds and entry order, all of which
// these operations must get right.
std::string shape(const Val& v) { return v.debug_string(); }

Val typed_of(Val payload) { return Val::typed("t/T", std::move(payload)); }

TEST(PathGet, Reads) {
    const Val list_doc = M({{S("a"), V({I(10), I(20)})}});
    struct Case {
        const char* what;
        Val doc;
        const char* path;
        std::optional<Val> found;
    };
    const Case cases[] = {
        {"one segment left on a scalar", M({{S("a"), I(5)}}), "a.b", I(5)},
        {"two segments left on a scalar", M({{S("a"), I(5)}}), "a.b.c", std::nullopt},
        {"empty path is the whole value", M({{S("a"), I(5)}}), "", M({{S("a"), I(5)}})},
        {"scalar at the top, one segment", N(), "x", N()},
        {"index", list_doc, "a.1", I(20)},
        {"index with plus", list_doc, "a.+1", I(20)},
        {"index with leading zero", list_doc, "a.01", I(20)},
        {"negative index", list_doc, "a.-1", std::nullopt},
        {"index past the end", list_doc, "a.2", std::nullopt},
        {"lone plus", list_doc, "a.+", std::nullopt},
        {"empty segment on a list", list_doc, "a.", std::nullopt},
        {"index beyond 64 bits", list_doc, "a.18446744073709551616", std::nullopt},
        {"scalar element, one segment left", list_doc, "a.1.x", I(20)},
        {"missing key", list_doc, "b", std::nullopt},
        {"text key only", M({{I(1), S("x")}}), "1", std::nullopt},
        {"dotted key unreachable", M({{S("a.b"), I(1)}}), "a.b", std::nullopt},
        {"empty segments are keys", M({{S(""), M({{S(""), I(1)}})}}), ".", I(1)},
        {"empty segment in the middle", M({{S("a"), M({{S(""), M({{S("b"), I(2)}})}})}}), "a..b", I(2)},
        {"typed payload key", typed_of(M({{S("x"), I(1)}})), "x", I(1)},
        {"typed own key first", M({{S("$type"), S("t/T")}, {S("$val"), M({{S("x"), I(1)}})}, {S("x"), I(2)}}), "x",
         I(2)},
        {"typed $val by name", typed_of(M({{S("x"), I(1)}})), "$val.x", I(1)},
        {"typed $type", typed_of(I(3)), "$type", S("t/T")},
        {"typed payload not a map", typed_of(I(3)), "x", std::nullopt},
        {"no $val, not typed", M({{S("$type"), S("t/T")}}), "x", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = c.doc.get_path(c.path);
        ASSERT_EQ(got.has_value(), c.found.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(shape(*got), shape(*c.found)) << c.what;
        }
    }
}

TEST(PathSet, Writes) {
    const Val fresh = S("new");
    const Val typed3 = typed_of(I(3));
    struct Case {
        const char* what;
        Val doc;
        const char* path;
        Val expected;
    };
    const Case cases[] = {
        {"index into a missing key", Val::new_map(), "a.2", M({{S("a"), V({N(), N(), fresh})}})},
        {"over an integer", I(5), "a.b", M({{S("a"), M({{S("b"), fresh}})}})},
        {"index into Null", N(), "0", V({fresh})},
        {"far index into Null", N(), "+2", V({N(), N(), fresh})},
        {"negative index is a key", N(), "-1", M({{S("-1"), fresh}})},
        {"empty path", M({{S("a"), I(1)}}), "", fresh},
        {"text key on a list", V({I(1)}), "x.0", M({{S("x"), M({{S("0"), fresh}})}})},
        {"fresh list below Null", N(), "x.0", M({{S("x"), V({fresh})}})},
        {"replace element", V({I(1), I(2)}), "1", V({I(1), fresh})},
        {"extend list", V({I(1)}), "3", V({I(1), N(), N(), fresh})},
        {"into nested list", V({V({I(1)})}), "0.1", V({V({I(1), fresh})})},
        {"into map in list", V({M({{S("a"), I(1)}})}), "0.b", V({M({{S("a"), I(1)}, {S("b"), fresh}})})},
        {"key on nested list", V({V({I(0)})}), "0.x", V({M({{S("x"), fresh}})})},
        {"existing key keeps place", M({{S("a"), I(1)}, {S("b"), I(2)}}), "a", M({{S("a"), fresh}, {S("b"), I(2)}})},
        {"new key goes last", M({{S("b"), I(2)}}), "a", M({{S("b"), I(2)}, {S("a"), fresh}})},
        {"empty segment", Val::new_map(), "a..b", M({{S("a"), M({{S(""), M({{S("b"), fresh}})}})}})},
        {"over text", S("s"), "x", M({{S("x"), fresh}})},
        {"typed payload not a map", typed3, "x", M({{S("$type"), S("t/T")}, {S("$val"), M({{S("x"), fresh}})}})},
        {"typed $type", typed3, "$type", M({{S("$type"), fresh}, {S("$val"), I(3)}})},
        {"typed $val", typed3, "$val", M({{S("$type"), S("t/T")}, {S("$val"), fresh}})},
        {"typed payload map", typed_of(M({{S("y"), I(1)}})), "x",
         typed_of(M({{S("y"), I(1)}, {S("x"), fresh}}))},
        {"typed payload key deep", typed_of(M({{S("y"), Val::new_map()}})), "y.z",
         typed_of(M({{S("y"), M({{S("z"), fresh}})}}))},
        {"typed payload fresh map", typed_of(Val::new_map()), "q.0", typed_of(M({{S("q"), M({{S("0"), fresh}})}}))},
        {"untyped fresh list", Val::new_map(), "q.0", M({{S("q"), V({fresh})}})},
        {"typed own key deep", M({{S("$type"), S("t/T")}, {S("$val"), I(1)}, {S("x"), Val::new_map()}}), "x.y",
         M({{S("$type"), S("t/T")}, {S("$val"), I(1)}, {S("x"), M({{S("y"), fresh}})}})},
        {"typed scalar payload, deep", typed3, "x.y",
         M({{S("$type"), S("t/T")}, {S("$val"), I(3)}, {S("x"), M({{S("y"), fresh}})}})},
    };
    for (const Case& c : cases) {
        const auto written = c.doc.set_path(c.path, fresh);
        ASSERT_TRUE(written.has_value()) << c.what << ": " << written.error();
        EXPECT_EQ(shape(*written), shape(c.expected)) << c.what;
    }
}

TEST(PathSet, RefusesHugeListGrowth) {
    const Val list = V({I(1)});
    const std::pair<Val, const char*> refused[] = {
        {N(), "1048576"},
        {N(), "18446744073709551615"},
        {list, "99999999999"},
        {M({{S("a"), list}}), "a.1048576"},
        {Val::new_map(), "a.b.1048576"},
        {typed_of(M({{S("a"), list}})), "a.1048576.x"},
    };
    for (const auto& [doc, path] : refused) {
        const auto written = doc.set_path(path, I(1));
        ASSERT_FALSE(written.has_value()) << path;
        EXPECT_NE(written.error().find(std::string("in path '") + path + "' is too large"), std::string::npos)
            << written.error();
    }
    EXPECT_EQ(N().set_path("1048576", I(1)).error(),
              "Index 1048576 in path '1048576' is too large: a write may extend a list to at most 1048576 elements");

    const auto largest = N().set_path("1048575", I(7));
    ASSERT_TRUE(largest.has_value());
    ASSERT_EQ(largest->as_vec().size(), 1048576u);
    EXPECT_EQ(largest->as_vec().back(), I(7));
}

TEST(PathSet, RefusesOverlongPaths) {
    // 1024 segments are the most; each "." adds one.
    const auto deepest = N().set_path(std::string(1023, '.'), I(1));
    ASSERT_TRUE(deepest.has_value());
    EXPECT_EQ(deepest->get_path(std::string(1023, '.')), I(1));

    EXPECT_EQ(N().set_path(std::string(1024, '.'), I(1)).error(),
              "A written path may have at most 1024 segments; this one has 1025");
    EXPECT_FALSE(Val::new_map().set_path(std::string(100000, '.'), I(1)).has_value());
}

TEST(PathSet, SetPathStrUsesTextOrDefault) {
    const Val doc = M({{S("a"), I(1)}});
    EXPECT_EQ(shape(*doc.set_path_str("b", std::string("x"), "d")), shape(M({{S("a"), I(1)}, {S("b"), S("x")}})));
    EXPECT_EQ(shape(*doc.set_path_str("a", std::nullopt, "d")), shape(M({{S("a"), S("d")}})));
    EXPECT_FALSE(doc.set_path_str("a.2000000", std::nullopt, "d").has_value());
}

TEST(PathSet, LeavesTheInputUnchanged) {
    const Val inner = M({{S("y"), V({I(1), I(2)})}});
    const Val docs[] = {
        M({{S("x"), inner}, {S("l"), V({I(1)})}}),
        V({inner, V({I(1)})}),
        typed_of(inner),
    };
    const char* paths[] = {"x.y.0", "x.y.5", "l.3", "0.y.1", "1.0", "y.0", "y", "z.q", "x", ""};
    for (const Val& doc : docs) {
        const Val alias = doc;
        const std::string before = shape(doc);
        for (const char* path : paths) {
            const auto written = doc.set_path(path, S("new"));
            ASSERT_TRUE(written.has_value()) << path;
            EXPECT_EQ(shape(doc), before) << path;
            EXPECT_EQ(shape(alias), before) << path;
        }
    }
    EXPECT_EQ(shape(inner), shape(M({{S("y"), V({I(1), I(2)})}})));
}

TEST(GetterString, TextOrTrimmedDisplay) {
    const Val doc = M({
        {S("s"), S("\"quoted\"")},
        {S("n"), I(5)},
        {S("b"), B(true)},
        {S("d"), D("1.50")},
        {S("l"), V({S("a")})},
        {S("null"), N()},
        {S("y"), Y(7)},
        {S("f"), fn_ref("\"\"f\"", std::nullopt)},
        {S("q"), fn_ref("\"\"", std::nullopt)},
    });
    const std::pair<const char*, const char*> cases[] = {
        {"s", "\"quoted\""}, {"n", "5"},      {"b", "true"},    {"d", "1.50"}, {"l", "[\"a\"]"},
        {"null", "null"},    {"y", "Byte(7)"}, {"n.x", "5"},    {"f", "f"},    {"q", ""},
    };
    for (const auto& [path, text] : cases) {
        EXPECT_EQ(doc.get_string(path).value_or("<failed>"), text) << path;
        EXPECT_EQ(doc.get_path_string_or(path, "default"), text) << path;
    }
    EXPECT_EQ(doc.get_string("missing").error(), "Expected string value at path 'missing'");
    EXPECT_EQ(doc.get_path_string_or("n.x.y", "default"), "default");
}

TEST(GetterBool, FlagsFromBoolIntAndExactText) {
    const Val doc = M({
        {S("t"), B(true)},
        {S("f"), B(false)},
        {S("zero"), I(0)},
        {S("neg"), I(-3)},
        {S("true"), S("true")},
        {S("false"), S("false")},
        {S("True"), S("True")},
        {S("one"), S("1")},
        {S("dec"), D("1")},
        {S("null"), N()},
        {S("byte"), Y(1)},
    });
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"t", true},           {"f", false},          {"zero", false},       {"neg", true},
        {"true", true},        {"false", false},      {"True", std::nullopt}, {"one", std::nullopt},
        {"dec", std::nullopt}, {"null", std::nullopt}, {"byte", std::nullopt}, {"missing", std::nullopt},
    };
    for (const auto& [path, flag] : cases) {
        const auto got = doc.get_bool(path);
        if (flag) {
            EXPECT_EQ(got.value_or(!*flag), *flag) << path;
        } else {
            ASSERT_FALSE(got.has_value()) << path;
            EXPECT_EQ(got.error(), std::string("Expected boolean value at path '") + path + "'");
        }
        EXPECT_EQ(doc.get_bool_or(path, true), flag.value_or(true)) << path;
        EXPECT_EQ(doc.get_bool_or(path, false), flag.value_or(false)) << path;
    }
}

TEST(GetterInt, IntegersFromIntTextAndDecimals) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* what;
        Val value;
        std::optional<std::int64_t> integer;
    };
    const Case cases[] = {
        {"Int", I(-5), -5},
        {"text with plus", S("+7"), 7},
        {"text with minus", S("-7"), -7},
        {"text with leading zeros", S("007"), 7},
        {"text max", S("9223372036854775807"), max},
        {"text min", S("-9223372036854775808"), min},
        {"text beyond max", S("9223372036854775808"), std::nullopt},
        {"text with fraction", S("7.0"), std::nullopt},
        {"empty text", S(""), std::nullopt},
        {"lone plus", S("+"), std::nullopt},
        {"lone minus", S("-"), std::nullopt},
        {"two signs", S("+-7"), std::nullopt},
        {"blank", S(" 7"), std::nullopt},
        {"trailing text", S("7x"), std::nullopt},
        {"decimal tie rounds", D("2.5"), 3},
        {"negative tie rounds", D("-2.5"), -3},
        {"decimal rounds down", D("2.4"), 2},
        {"decimal with exponent", Val::dec(Dec::from_parts(1, -16, false)), 10'000'000'000'000'000},
        {"decimal near max", D("9223372036854775807.4"), max},
        {"decimal rounding past max", D("9223372036854775807.5"), std::nullopt},
        {"decimal min", D("-9223372036854775808.4"), min},
        {"decimal past min", D("-9223372036854775809"), std::nullopt},
        {"NaN", D("NaN"), std::nullopt},
        {"Inf", D("Inf"), std::nullopt},
        {"Bool", B(true), std::nullopt},
        {"Byte", Y(3), std::nullopt},
        {"Null", N(), std::nullopt},
        {"list", V({I(1)}), std::nullopt},
    };
    for (const Case& c : cases) {
        const Val doc = M({{S("k"), c.value}});
        const auto got = doc.get_int("k");
        if (c.integer) {
            EXPECT_EQ(got.value_or(0), *c.integer) << c.what;
        } else {
            ASSERT_FALSE(got.has_value()) << c.what;
            EXPECT_EQ(got.error(), "Expected integer value at path 'k'") << c.what;
        }
        EXPECT_EQ(doc.get_path_i64_or("k", 99), c.integer.value_or(99)) << c.what;
    }
    EXPECT_EQ(N().get_int("a.b").error(), "Expected integer value at path 'a.b'");
    EXPECT_EQ(N().get_path_i64_or("a.b", -1), -1);
}

TEST(MergeDeep, OverlayWins) {
    const Val ok_payload = Val::result_ok(M({{S("x"), I(1)}, {S("y"), I(2)}}));
    struct Case {
        const char* what;
        Val base;
        Val overlay;
        Val merged;
    };
    const Case cases[] = {
        {"disjoint keys: base first", M({{S("a"), I(1)}}), M({{S("b"), I(2)}}), M({{S("a"), I(1)}, {S("b"), I(2)}})},
        {"shared key: overlay order first", M({{S("a"), I(1)}, {S("c"), I(4)}}), M({{S("b"), I(2)}, {S("a"), I(3)}}),
         M({{S("b"), I(2)}, {S("a"), I(3)}, {S("c"), I(4)}})},
        {"nested maps merge", M({{S("a"), M({{S("x"), I(1)}, {S("y"), I(2)}})}}), M({{S("a"), M({{S("y"), I(3)}})}}),
         M({{S("a"), M({{S("y"), I(3)}, {S("x"), I(1)}})}})},
        {"nested disjoint", M({{S("a"), M({{S("x"), I(1)}})}}), M({{S("a"), M({{S("y"), I(2)}})}}),
         M({{S("a"), M({{S("x"), I(1)}, {S("y"), I(2)}})}})},
        {"base list", V({I(1)}), M({{S("a"), I(1)}}), M({{S("a"), I(1)}})},
        {"overlay list", M({{S("a"), I(1)}}), V({I(1)}), V({I(1)})},
        {"lists not merged", M({{S("a"), V({I(1), I(2)})}}), M({{S("a"), V({I(3)})}}), M({{S("a"), V({I(3)})}})},
        {"Null replaces", M({{S("a"), I(1)}}), M({{S("a"), N()}}), M({{S("a"), N()}})},
        {"Null overlay at the top", M({{S("a"), I(1)}}), N(), N()},
        {"scalars", I(1), I(2), I(2)},
        {"empty base", Val::new_map(), M({{S("a"), I(1)}}), M({{S("a"), I(1)}})},
        {"empty overlay", M({{S("a"), I(1)}}), Val::new_map(), M({{S("a"), I(1)}})},
        {"Int and text keys differ", M({{I(1), S("a")}}), M({{S("1"), S("b")}}), M({{I(1), S("a")}, {S("1"), S("b")}})},
        {"typed payloads merge", ok_payload, Val::result_ok(M({{S("y"), I(3)}})),
         Val::result_ok(M({{S("y"), I(3)}, {S("x"), I(1)}}))},
    };
    for (const Case& c : cases) {
        const std::string base_before = shape(c.base);
        const std::string overlay_before = shape(c.overlay);
        EXPECT_EQ(shape(Val::deep_merge(c.base, c.overlay)), shape(c.merged)) << c.what;
        EXPECT_EQ(shape(c.base), base_before) << c.what;
        EXPECT_EQ(shape(c.overlay), overlay_before) << c.what;
    }
}

TEST(DottedLines, KeysLeavesAndGroups) {
    struct Case {
        const char* what;
        Val value;
        const char* prefix;
        std::string text;
    };
    const Case cases[] = {
        {"groups by second part",
         M({{S("kiv"), M({{S("a"), I(1)}, {S("my key"), S("x")}, {S("b"), M({{S("c"), B(true)}})}})}}), "",
         "kiv.a 1\nkiv[\"my key\"] \"x\"\n\nkiv.b.c true"},
        {"prefix", M({{S("a"), I(1)}, {S("b"), M({{S("c"), I(2)}, {S("d"), I(3)}})}, {S("e"), I(4)}}), "kiv.",
         "kiv.a 1\n\nkiv.b.c 2\nkiv.b.d 3\n\nkiv.e 4"},
        {"leaf texts",
         M({{S("i"), I(1)},
            {S("y"), Y(7)},
            {S("d"), D("1.50")},
            {S("s"), S("a\"b")},
            {S("t"), B(true)},
            {S("n"), N()},
            {S("bs"), Bs({1, 2})},
            {S("f"), fn_ref("f", 1)}}),
         "", "i 1\ny 7\nd 1.50\ns \"a\"b\"\nt true\nn null\nbs [1, 2]\nf Box(f)"},
        {"lists are leaves", M({{S("l"), V({I(1), S("x"), V({Y(2)}), M({{S("a"), I(1)}})})}}), "",
         "l [1, \"x\", [2], {\n  a: 1\n}]"},
        {"empty map is a leaf", M({{S("e"), Val::new_map()}}), "p.", "p.e {}"},
        {"top scalar", I(5), "kiv..", "kiv 5"},
        {"top empty map, no prefix", Val::new_map(), "", " {}"},
        {"typed value as map", M({{S("r"), Val::result_ok(I(5))}}), "",
         "r.$type \"::kiv::type/Result.Ok\"\n\nr.$val 5"},
        {"non-text keys skipped", M({{I(1), S("x")}, {S("a"), I(2)}}), "", "a 2"},
        {"only non-text keys", M({{I(1), S("x")}}), "", ""},
        {"quoted key drops trailing dots", M({{S("1x"), I(1)}}), "kiv..", "kiv[\"1x\"] 1"},
        {"quoted key escapes", M({{S("a\"b\\c\td\n\r"), I(1)}}), "", "[\"a\\\"b\\\\c\\td\\n\\r\"] 1"},
        {"quoted key controls", M({{S(std::string_view("\0\x01\xc2\x85", 4)), I(1)}}), "", "[\"\\0\\u{1}\\u{85}\"] 1"},
        {"quoted key keeps letters", M({{S("\xc3\xa9 x"), I(1)}}), "", "[\"\xc3\xa9 x\"] 1"},
        {"unicode key bare", M({{S("\xc3\xa9t\xc3\xa9"), I(1)}}), "k.", "k.\xc3\xa9t\xc3\xa9 1"},
        {"group returns", M({{S("k"), M({{S("a"), I(1)}, {S("b"), I(2)}, {S("a2"), M({{S("x"), I(3)}})}})}}), "",
         "k.a 1\n\nk.b 2\n\nk.a2.x 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value.to_dotted_lines(c.prefix), c.text) << c.what;
}

TEST(DottedLines, KeyNeedsQuotes) {
    const std::pair<std::string_view, bool> cases[] = {
        {"", true},
        {"a", false},
        {"_a", false},
        {"$a", false},
        {"a-b", false},
        {"a1", false},
        {"a$_-9", false},
        {"1a", true},
        {"-a", true},
        {"a b", true},
        {"a.b", true},
        {"a\"", true},
        {"\xc3\xa9", false},
        {"\xe6\x97\xa5\xe6\x9c\xac", false},
        {"x\xd9\xa3", false},
        {"\xd9\xa3", true},
        {"a\xc2\xa0", true},
        {"\xff", true},
    };
    for (const auto& [key, quoted] : cases) EXPECT_EQ(key_needs_quotes(key), quoted) << key;
}

}  // namespace
}  // namespace kiv::val
