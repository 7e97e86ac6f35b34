#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <gtest/gtest.h>

#include "kiv/json/json.hpp"

namespace kiv::json {
namespace {

using namespace std::literals;

Value parse_ok(std::string_view text) {
    auto parsed = parse(text);
    EXPECT_TRUE(parsed.has_value()) << text << ": " << (parsed ? "" : parsed.error().message);
    return parsed ? std::move(*parsed) : Value();
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonRead, CompactDocumentsRoundTripUnchanged) {
    for (std::string_view text : {
             "1.50", "-0", "1e400", "-1E-400", "12345678901234567890123", "0.1", "2.5e+10", "0e0",
             "[1.50,-0,1e400,0.1]", R"({"a":[1,true,null,{"b":"c"}],"d":{},"e":[],"f":false})",
             R"("x/y\u001f\n\"\\é")", "\"\xe2\x80\xa8 \xf0\x9f\x98\x80\"",
         }) {
        EXPECT_EQ(write(parse_ok(text)), text);
    }
}

TEST(JsonRead, NumbersKeepTheirText) {
    const Value value = parse_ok(" [ 1.50 , 1e400 ] ");
    EXPECT_EQ(value.as_array().at(0).number_text(), "1.50");
    EXPECT_EQ(value.as_array().at(1).number_text(), "1e400");
}

TEST(JsonRead, EachLiteralGivesItsKind) {
    const struct {
        std::string_view text;
        Value::Type type;
    } cases[] = {
        {"null", Value::Type::Null},    {"true", Value::Type::Bool},   {"false", Value::Type::Bool},
        {"-3", Value::Type::Number},    {"\"\"", Value::Type::String}, {"[]", Value::Type::Array},
        {"{}", Value::Type::Object},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_ok(c.text).type(), c.type) << c.text;
    EXPECT_TRUE(parse_ok("true").as_bool());
    EXPECT_FALSE(parse_ok("false").as_bool());
}

TEST(JsonRead, EscapesAndSurrogatePairsDecode) {
    const struct {
        std::string_view text;
        std::string expected;
    } cases[] = {
        {R"("\u00e9\u00E9")", "\xc3\xa9\xc3\xa9"},
        {R"("\u20ac")", "\xe2\x82\xac"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {R"("\uDBFF\uDFFF")", "\xf4\x8f\xbf\xbf"},
        {R"("a\u0000b")", "a\0b"s},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {"\"\xf0\x9f\x98\x80 raw\"", "\xf0\x9f\x98\x80 raw"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_ok(c.text).as_string(), c.expected) << c.text;
}

TEST(JsonRead, FaultsNameKindLineAndColumn) {
    const struct {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 1"},
        {"  \n ", "EOF while parsing a value at line 2 column 2"},
        {"123x", "trailing characters at line 1 column 4"},
        {"[1] [2]", "trailing characters at line 1 column 5"},
        {"[1]\0"sv, "trailing characters at line 1 column 4"},
        {"\"\xc3\xa9\" x", "trailing characters at line 1 column 5"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1,\n 2", "EOF while parsing an array at line 2 column 3"},
        {R"({"a":)", "EOF while parsing a value at line 1 column 6"},
        {R"({"a")", "EOF while parsing an object at line 1 column 5"},
        {"[x]", "expected value at line 1 column 2"},
        {"tru", "EOF while parsing a value at line 1 column 4"},
        {"nul1", "invalid literal at line 1 column 4"},
        {"-", "EOF while parsing a number at line 1 column 2"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e+]", "invalid number at line 1 column 4"},
        {"01", "trailing characters at line 1 column 2"},
        {"\"abc", "EOF while parsing a string at line 1 column 5"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12G4")", "invalid \\u escape at line 1 column 6"},
        {R"("\ud800")", "lone surrogate in \\u escape at line 1 column 2"},
        {R"("\ud800\u0041")", "lone surrogate in \\u escape at line 1 column 2"},
        {R"("\udc00")", "lone surrogate in \\u escape at line 1 column 2"},
        {"\"a\x01\"", "control character in string at line 1 column 3"},
        {"\"a\xff\"", "invalid UTF-8 in string at line 1 column 3"},
        {"\"\xc0\xaf\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"\xed\xa0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"\xe2\x82\"", "invalid UTF-8 in string at line 1 column 2"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed.error().message, c.message) << c.text;
    }
}

TEST(JsonRead, ErrorCarriesPosition) {
    const auto parsed = parse("{\n  \"a\": tru }");
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().line, 2u);
    EXPECT_EQ(parsed.error().column, 11u);
    EXPECT_EQ(parsed.error().offset, 12u);
}

TEST(JsonRead, DepthIsLimited) {
    EXPECT_TRUE(parse(nested_arrays(128)).has_value());
    const auto too_deep = parse(nested_arrays(129));
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error().message, "recursion limit exceeded at line 1 column 129");

    std::string mixed;
    for (int level = 0; level < 64; ++level) mixed += R"({"k":[)";
    std::string closing;
    for (int level = 0; level < 64; ++level) closing += "]}";
    EXPECT_TRUE(parse(mixed + "1" + closing).has_value());
    EXPECT_FALSE(parse("[" + mixed + "1" + closing + "]").has_value());

    EXPECT_TRUE(parse("[]", ParseOptions{.max_depth = 1}).has_value());
    EXPECT_FALSE(parse("[[]]", ParseOptions{.max_depth = 1}).has_value());
    EXPECT_TRUE(parse("7", ParseOptions{.max_depth = 0}).has_value());
}

TEST(JsonRead, VeryDeepInputFailsWithoutCrashing) {
    const auto parsed = parse(std::string(1'000'000, '['));
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().offset, 128u);
}

TEST(JsonObject, KeepsInsertionOrderAndFirstPositionOfDuplicates) {
    const Value value = parse_ok(R"({"b":1,"a":2,"b":3,"c":{"x":1,"x":2}})");
    EXPECT_EQ(write(value), R"({"b":3,"a":2,"c":{"x":2}})");
    EXPECT_EQ(value.as_object().size(), 3u);
}

TEST(JsonObject, LargeObjectsFindEveryKey) {
    constexpr int key_count = 5000;
    std::string text = "{";
    for (int i = 0; i < key_count; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += R"("k7":"again"})";

    const Value value = parse_ok(text);
    const Object& object = value.as_object();
    ASSERT_EQ(object.size(), std::size_t{key_count});
    for (int i = 0; i < key_count; ++i) {
        const Value* found = object.find("k" + std::to_string(i));
        ASSERT_NE(found, nullptr) << i;
        if (i != 7) {
            EXPECT_EQ(found->number_text(), std::to_string(i));
        }
    }
    EXPECT_EQ(object.find("k7")->as_string(), "again");
    EXPECT_EQ((object.begin() + 7)->key, "k7");
    EXPECT_FALSE(object.contains("k5000"));
    EXPECT_FALSE(object.contains("k"));
}

TEST(JsonObject, SetReplacesInPlaceBelowAndAboveTheIndexThreshold) {
    for (int size : {3, 16, 17, 40}) {
        Object object;
        for (int i = 0; i < size; ++i) object.set("m" + std::to_string(i), Value::number(i));
        object.set("m1", Value::string("new"));
        object.set("extra", Value::null());

        const Object copy = object;
        for (const Object* which : {&std::as_const(object), &copy}) {
            ASSERT_EQ(which->size(), std::size_t(size + 1)) << size;
            EXPECT_EQ((which->begin() + 1)->key, "m1");
            EXPECT_EQ(which->find("m1")->as_string(), "new");
            EXPECT_EQ((which->end() - 1)->key, "extra");
            EXPECT_TRUE(which->contains("m" + std::to_string(size - 1)));
        }
    }
}

TEST(JsonValue, EqualityIsStructural) {
    const struct {
        std::string_view left;
        std::string_view right;
        bool equal;
    } cases[] = {
        {"1", "1", true},
        {"1.0", "1", false},
        {"-0", "0", false},
        {R"({"a":1,"b":[2]})", R"({"b":[2],"a":1})", true},
        {R"({"a":1})", R"({"a":1,"b":1})", false},
        {R"({"a":1})", R"({"a":2})", false},
        {"[1,2]", "[2,1]", false},
        {"null", "false", false},
        {R"("1")", "1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_ok(c.left) == parse_ok(c.right), c.equal) << c.left << " vs " << c.right;
}

TEST(JsonValue, IntegersBecomeNumberTexts) {
    const struct {
        std::int64_t value;
        std::string_view text;
    } cases[] = {
        {0, "0"},
        {-17, "-17"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
    };
    for (const auto& c : cases) EXPECT_EQ(Value::number(c.value).number_text(), c.text);
}

TEST(JsonValue, WrongKindAccessThrows) {
    EXPECT_THROW((void)Value::string("x").as_array(), std::bad_variant_access);
    EXPECT_THROW((void)Value::null().number_text(), std::bad_variant_access);
}

TEST(JsonValue, RecognisesNumberLiterals) {
    for (std::string_view text : {"0", "-0", "7", "-12.5", "1e5", "1E+05", "0.0e-0", "1e400"}) {
        EXPECT_TRUE(is_number_literal(text)) << text;
    }
    for (std::string_view text : {"", "-", "+1", "01", "-01", "1.", ".5", "1e", "1e+", "0x1", " 1", "1 ", "NaN",
                                  "Infinity", "--1", "1.5.2", "1e5e5"}) {
        EXPECT_FALSE(is_number_literal(text)) << text;
    }
}

TEST(JsonWrite, EscapesOnlyWhatMustBeEscaped) {
    const struct {
        std::string text;
        std::string_view written;
    } cases[] = {
        {"\x1f\x01", R"("\u001f\u0001")"},
        {"\0"s, R"("\u0000")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"\"\\", R"("\"\\")"},
        {"a/b\x7f", "\"a/b\x7f\""},
        {"\xc3\xa9\xe2\x80\xa8", "\"\xc3\xa9\xe2\x80\xa8\""},
    };
    for (const auto& c : cases) EXPECT_EQ(write(Value::string(c.text)), c.written);
}

TEST(JsonWrite, PrettyLayout) {
    const struct {
        std::string_view text;
        std::string_view pretty;
    } cases[] = {
        {R"({"a":[1,2],"b":{}})", "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}"},
        {"[[],{},[[]]]", "[\n  [],\n  {},\n  [\n    []\n  ]\n]"},
        {"[]", "[]"},
        {R"("s")", R"("s")"},
        {R"({"k\n":{"x":null}})", "{\n  \"k\\n\": {\n    \"x\": null\n  }\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(write_pretty(parse_ok(c.text)), c.pretty) << c.text;
}

TEST(JsonWriter, StreamsTheSameLayoutsAsTheTreeWriters) {
    const Value tree = parse_ok(R"({"a":[1,"two",true,null],"b":{},"c":{"d":[]}})");
    for (Layout layout : {Layout::Compact, Layout::Pretty}) {
        Writer writer(layout);
        writer.begin_object();
        writer.key("a");
        writer.begin_array();
        writer.number(std::int64_t{1});
        writer.string("two");
        writer.boolean(true);
        writer.null();
        writer.end_array();
        writer.key("b");
        writer.begin_object();
        writer.end_object();
        writer.key("c");
        writer.begin_object();
        writer.key("d");
        writer.value(Value::array());
        writer.end_object();
        writer.end_object();
        EXPECT_EQ(writer.take(), layout == Layout::Pretty ? write_pretty(tree) : write(tree));
    }
}

TEST(JsonWriter, WritesKeysAsGiven) {
    Writer writer;
    writer.begin_object();
    writer.key("x");
    writer.number("1.0");
    writer.key("x");
    writer.number("2");
    writer.end_object();
    EXPECT_EQ(writer.text(), R"({"x":1.0,"x":2})");
}

}  // namespace
}  // namespace kiv::json
