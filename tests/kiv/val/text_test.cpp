#include <gtest/gtest.h>

#include <string>

#include "kiv/json/json.hpp"
#include "support.hpp"

namespace kiv::val {
namespace {

using namespace testing;

// A boxed object without a JSON document whose debug form holds raw control
// characters, to show which forms escape them.
class Opaque final : public BoxedBase<Opaque> {
public:
    bool same_as(const Opaque&) const { return true; }
    void fmt_debug(std::string& out) const override { out += "Opaque\t\"x\"\r\n"; }
    std::string display() const override { return "shown"; }
    std::expected<json::Value, std::string> to_json() const override { return std::unexpected("no document"); }
    std::string_view type_name() const override { return "Opaque"; }
};

Val opaque() { return Val::boxed(std::make_unique<Opaque>()); }

Val dec_parts(unsigned coefficient, std::int16_t scale, bool negative = false) {
    return Val::dec(Dec::from_parts(coefficient, scale, negative));
}

Val four_entries() { return M({{S("a"), I(1)}, {S("b"), I(2)}, {S("c"), I(3)}, {S("d"), I(4)}}); }

struct FormCase {
    const char* what;
    Val value;
    std::string text;
};

TEST(TextDisplay, EveryKind) {
    const FormCase cases[] = {
        {"Int", I(-42), "-42"},
        {"Str is quoted", S("abc"), "\"abc\""},
        {"Str escapes nothing", S("a\"b\n\\"), "\"a\"b\n\\\""},
        {"Bool", B(false), "false"},
        {"Null", N(), "null"},
        {"list", V({S("a"), I(1)}), "[\"a\", 1]"},
        {"nested list", V({V({}), V({N()})}), "[[], [null]]"},
        {"map", M({{S("k"), N()}}), "{\"k\": null}"},
        {"map keeps insertion order", M({{S("z"), I(1)}, {I(2), B(true)}}), "{\"z\": 1, 2: true}"},
        {"empty list", V({}), "[]"},
        {"empty map", Val::new_map(), "{}"},
        {"empty bytes", Bs({}), "Bytes([])"},
        {"bytes", Bs({1, 2, 255}), "Bytes([1, 2, 255])"},
        {"Byte", Y(7), "Byte(7)"},
        {"FunctionRef by name", fn_ref("f", 2), "f"},
        {"TypeRef by name", type_ref("Shape"), "Shape"},
        {"other box by debug form", ns_ref("a::b"), "NamespaceRef { path: \"a::b\", metadata: None }"},
        {"Dec keeps trailing zeros", D("1.50"), "1.50"},
        {"Dec small, plain", D("0.000001"), "0.000001"},
        {"Dec smaller, exponent", D("0.0000001"), "1E-7"},
        {"Dec negative, exponent", D("-0.00000012"), "-1.2E-7"},
        {"Dec trailing zeros by scale", dec_parts(12, -2), "1200"},
        {"Dec large, exponent", dec_parts(1, -16), "1e+16"},
        {"Dec NaN", D("NaN"), "NaN"},
        {"Dec -Inf", D("-Inf"), "-Inf"},
    };
    for (const FormCase& c : cases) EXPECT_EQ(c.value.to_string(), c.text) << c.what;
}

TEST(TextDisplay, TypedValues) {
    const FormCase cases[] = {
        {"ok of Int", Val::result_ok(I(5)), "Result.Ok(5)"},
        {"ok of Str", Val::result_ok(S("x")), "Result.Ok(\"x\")"},
        {"nested", Val::result_err(Val::result_ok(V({}))), "Result.Err(Result.Ok([]))"},
        {"inside a list", V({Val::result_ok(I(1))}), "[Result.Ok(1)]"},
        {"type path without slash", Val::typed("Point", I(1)), "Point(1)"},
        {"other entries not shown", M({{S("$type"), S("a/B")}, {S("$val"), I(1)}, {S("extra"), I(2)}}), "B(1)"},
        {"$val first", M({{S("$val"), I(1)}, {S("$type"), S("a/B")}}), "B(1)"},
        {"Named wrapper stripped", Val::typed("x/Color", S("Named(\"Red\")")), "Color(\"Red\")"},
        {"Builtin wrapper stripped", Val::typed("x/T", V({S("Builtin(Int)")})), "T([\"Int\"])"},
        {"no $val: plain map", M({{S("$type"), S(kResultOkType)}}), "{\"$type\": \"::kiv::type/Result.Ok\"}"},
        {"$type not text: plain map", M({{S("$type"), I(1)}, {S("$val"), I(2)}}), "{\"$type\": 1, \"$val\": 2}"},
        {"wrappers kept outside payloads", S("Named(\"Red\")"), "\"Named(\"Red\")\""},
    };
    for (const FormCase& c : cases) EXPECT_EQ(c.value.to_string(), c.text) << c.what;
}

TEST(TextStripTypeWrappers, RewritesNamedThenBuiltin) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Named(\"Foo\")", "Foo"},
        {"List(Named(\"A\"), Named(\"B\"))", "List(A, B)"},
        {"Builtin(Int)", "Int"},
        {"Builtin(Named(\"X\"))", "X"},
        {"Named(\"\")", "Named(\"\")"},
        {"Builtin()", "Builtin()"},
        {"Named(Foo)", "Named(Foo)"},
        {"Named(\"a)b\")", "a)b"},
        {"Named(\"a\nb\")", "a\nb"},
        {"plain text", "plain text"},
    };
    for (const auto& [text, stripped] : cases) EXPECT_EQ(strip_type_wrappers(text), stripped) << text;
}

