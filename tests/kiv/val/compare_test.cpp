#include <gtest/gtest.h>

#include "support.hpp"

namespace kiv::val {
namespace {

using namespace testing;

TEST(Equality, CrossKindRules) {
    struct Case {
        const char* what;
        Val a;
        Val b;
        bool equal;
    };
    const Case cases[] = {
        {"Int 1 vs Dec 1", I(1), D("1"), false},
        {"Int 255 vs Byte 255", I(255), Y(255), true},
        {"Byte 7 vs Int 7", Y(7), I(7), true},
        {"Int 256 vs Byte 0", I(256), Y(0), false},
        {"Int -1 vs Byte 255", I(-1), Y(255), false},
        {"[1, Byte 2] vs Bytes", V({I(1), Y(2)}), Bs({1, 2}), true},
        {"Bytes vs [1, 2]", Bs({1, 2}), V({I(1), I(2)}), true},
        {"[1, \"2\"] vs Bytes", V({I(1), S("2")}), Bs({1, 2}), false},
        {"[256] vs Bytes [0]", V({I(256)}), Bs({0}), false},
        {"empty Vec vs empty Bytes", V({}), Bs({}), true},
        {"Str 1 vs Int 1", S("1"), I(1), false},
        {"Null vs Null", N(), N(), true},
        {"Null vs false", N(), B(false), false},
        {"Dec 1.0 vs 1.00", D("1.0"), D("1.00"), true},
        {"NaN vs NaN", D("NaN"), D("NaN"), false},
        {"Inf vs Inf", D("Inf"), D("Inf"), true},
        {"Inf vs -Inf", D("Inf"), D("-Inf"), false},
        {"maps in other orders", M({{S("a"), I(1)}, {S("b"), I(2)}}), M({{S("b"), I(2)}, {S("a"), I(1)}}), true},
        {"maps differing in a value", M({{S("a"), I(1)}}), M({{S("a"), I(2)}}), false},
        {"typed values differing in type", Val::result_ok(I(1)), Val::result_err(I(1)), false},
        {"Str bytes, no folding", S("a"), S("A"), false},
        {"same boxes", fn_ref("f", 2), fn_ref("f", 2), true},
        {"FunctionRef vs TypeRef of one name", fn_ref("T", {}), type_ref("T"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.eq(c.b), c.equal) << c.what;
        EXPECT_EQ(c.b.eq(c.a), c.equal) << c.what << " (mirrored)";
    }
}

TEST(Hashing, EqualValuesOfOneKindHashAlike) {
    const std::pair<Val, Val> pairs[] = {
        {D("1.0"), D("1.00")},
        {D("0"), D("-0.000")},
        {D("1200"), D("12e2")},
        {M({{S("a"), I(1)}, {S("b"), I(2)}}), M({{S("b"), I(2)}, {S("a"), I(1)}})},
        {Val::result_ok(I(1)), M({{S("$val"), I(1)}, {S("$type"), S(kResultOkType)}})},
        {fn_ref("f", 1), fn_ref("g", {})},  // one type, so alike even though unequal
    };
    for (const auto& [a, b] : pairs) EXPECT_EQ(hash_of(a), hash_of(b)) << a.debug_string();
}

TEST(Hashing, KindNumberSeparatesEqualValuesOfOtherKinds) {
    EXPECT_NE(hash_of(I(5)), hash_of(Y(5)));
    EXPECT_NE(hash_of(V({I(1), I(2)})), hash_of(Bs({1, 2})));
    EXPECT_NE(hash_of(S("a")), hash_of(V({S("a")})));
    EXPECT_NE(hash_of(V({S("ab"), S("c")})), hash_of(V({S("a"), S("bc")})));
}

// Records the sequence fed, to check the exact shape of map hashing.
class RecordingHasher final : public Hasher {
public:
    std::vector<std::string> events;
    void write_bytes(const void* data, std::size_t size) override {
        events.push_back("bytes:" + std::string(static_cast<const char*>(data), size));
    }
    void write_u8(std::uint8_t v) override { events.push_back("u8:" + std::to_string(v)); }
    void write_u64(std::uint64_t v) override { events.push_back("u64:" + std::to_string(v)); }
    void write_usize(std::size_t v) override { events.push_back("usize:" + std::to_string(v)); }
    void write_length_prefix(std::size_t v) override { events.push_back("len:" + std::to_string(v)); }
};

TEST(Hashing, TypedMapFeedsItsTypeNameFirst) {
    RecordingHasher typed;
    M({{S("$val"), I(7)}, {S("$type"), S("::t/T")}}).hash_dyn(typed);
    const std::vector<std::string> expected{"usize:5", "bytes:::t/T", "u8:255", "usize:2",
                                            "bytes:$val", "u8:255", "usize:0", "u64:7"};
    EXPECT_EQ(typed.events, expected);

    // A "$type" that is not text is sorted in among the other entries.
    RecordingHasher untyped;
    M({{S("b"), I(1)}, {S("$type"), I(2)}}).hash_dyn(untyped);
    EXPECT_EQ(untyped.events[1], "usize:2");
    EXPECT_EQ(untyped.events[2], "bytes:$type");
}

TEST(Ordering, AscendingOverOneValueOfEachKind) {
    const Val ascending[] = {N(), B(false), B(true), I(99), D("-5"), S("a"), Y(0), Bs({0}), V({}), fn_ref("f", {}),
                             Val::new_map()};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
        EXPECT_EQ(ascending[i].cmp(ascending[i + 1]), std::strong_ordering::less) << i;
}

TEST(Ordering, WithinKinds) {
    struct Case {
        const char* what;
        Val a;
        Val b;
        std::strong_ordering order;
    };
    const Case cases[] = {
        {"Int before Dec", I(1), D("1"), std::strong_ordering::less},
        {"Int 2 before Dec 1.5", I(2), D("1.5"), std::strong_ordering::less},
        {"Int 5 before Byte 5", I(5), Y(5), std::strong_ordering::less},
        {"B before a", S("B"), S("a"), std::strong_ordering::less},
        {"a before ab", S("a"), S("ab"), std::strong_ordering::less},
        {"ab before b", S("ab"), S("b"), std::strong_ordering::less},
        {"bytes, high byte", S("\xC3\xA9"), S("z"), std::strong_ordering::greater},
        {"Dec by number", D("1.50"), D("1.5"), std::strong_ordering::equal},
        {"Dec negative", D("-2"), D("-1.5"), std::strong_ordering::less},
        {"list prefix first", V({I(1)}), V({I(1), I(0)}), std::strong_ordering::less},
        {"list first difference", V({I(2)}), V({I(1), I(9)}), std::strong_ordering::greater},
        {"Bytes prefix first", Bs({1}), Bs({1, 0}), std::strong_ordering::less},
        {"one entry before two", M({{S("z"), I(9)}}), M({{S("a"), I(1)}, {S("b"), I(1)}}), std::strong_ordering::less},
        {"maps by sorted keys", M({{S("b"), I(1)}, {S("a"), I(1)}}), M({{S("a"), I(1)}, {S("c"), I(0)}}),
         std::strong_ordering::less},
        {"maps equal in any order", M({{S("a"), I(1)}, {S("b"), I(2)}}), M({{S("b"), I(2)}, {S("a"), I(1)}}),
         std::strong_ordering::equal},
        {"unordered boxes count as equal", fn_ref("f", {}), type_ref("a"), std::strong_ordering::equal},
        {"FunctionRef without arity first", fn_ref("f", {}), fn_ref("f", 2), std::strong_ordering::less},
        {"FunctionRef names first", fn_ref("f", 2), fn_ref("g", {}), std::strong_ordering::less},
        {"TypeRef by variant count", type_ref("T", {{"A", {}}, {"B", {}}, {"C", {}}}), type_ref("T", {{"Z", "x"}, {"Y", {}}}),
         std::strong_ordering::greater},
    };
    for (const Case& c : cases) EXPECT_EQ(c.a.cmp(c.b), c.order) << c.what;
}

}  // namespace
}  // namespace kiv::val
