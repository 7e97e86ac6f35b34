#include "kiv/lang/kiv/json_natives.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/kiv/native_cases.hpp"
#include "kiv/val/val_map.hpp"

namespace {

using namespace kiv::lang::kiv::test;
using kiv::val::Dec;
using kiv::val::ValMap;

Val to_json_of(const Val& value) {
    auto text = call_native("::kiv::json/to-json", {value});
    EXPECT_TRUE(text.has_value()) << (text ? "" : text.error());
    return text.value_or(Val::null());
}

// `depth` arrays, one inside the other.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

Val nested_vecs(std::size_t depth) {
    Val value = Val::vec({});
    for (std::size_t level = 1; level < depth; ++level) value = Val::vec({value});
    return value;
}

}  // namespace

TEST(JsonNatives, ToJsonByKind) {
    const Val function = Val::boxed(std::make_unique<kiv::lang::function_ref::FunctionRef>("app/run", std::nullopt));
    expect_outcomes({
        {"::kiv::json/to-json", {int_(-42)}, text("-42")},
        {"::kiv::json/to-json", {int_(INT64_MIN)}, text("-9223372036854775808")},
        {"::kiv::json/to-json", {dec("1.50")}, text("1.50")},
        {"::kiv::json/to-json", {dec("-0.000")}, text("-0.000")},
        {"::kiv::json/to-json", {Val::dec(Dec::nan())}, text("\"NaN\"")},
        {"::kiv::json/to-json", {Val::dec(Dec::infinity(true))}, text("\"-Inf\"")},
        {"::kiv::json/to-json",
         {str("a\"\\/\x7f\u00e9\b\t\n\f\r\x01")},
         text("\"a\\\"\\\\/\x7f\u00e9\\b\\t\\n\\f\\r\\u0001\"")},
        {"::kiv::json/to-json", {Val::boolean(false)}, text("false")},
        {"::kiv::json/to-json", {Val::null()}, text("null")},
        {"::kiv::json/to-json", {Val::vec({int_(1), str("a"), Val::null()})}, text("[1,\"a\",null]")},
        {"::kiv::json/to-json", {Val::vec({})}, text("[]")},
        {"::kiv::json/to-json", {Val::new_map()}, text("{}")},
        {"::kiv::json/to-json", {Val::byte(7)}, text("{\"$type\":\"Byte\",\"data\":7}")},
        {"::kiv::json/to-json", {bytes_of({0, 255})}, text("{\"$type\":\"Bytes\",\"data\":[0,255]}")},
        {"::kiv::json/to-json", {bytes_of({})}, text("{\"$type\":\"Bytes\",\"data\":[]}")},
        {"::kiv::json/to-json", {function}, text("\"app/run\"")},
        {"::kiv::json/to-json", {Val::result_ok(int_(1))}, text("{\"$type\":\"::kiv::type/Result.Ok\",\"$val\":1}")},
        {"::kiv::json/to-json", {}, error("::kiv::json/to-json expects 1 argument, got 0")},
    });
}

// Keys that are not Str go by their display text; two keys that come out
// alike make one member, at the first one's place, with the later value.
TEST(JsonNatives, ToJsonMergesKeysThatReadAlike) {
    ValMap map;
    map.insert(int_(1), str("int"));
    map.insert(str("b"), Val::null());
    map.insert(str("1"), str("text"));
    map.insert(Val::null(), Val::boolean(true));
    map.insert(Val::boolean(true), int_(2));
    expect_outcomes({
        {"::kiv::json/to-json",
         {Val::map(std::move(map))},
         text("{\"1\":\"text\",\"b\":null,\"null\":true,\"true\":2}")},
    });
}

TEST(JsonNatives, FromJsonKeepsNumberLiterals) {
    expect_outcomes({
        {"::kiv::json/from-json", {str("2")}, debug(int_(2))},
        {"::kiv::json/from-json", {str("-0")}, debug(int_(0))},
        {"::kiv::json/from-json", {str("-9223372036854775808")}, debug(int_(INT64_MIN))},
        {"::kiv::json/from-json", {str("1.50")}, debug(dec("1.50"))},
        {"::kiv::json/from-json", {str("2.0")}, debug(dec("2.0"))},
        {"::kiv::json/from-json", {str("9223372036854775808")}, debug(dec("9223372036854775808"))},
        {"::kiv::json/from-json", {str("12345678901234567890")}, debug(dec("12345678901234567890"))},
        {"::kiv::json/from-json", {str("1e3")}, debug(dec("1e3"))},
        // Beyond what a decimal can hold: the literal stays as text.
        {"::kiv::json/from-json", {str("[1e99999]")}, debug(Val::vec({str("1e99999")}))},
    });
}