struct LayoutCase {
    const char* what;
    Val value;
    std::size_t level;
    bool inline_ok;
    std::string text;
};

TEST(TextPretty, Layouts) {
    const LayoutCase cases[] = {
        {"list from the top", V({I(1), I(2)}), 0, false, "[\n  1,\n  2\n]"},
        {"map of an empty map", M({{S("a"), Val::new_map()}}), 0, false, "{\n  a: {}\n}"},
        {"empty list", V({}), 0, false, "[]"},
        {"empty map", Val::new_map(), 3, false, "{}"},
        {"list at level 1", V({I(1), I(2)}), 1, false, "[\n    1,\n    2\n  ]"},
        {"nested lists stay multi-line", V({V({I(1)})}), 0, false, "[\n  [\n    1\n  ]\n]"},
        {"inline simple list", V({I(1), S("a"), N()}), 5, true, "[1, \"a\", null]"},
        {"inline list of four", V({I(1), I(2), I(3), I(4)}), 0, true, "[\n  1,\n  2,\n  3,\n  4\n]"},
        {"inline list holding a Byte", V({Y(1)}), 0, true, "[\n  Byte(1)\n]"},
        {"inline map of three", M({{S("a"), I(1)}, {S("b"), I(2)}, {S("c"), V({I(3)})}}), 0, true,
         "{a: 1, b: 2, c: [3]}"},
        {"inline map of four", four_entries(), 0, true, "{\n  a: 1,\n  b: 2,\n  c: 3,\n  d: 4\n}"},
        {"inline map with a long list", M({{S("a"), V({I(1), I(2), I(3), I(4)})}}), 0, true,
         "{\n  a: [\n    1,\n    2,\n    3,\n    4\n  ]\n}"},
        {"quoted keys", M({{S("my key"), I(1)}, {I(2), I(3)}}), 0, false, "{\n  \"my key\": 1,\n  \"2\": 3\n}"},
        {"typed value is a map", Val::result_ok(I(5)), 0, false,
         "{\n  $type: \"::kiv::type/Result.Ok\",\n  $val: 5\n}"},
        {"Str escaped", S("a\\b\"c\nd\re\tf\x01g\xc3\xa9"), 0, false, "\"a\\\\b\\\"c\\nd\\re\\tf\x01g\xc3\xa9\""},
        {"Byte", Y(7), 0, false, "Byte(7)"},
        {"Bytes", Bs({1, 2}), 0, false, "Bytes([1, 2])"},
        {"Null", N(), 0, false, "null"},
        {"Dec", D("-0.00000012"), 0, false, "-1.2E-7"},
        {"FunctionRef", fn_ref("f", std::nullopt), 0, false, "f"},
        {"TypeRef by debug form", type_ref("T"), 0, false, "TypeRef { name: \"T\", variants: {} }"},
    };
    for (const LayoutCase& c : cases) EXPECT_EQ(c.value.to_pretty_string(c.level, c.inline_ok), c.text) << c.what;
}

