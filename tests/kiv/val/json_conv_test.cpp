#include <gtest/gtest.h>

#include "kiv/json/json.hpp"
#include "support.hpp"

namespace kiv::val {
namespace {

using namespace testing;
using lang::cache::NamespaceRef;
using lang::function_ref::FunctionRef;
using lang::type_ref::TypeRef;

Val read_data(std::string_view text) { return Val::from_json_value(*json::parse(text)); }
Val read_trusted(std::string_view text) { return Val::from_trusted_json_value(*json::parse(text)); }
std::string to_json_text(const Val& v) { return json::write(v.to_json()); }
std::string serialized(const Val& v) {
    json::Writer writer;
    EXPECT_TRUE(v.serialize(writer));
    return writer.take();
}

TEST(ValToJson, Kinds) {
    struct Case {
        Val value;
        const char* json;
    };
    const Case cases[] = {
        {I(-42), "-42"},
        {S("a\"b"), R"("a\"b")"},
        {B(true), "true"},
        {N(), "null"},
        {V({I(1), S("x")}), R"([1,"x"])"},
        {Y(7), R"({"$type":"Byte","data":"Bw=="})"},
        {Bs({1, 2, 3}), R"({"$type":"Bytes","data":"AQID"})"},
        {Bs({}), R"({"$type":"Bytes","data":""})"},
        {Val::result_ok(I(1)), R"({"$type":"::kiv::type/Result.Ok","$val":1})"},
        {M({{I(1), S("first")}, {S("1"), S("second")}}), R"({"1":"second"})"},
        {M({{N(), I(1)}, {B(true), I(2)}}), R"({"null":1,"true":2})"},
        {fn_ref("f", 2), R"({"$box":{"name":"f","arity":2}})"},
        {Val::boxed(std::make_unique<BoxedText>("t")), R"({"$box":"t"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_json_text(c.value), c.json) << c.value.debug_string();
}

TEST(ValToJson, DecimalsBecomeNumbersOnlyWhenADoubleSaysTheSame) {
    struct Case {
        const char* dec;
        const char* json;
    };
    const Case cases[] = {
        {"1.5", "1.5"},
        {"0.1", "0.1"},
        {"100", "100.0"},
        {"-2.25", "-2.25"},
        {"0.001", "0.001"},
        {"100000000000000000000", "1e20"},
        {"1.50", R"("1.50")"},
        {"2.0", R"("2.0")"},
        {"12345678901234567890", R"("12345678901234567890")"},
        {"NaN", R"("NaN")"},
        {"-Inf", R"("-Inf")"},
        {"1e+16", R"("1e+16")"},
        {"1E-7", R"("1E-7")"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_json_text(D(c.dec)), c.json) << c.dec;
}

TEST(ValSerialize, WritesDecimalTextAndRepeatedNames) {
    EXPECT_EQ(serialized(D("1.50")), "1.50");
    EXPECT_EQ(serialized(D("100")), "100");
    EXPECT_EQ(serialized(D("NaN")), R"("NaN")");
    EXPECT_EQ(serialized(D("1e+16")), "1e+16");
    EXPECT_EQ(serialized(M({{I(1), S("a")}, {S("1"), S("b")}})), R"({"1":"a","1":"b"})");
    EXPECT_EQ(serialized(V({Y(1), fn_ref("f", {})})), R"([{"$type":"Byte","data":"AQ=="},{"$box":{"name":"f","arity":null}}])");
}

class FailingBox final : public BoxedBase<FailingBox> {
public:
    bool same_as(const FailingBox&) const { return true; }
    void fmt_debug(std::string& out) const override { out += "FailingBox"; }
    std::string display() const override { return "failing"; }
    std::expected<json::Value, std::string> to_json() const override { return std::unexpected("no form"); }
    std::string_view type_name() const override { return "FailingBox"; }
};

TEST(ValSerialize, ABoxWithoutJsonFormFailsTheWrite) {
    const Val v = V({Val::boxed(std::make_unique<FailingBox>())});
    json::Writer writer;
    auto written = v.serialize(writer);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Box serialization failed: no form");
    EXPECT_EQ(to_json_text(v), R"([{"$box":"<Box: failing>"}])");
}

TEST(JsonToVal, Numbers) {
    struct Case {
        const char* json;
        Val value;
        Kind kind;
    };
    const Case cases[] = {
        {"0", I(0), Kind::Int},
        {"-0", I(0), Kind::Int},
        {"9223372036854775807", I(INT64_MAX), Kind::Int},
        {"-9223372036854775808", I(INT64_MIN), Kind::Int},
        {"9223372036854775808", D("9223372036854775808"), Kind::Dec},
        {"1.0", D("1.0"), Kind::Dec},
        {"1e2", D("100"), Kind::Dec},
        {"1e400", D("1e400"), Kind::Dec},    // beyond doubles: kept exact, not lost
        {"-1e400", D("-1e400"), Kind::Dec},
        {"1e-400", D("1e-400"), Kind::Dec},
    };
    for (const Case& c : cases) {
        const Val v = read_data(c.json);
        EXPECT_EQ(v.kind(), c.kind) << c.json;
        EXPECT_EQ(v, c.value) << c.json;
    }
    EXPECT_EQ(read_data("1.0").as_dec().scale(), 1);
}

TEST(JsonToVal, MarkedBytes) {
    EXPECT_EQ(read_data(R"({"$type":"Byte","data":"Bw=="})").kind(), Kind::Byte);
    EXPECT_EQ(read_data(R"({"data":"AQID","$type":"Bytes"})"), Bs({1, 2, 3}));
    EXPECT_EQ(read_data(R"({"data":"AQID","$type":"Bytes"})").kind(), Kind::Bytes);

    // Not a valid marked form: a plain map in member order.
    const Val two = read_data(R"({"$type":"Byte","data":"AQI="})");
    ASSERT_TRUE(two.is_map());
    EXPECT_EQ(two.as_map().nth(0).first, S("$type"));
    const Val bad = read_data(R"({"data":"*","$type":"Bytes"})");
    ASSERT_TRUE(bad.is_map());
    EXPECT_EQ(bad.as_map().nth(0).first, S("data"));

    for (int b : {0, 1, 127, 128, 255}) {
        const Val byte = Y(static_cast<std::uint8_t>(b));
        EXPECT_EQ(Val::from_json_value(byte.to_json()).kind(), Kind::Byte);
        EXPECT_EQ(Val::from_json_value(byte.to_json()).as_byte(), b);
    }
}

TEST(JsonToVal, TypedObjectsPutTheirTypeFirst) {
    for (const char* text : {R"({"$type":"Point","x":1})", R"({"x":1,"$type":"Point"})"}) {
        const Val v = read_data(text);
        ASSERT_EQ(v.as_map().size(), 2u) << text;
        EXPECT_EQ(v.as_map().nth(0).first, S("$type")) << text;
        EXPECT_EQ(v.as_map().nth(1).first, S("x")) << text;
    }
    const Val ok = Val::result_ok(M({{S("a"), V({I(1)})}}));
    EXPECT_EQ(Val::from_json_value(ok.to_json()), ok);
}

TEST(JsonToVal, OutsideDataNeverRevivesBoxes) {
    const Val v = read_data(R"({"$box":{"name":"f","arity":1}})");
    ASSERT_TRUE(v.is_map());
    EXPECT_EQ(v.as_map().nth(0).first, S("$box"));
    EXPECT_TRUE(v.as_map().nth(0).second.is_map());
}

TEST(JsonToVal, TrustedFilesReviveBoxesOfEachKind) {
    const Val boxes[] = {fn_ref("::m/f", 2), fn_ref("::m/g", {}), type_ref("::m/T", {{"A", "Int"}, {"B", {}}}),
                         ns_ref("::a::b"), ns_ref("::a::c", "meta")};
    for (const Val& box : boxes) {
        const Val back = Val::from_trusted_json_value(box.to_json());
        ASSERT_TRUE(back.is_box()) << box.debug_string();
        EXPECT_EQ(back.as_box().type_id(), box.as_box().type_id()) << box.debug_string();
        EXPECT_EQ(back, box) << box.debug_string();
    }
}

TEST(JsonToVal, BoxReadersAreTriedInOrder) {
    // Both "name" and "variants": the type reference is tried first.
    const Val both = read_trusted(R"({"$box":{"name":"f","variants":{},"arity":1}})");
    ASSERT_TRUE(both.is_box());
    EXPECT_NE(both.as_box().as<TypeRef>(), nullptr);
    // A namespace document has no "name": neither reference takes it.
    EXPECT_NE(read_trusted(R"({"$box":{"type":"Namespace","path":"::p","metadata":null}})").as_box().as<NamespaceRef>(),
              nullptr);
    // Nothing fits: the wrapper disappears.
    EXPECT_EQ(read_trusted(R"({"$box":"text"})"), S("text"));
    EXPECT_EQ(read_trusted(R"({"$box":5,"x":1})"), I(5));
    EXPECT_EQ(read_trusted(R"({"$box":{"$type":"Iterator","stream_data_type":"x"}})").as_map().nth(0).second,
              S("Iterator"));
}

}  // namespace
}  // namespace kiv::val
