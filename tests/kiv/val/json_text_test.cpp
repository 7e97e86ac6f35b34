#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kiv/json/json.hpp"
#include "support.hpp"

namespace kiv::val {
namespace {

using namespace std::literals;
using namespace testing;

// Stricter than eq: kinds, decimal texts and key order must match as well.
::testing::AssertionResult same(const Val& a, const Val& b) {
    if (a.kind() != b.kind() || !a.eq(b)) {
        return ::testing::AssertionFailure() << a.debug_string() << " vs " << b.debug_string();
    }
    if (a.is_dec() && a.as_dec().to_string() != b.as_dec().to_string()) {
        return ::testing::AssertionFailure() << a.as_dec().to_string() << " vs " << b.as_dec().to_string();
    }
    if (a.is_vec()) {
        for (std::size_t i = 0; i < a.as_vec().size(); ++i) {
            if (auto r = same(a.as_vec()[i], b.as_vec()[i]); !r) return r << " at [" << i << "]";
        }
    }
    if (a.is_map()) {
        for (std::size_t i = 0; i < a.as_map().size(); ++i) {
            const auto& [key_a, value_a] = a.as_map().nth(i);
            const auto& [key_b, value_b] = b.as_map().nth(i);
            if (auto r = same(key_a, key_b); !r) return r << " as key " << i;
            if (auto r = same(value_a, value_b); !r) return r << " at " << key_a.debug_string();
        }
    }
    return ::testing::AssertionSuccess();
}

// The same document read through the tree and read directly.
void expect_same_as_tree(std::string_view text) {
    auto tree = json::parse(text);
    ASSERT_TRUE(tree.has_value()) << text << ": " << tree.error().message;
    const Val expected = Val::from_json_value(std::move(*tree));
    const auto direct = Val::from_json_text(text);
    ASSERT_TRUE(direct.has_value()) << text << ": " << direct.error().message;
    EXPECT_TRUE(same(*direct, expected)) << text;
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonText, ReadsAsTheTreeConversionDoes) {
    const std::string_view documents[] = {
        // numbers
        "0",
        "-0",
        "-0.0",
        "1.50",
        "1.0",
        "0.1",
        "-2.25",
        "2.5e+10",
        "1E-7",
        "1e400",
        "-1e400",
        "1e-400",
        "9223372036854775807",
        "-9223372036854775808",
        "9223372036854775808",
        "-9223372036854775809",
        "12345678901234567890123.5",
        "[0,-0,1.50,1e400,9223372036854775808]",
        // literals and strings
        "true",
        "false",
        "null",
        R"("")",
        R"("plain")",
        R"("a\nb\t\"q\"\\\/")",
        R"("\u00e9\u20AC\ud83d\ude00")",
        "\"\xf0\x9f\x98\x80 raw \xc3\xa9\"",
        R"("a\u0000b")",
        R"(["\u0041", "B\n", "\u0043"])",
        // arrays and nesting
        "[]",
        "[[[]]]",
        R"([1,"x",[2,{"a":null,"b":[true,{}]}]])",
        R"( { "a" : [ 1 , 2 ] , "b" : { } } )",
        // marked bytes, valid
        R"({"$type":"Byte","data":"Bw=="})",
        R"({"data":"AQID","$type":"Bytes"})",
        R"({"$type":"Bytes","data":""})",
        R"({"$type":"Bytes","data":"AQID","extra":1})",
        R"([{"$type":"Byte","data":"AA=="},{"k":{"$type":"Bytes","data":"/w=="}}])",
        // marked bytes, invalid: stay maps
        R"({"$type":"Byte","data":"AQI="})",
        R"({"$type":"Byte","data":""})",
        R"({"$type":"Bytes","data":"*"})",
        R"({"$type":"Bytes","data":"AQI"})",
        R"({"$type":"Bytes"})",
        R"({"$type":"Bytes","data":5})",
        R"({"$type":"bytes","data":"AQID"})",
        R"({"$type":null,"data":"AQID"})",
        // typed objects: "$type" leads
        R"({"$type":"T","$val":1})",
        R"({"$val":1,"$type":"T"})",
        R"({"a":1,"$type":"::kiv::type/Result.Ok","b":2})",
        R"({"$type":5,"a":1})",
        R"({"a":1,"$type":{"x":1}})",
        R"({"x":{"y":{"$type":"Deep","v":[1]}}})",
        // "$box" is outside data: a map like any other
        R"({"$box":{"name":"f","arity":1}})",
        R"({"$box":"t","$type":"X"})",
        R"({"a":{"$box":{"$type":"Byte","data":"AQ=="}}})",
        // repeated keys: first position, last value, and the last "$type" or "data" decides
        R"({"a":1,"b":2,"a":3})",
        R"({"a":{"x":1},"b":0,"a":[1]})",
        R"({"\u0041":1,"A":2,"B":3})",
        R"({"$type":"T","$type":"U","x":1})",
        R"({"x":1,"$type":"T","x":2,"$type":"U"})",
        R"({"x":1,"$type":"Bytes","data":"AQID","$type":"T"})",
        R"({"$type":"T","data":"AQID","$type":"Bytes"})",
        R"({"$type":"Bytes","data":"*","data":"AQID"})",
        R"({"$type":"Bytes","data":"AQID","data":"*"})",
        R"({"$type":"Bytes","$type":7,"data":"AQID"})",
    };
    for (std::string_view text : documents) expect_same_as_tree(text);
}

TEST(JsonText, LargeObjectsWithRepeatedKeys) {
    // Past the size at which the tree's objects keep a hash index.
    std::string text = "{";
    for (int i = 0; i < 60; ++i) text += "\"k" + std::to_string(i % 45) + "\":" + std::to_string(i) + ",";
    text += R"("$type":"Wide","k3":{"$type":"Byte","data":"AQ=="}})";
    expect_same_as_tree(text);
    text.replace(text.find("Wide"), 4, "Bytes");
    expect_same_as_tree(text);
}

TEST(JsonText, ManyRecordsShareTheirKeys) {
    // More distinct keys than the reader remembers, some too long to be
    // remembered, each record repeating them in another order.
    const std::string long_key(100, 'L');
    std::string text = "[";
    for (int record = 0; record < 4; ++record) {
        text += record == 0 ? "{" : ",{";
        for (int i = 0; i < 400; ++i) {
            const int k = (i * 7 + record * 13) % 400;
            text += "\"key" + std::to_string(k) + "\":" + std::to_string(record) + ",";
        }
        text += "\"" + long_key + "\":" + std::to_string(record) + ",\"$type\":\"R\"}";
    }
    text += "]";
    expect_same_as_tree(text);
}

TEST(JsonText, DeepestAllowedNesting) {
    expect_same_as_tree(nested_arrays(128));
    std::string mixed;
    for (int level = 0; level < 64; ++level) mixed += R"({"k":[)";
    mixed += "1";
    for (int level = 0; level < 64; ++level) mixed += "]}";
    expect_same_as_tree(mixed);
}

TEST(JsonText, FaultsAreThoseOfTheTreeReader) {
    const struct {
        std::string text;
        json::ParseOptions options;
    } cases[] = {
        {"", {}},
        {"123x", {}},
        {"[1] [2]", {}},
        {"[1,]", {}},
        {R"({"a":1 "b":2})", {}},
        {R"({"a" 1})", {}},
        {"{1:2}", {}},
        {"[1,\n 2", {}},
        {"tru", {}},
        {"1.e5", {}},
        {"\"\\ud800\"", {}},
        {"\"a\xff\"", {}},
        {R"({"k":"\u00e9", "k2": "\q"})", {}},
        {nested_arrays(129), {}},
        {std::string(1'000'000, '['), {}},
        {"[[]]", {.max_depth = 1}},
        {R"({"a":{}})", {.max_depth = 1}},
    };
    for (const auto& c : cases) {
        const auto tree = json::parse(c.text, c.options);
        const auto direct = Val::from_json_text(c.text, c.options);
        ASSERT_FALSE(tree.has_value()) << c.text;
        ASSERT_FALSE(direct.has_value()) << c.text;
        EXPECT_EQ(direct.error().message, tree.error().message);
        EXPECT_EQ(direct.error().line, tree.error().line);
        EXPECT_EQ(direct.error().column, tree.error().column);
        EXPECT_EQ(direct.error().offset, tree.error().offset);
    }
    EXPECT_EQ(Val::from_json_text("123x").error().message, "trailing characters at line 1 column 4");
    EXPECT_EQ(Val::from_json_text(nested_arrays(129)).error().message, "recursion limit exceeded at line 1 column 129");
}

TEST(JsonText, DepthOptionIsHonoured) {
    EXPECT_TRUE(Val::from_json_text("7", {.max_depth = 0}).has_value());
    EXPECT_TRUE(Val::from_json_text("[]", {.max_depth = 1}).has_value());
    EXPECT_TRUE(Val::from_json_text(nested_arrays(300), {.max_depth = 300}).has_value());
}

}  // namespace
}  // namespace kiv::val