TEST(TextMapKey, BareOrQuoted) {
    const FormCase cases[] = {
        {"identifier", S("name"), "name"},
        {"with dash", S("my-key"), "my-key"},
        {"dollar", S("$type"), "$type"},
        {"underscore and digit", S("_x1"), "_x1"},
        {"non-ASCII letter", S("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9"},
        {"non-ASCII digit after a letter", S("x\xd9\xa3"), "x\xd9\xa3"},
        {"leading digit", S("1abc"), "\"1abc\""},
        {"leading dash", S("-a"), "\"-a\""},
        {"blank", S("a b"), "\"a b\""},
        {"dot", S("a.b"), "\"a.b\""},
        {"empty", S(""), "\"\""},
        {"escaped text", S("a\"b\tc"), "\"a\\\"b\\tc\""},
        {"Int", I(5), "\"5\""},
        {"Dec", D("1.50"), "\"1.50\""},
        {"Bool", B(true), "\"true\""},
        {"Null", N(), "\"null\""},
        {"list", V({S("a"), I(1)}), "\"[\\\"a\\\", 1]\""},
        {"list with an escape", V({S("a\tb")}), "\"[\\\"a\\\\tb\\\"]\""},
        {"multi-line list", V({I(1), I(2), I(3), I(4)}), "\"[\\n  1,\\n  2,\\n  3,\\n  4\\n]\""},
        {"map", M({{S("a"), I(1)}}), "\"{a: 1}\""},
        {"Byte", Y(7), "\"Byte(7)\""},
        {"Bytes", Bs({1}), "\"Bytes([1])\""},
        {"FunctionRef", fn_ref("f", 1), "\"f\""},
        {"tab and return kept raw", opaque(), "\"Opaque\t\\\"x\\\"\r\\n\""},
    };
    for (const FormCase& c : cases) EXPECT_EQ(format_map_key(c.value), c.text) << c.what;
}

TEST(TextSource, TypedValuesShowTheirPath) {
    const LayoutCase cases[] = {
        {"ok of Int", Val::result_ok(I(5)), 0, false, "::kiv::type/Result.Ok(5)"},
        {"ok of a small map", Val::result_ok(M({{S("a"), I(1)}})), 0, false, "::kiv::type/Result.Ok({a: 1})"},
        {"ok of three entries", Val::result_ok(M({{S("a"), I(1)}, {S("b"), I(2)}, {S("c"), I(3)}})), 0, false,
         "::kiv::type/Result.Ok({a: 1, b: 2, c: 3})"},
        {"ok of four entries", Val::result_ok(four_entries()), 0, false,
         "::kiv::type/Result.Ok({\n  a: 1,\n  b: 2,\n  c: 3,\n  d: 4\n})"},
        {"nested in a map", M({{S("r"), Val::result_ok(four_entries())}}), 0, false,
         "{\n  r: ::kiv::type/Result.Ok({\n    a: 1,\n    b: 2,\n    c: 3,\n    d: 4\n  })\n}"},
        {"nested typed", Val::result_err(Val::result_ok(I(1))), 0, false,
         "::kiv::type/Result.Err(::kiv::type/Result.Ok(1))"},
        {"inside an inline list", V({Val::result_ok(I(1))}), 0, true, "[::kiv::type/Result.Ok(1)]"},
        {"path as stored", Val::typed("my type/X", S("v")), 0, false, "my type/X(\"v\")"},
        {"other entries dropped", M({{S("$type"), S("a/B")}, {S("$val"), I(1)}, {S("x"), I(2)}}), 0, false, "a/B(1)"},
        {"no $val: a map", M({{S("$type"), S(kResultOkType)}}), 0, false, "{\n  $type: \"::kiv::type/Result.Ok\"\n}"},
        {"$type not text: a map", M({{S("$type"), I(1)}, {S("$val"), I(2)}}), 0, false,
         "{\n  $type: 1,\n  $val: 2\n}"},
    };
    for (const LayoutCase& c : cases) EXPECT_EQ(c.value.to_source_string(c.level, c.inline_ok), c.text) << c.what;
}

TEST(TextSource, MatchesPrettyFormWithoutTypedValues) {
    const Val values[] = {
        V({I(1), V({S("a\n")}), Val::new_map()}),
        M({{S("k"), Bs({1})}, {S("a b"), Y(2)}, {I(3), type_ref("T")}}),
        fn_ref("f", 1),
        D("0.05"),
    };
    for (const Val& v : values) {
        EXPECT_EQ(v.to_source_string(0, false), v.to_pretty_string(0, false)) << v.debug_string();
        EXPECT_EQ(v.to_source_string(2, true), v.to_pretty_string(2, true)) << v.debug_string();
    }
}

TEST(TextJsonLike, Forms) {
    const LayoutCase cases[] = {
        {"Bytes", Bs({1, 2, 3}), 0, false, "{\n  \"$type\": \"Bytes\",\n  \"data\": \"AQID\"\n}"},
        {"Byte at level 1", Y(7), 1, false, "{\n    \"$type\": \"Byte\",\n    \"data\": \"Bw==\"\n  }"},
        {"empty Bytes", Bs({}), 0, false, "{\n  \"$type\": \"Bytes\",\n  \"data\": \"\"\n}"},
        {"empty list", V({}), 0, false, "[]"},
        {"empty map", Val::new_map(), 0, false, "{}"},
        {"short list still multi-line", V({I(1), S("a")}), 0, false, "[\n  1,\n  \"a\"\n]"},
        {"identifier keys quoted", M({{S("name"), B(true)}}), 0, false, "{\n  \"name\": true\n}"},
        {"keys escaped", M({{S("a\"b\n"), N()}}), 0, false, "{\n  \"a\\\"b\\n\": null\n}"},
        {"Int key", M({{I(5), D("1.50")}}), 0, false, "{\n  \"5\": 1.50\n}"},
        {"list key not escaped", M({{V({S("x")}), I(1)}}), 0, false, "{\n  \"[\n  \"x\"\n]\": 1\n}"},
        {"nested", M({{S("a"), V({I(1)})}}), 1, false, "{\n    \"a\": [\n      1\n    ]\n  }"},
        {"typed value is a map", Val::result_ok(I(1)), 0, false,
         "{\n  \"$type\": \"::kiv::type/Result.Ok\",\n  \"$val\": 1\n}"},
        {"NaN as it is", D("NaN"), 0, false, "NaN"},
        {"Str escaped", S("t\tq\"\\"), 0, false, "\"t\\tq\\\"\\\\\""},
        {"box document not shifted", fn_ref("f", 2), 1, false,
         "{\n    \"$box\": {\n  \"name\": \"f\",\n  \"arity\": 2\n}\n  }"},
        {"box without document", opaque(), 0, false, "\"<Box: shown>\""},
    };
    for (const LayoutCase& c : cases) EXPECT_EQ(c.value.to_json_like_string(c.level), c.text) << c.what;
}

TEST(TextFormatForOutput, ChoosesByConfiguration) {
    const Val value = Val::result_ok(I(1));
    const std::string source = "::kiv::type/Result.Ok(1)";
    const std::string json_like = "{\n  \"$type\": \"::kiv::type/Result.Ok\",\n  \"$val\": 1\n}";
    const auto config = [](Val format) {
        return M({{S("kiv"), M({{S("value"), M({{S("format"), std::move(format)}})}})}});
    };
    struct Case {
        const char* what;
        std::optional<Val> config;
        const std::string& text;
    };
    const Case cases[] = {
        {"no configuration", std::nullopt, source},
        {"json", config(S("json")), json_like},
        {"upper case JSON", config(S("JSON")), json_like},
        {"kiv", config(S("kiv")), source},
        {"yaml", config(S("yaml")), source},
        {"not text", config(I(5)), source},
        {"missing", M({{S("kiv"), Val::new_map()}}), source},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_for_output(value, c.config ? &*c.config : nullptr), c.text) << c.what;
}

TEST(TextDebug, PlainLayout) {
    const FormCase cases[] = {
        {"Int", I(5), "Int(5)"},
        {"Byte", Y(7), "Byte(7)"},
        {"Bool", B(true), "Bool(true)"},
        {"Null", N(), "Null"},
        {"Dec", D("1.50"), "Dec(1.50)"},
        {"Str escapes", S("a\"b\\c\nd\te\r"), "Str(\"a\\\"b\\\\c\\nd\\te\\r\")"},
        {"Str other controls", S(std::string_view("\0\x01\x1f\x7f", 4)), "Str(\"\\0\\u{1}\\u{1f}\\u{7f}\")"},
        {"Str printable non-ASCII kept", S("\xc3\xa9\xe6\x97\xa5"), "Str(\"\xc3\xa9\xe6\x97\xa5\")"},
        {"Str C1 control", S("a\xc2\x85"), "Str(\"a\\u{85}\")"},
        {"Str zero-width space", S("\xe2\x80\x8b"), "Str(\"\\u{200b}\")"},
        {"Str line separator", S("\xe2\x80\xa8"), "Str(\"\\u{2028}\")"},
        {"Str no-break space", S("a\xc2\xa0"), "Str(\"a\\u{a0}\")"},
        {"Str invalid UTF-8 kept", S("a\xff\xc3"), "Str(\"a\xff\xc3\")"},
        {"Vec", V({I(1), S("a")}), "Vec([Int(1), Str(\"a\")])"},
        {"empty Vec", V({}), "Vec([])"},
        {"Map", M({{S("k"), I(1)}, {I(2), N()}}), "Map({Str(\"k\"): Int(1), Int(2): Null})"},
        {"empty Map", Val::new_map(), "Map({})"},
        {"Bytes", Bs({1, 2}), "Bytes([1, 2])"},
        {"empty Bytes", Bs({}), "Bytes([])"},
        {"Box", fn_ref("f", std::nullopt), "Box(FunctionRef { name: \"f\", arity: None })"},
    };
    for (const FormCase& c : cases) {
        EXPECT_EQ(c.value.debug_string(), c.text) << c.what;
        std::string sink = "> ";
        c.value.fmt_debug(sink);
        EXPECT_EQ(sink, "> " + c.text) << c.what << " (appends)";
    }
}

TEST(TextDebug, AlternateLayout) {
    const FormCase cases[] = {
        {"Int", I(5), "Int(\n    5,\n)"},
        {"Null", N(), "Null"},
        {"empty Vec", V({}), "Vec(\n    [],\n)"},
        {"Vec", V({I(1)}), "Vec(\n    [\n        Int(\n            1,\n        ),\n    ],\n)"},
        {"Map", M({{S("k"), B(false)}}),
         "Map(\n    {\n        Str(\n            \"k\",\n        ): Bool(\n            false,\n        ),\n    },\n)"},
        {"Bytes", Bs({1, 2}), "Bytes(\n    [\n        1,\n        2,\n    ],\n)"},
    };
    for (const FormCase& c : cases) EXPECT_EQ(c.value.debug_string(true), c.text) << c.what;
}

}  // namespace
}  // namespace kiv::val