TEST(JsonNatives, FromJsonReadsPlainData) {
    const Val marked = Val::map({{str("$type"), str("Byte")}, {str("data"), int_(7)}});
    const Val later_type = Val::map({{str("a"), int_(1)}, {str("$type"), str("T")}});
    expect_outcomes({
        {"::kiv::json/from-json",
         {str(" \n{\"a\": [true, null, \"x\"]}\t")},
         debug(Val::map({{str("a"), Val::vec({Val::boolean(true), Val::null(), str("x")})}}))},
        {"::kiv::json/from-json", {str("[]")}, debug(Val::vec({}))},
        {"::kiv::json/from-json", {str("{}")}, debug(Val::new_map())},
        {"::kiv::json/from-json", {str("\"\\u00e9\\n\"")}, text("\u00e9\n")},
        // Tagged objects stay maps, with their members where they were.
        {"::kiv::json/from-json", {str("{\"$type\":\"Byte\",\"data\":7}")}, debug(marked)},
        {"::kiv::json/from-json", {str("{\"a\":1,\"$type\":\"T\"}")}, debug(later_type)},
        {"::kiv::json/from-json",
         {str("{\"$box\":{\"name\":\"f\"}}")},
         debug(Val::map({{str("$box"), Val::map({{str("name"), str("f")}})}}))},
        // A repeated key keeps its first place and its last value.
        {"::kiv::json/from-json",
         {str("{\"a\":1,\"b\":2,\"a\":3}")},
         debug(Val::map({{str("a"), int_(3)}, {str("b"), int_(2)}}))},
    });
}

TEST(JsonNatives, FromJsonMessages) {
    const std::string prefix = "Failed to parse JSON: ";
    expect_outcomes({
        {"::kiv::json/from-json", {str("[1] x")}, error(prefix + "trailing characters at line 1 column 5")},
        {"::kiv::json/from-json", {str("")}, error(prefix + "EOF while parsing a value at line 1 column 1")},
        {"::kiv::json/from-json", {str("{\"a\" 1}")}, error(prefix + "expected `:` at line 1 column 6")},
        {"::kiv::json/from-json", {int_(1)}, error("from-json expects a string argument")},
        {"::kiv::json/from-json", {str("1"), str("2")}, error("::kiv::json/from-json expects 1 argument, got 2")},
    });
}

// Values go out and come back equal, keys in order.
TEST(JsonNatives, RoundTrips) {
    const Val values[] = {
        Val::result_ok(Val::vec({int_(1), dec("2.50"), str("x")})),
        Val::map({{str("z"), int_(1)}, {str("a"), Val::map({{str("k"), Val::null()}})}}),
        dec("-1.000"),
    };
    for (const Val& value : values) {
        const auto back = call_native("::kiv::json/from-json", {to_json_of(value)});
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(back->debug_string(), value.debug_string());
    }
}

// Both directions allow 128 open containers and fail cleanly beyond, so
// deep data never exhausts the stack and what is written can be read.
TEST(JsonNatives, NestingLimit) {
    EXPECT_EQ(outcome(call_native("::kiv::json/from-json", {str(nested_arrays(128))})), debug(nested_vecs(128)));
    EXPECT_EQ(outcome(call_native("::kiv::json/from-json", {str(nested_arrays(129))})),
              error("Failed to parse JSON: recursion limit exceeded at line 1 column 129"));
    EXPECT_EQ(outcome(call_native("::kiv::json/to-json", {nested_vecs(128)})), text(nested_arrays(128)));
    EXPECT_EQ(outcome(call_native("::kiv::json/to-json", {nested_vecs(10000)})),
              error("Failed to serialize to JSON: nesting deeper than 128 levels"));
    // A Byte is written as an object, so it counts as a level.
    Val byte_at_depth = Val::byte(1);
    for (int level = 0; level < 128; ++level) byte_at_depth = Val::vec({byte_at_depth});
    EXPECT_EQ(outcome(call_native("::kiv::json/to-json", {byte_at_depth})),
              error("Failed to serialize to JSON: nesting deeper than 128 levels"));
}
