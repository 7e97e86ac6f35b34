#include <gtest/gtest.h>

#include <thread>

#include "support.hpp"

namespace kiv::val {
namespace {

using namespace testing;

TEST(Val, IsSixteenBytesAndNullByDefault) {
    EXPECT_EQ(sizeof(Val), 16u);
    EXPECT_TRUE(Val().is_null());
    EXPECT_EQ(kind_name(Kind::Bytes), "Bytes");
}

TEST(Val, FromStringTakesTheText) {
    std::string text = "hello";
    Val v = Val::from_string(std::move(text));
    EXPECT_EQ(v.as_str(), "hello");
    EXPECT_TRUE(text.empty());
}

TEST(Val, Truthiness) {
    struct Case {
        const char* what;
        Val value;
        bool truthy;
    };
    const Case cases[] = {
        {"Int 0", I(0), true},
        {"empty text", S(""), true},
        {"empty list", V({}), true},
        {"empty map", Val::new_map(), true},
        {"false", B(false), false},
        {"Null", N(), false},
        {"error result", Val::result_err(S("x")), false},
        {"ok of false", Val::result_ok(B(false)), false},
        {"ok of ok of Null", Val::result_ok(Val::result_ok(N())), false},
        {"ok of ok of 1", Val::result_ok(Val::result_ok(I(1))), true},
        {"ok without $val", M({{S("$type"), S(kResultOkType)}}), false},
        {"$type is Int 1", M({{S("$type"), I(1)}, {S("$val"), B(false)}}), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value.is_truthy(), c.truthy) << c.what;
}

TEST(Val, TypeTestsCompareTheWholeText) {
    EXPECT_TRUE(Val::result_ok(I(1)).is_result_ok());
    EXPECT_FALSE(M({{S("$type"), S("::kiv::type/Result.Ok ")}, {S("$val"), I(1)}}).is_result_ok());
    EXPECT_FALSE(S("::kiv::type/Result.Ok").is_result_ok());
    EXPECT_FALSE(M({{S("$type"), I(1)}}).has_type("1"));
    EXPECT_TRUE(M({{S("$type"), S(kCancellationType)}, {S("$val"), N()}}).is_cancellation());
}

TEST(Val, ResultPayloadsBelongToTheirKind) {
    const Val ok = Val::result_ok(I(5));
    const Val err = Val::result_err(S("bad"));
    ASSERT_NE(ok.result_ok_inner(), nullptr);
    EXPECT_EQ(*ok.result_ok_inner(), I(5));
    EXPECT_EQ(ok.result_err_payload(), nullptr);
    EXPECT_EQ(err.result_ok_inner(), nullptr);
    EXPECT_EQ(*err.result_err_payload(), S("bad"));
    EXPECT_TRUE(ok.is_typed_map());
    EXPECT_FALSE(M({{S("$type"), S("T")}}).is_typed_map());
}

TEST(Val, ResultsIterateTypeThenVal) {
    const Val ok = Val::result_ok(V({I(1)}));
    ASSERT_EQ(ok.as_map().size(), 2u);
    EXPECT_EQ(ok.as_map().nth(0).first, S("$type"));
    EXPECT_EQ(ok.as_map().nth(1).first, S("$val"));
}

TEST(Val, SimpleValues) {
    struct Case {
        const char* what;
        Val value;
        bool simple;
    };
    const Case cases[] = {
        {"three ints", V({I(1), I(2), I(3)}), true},
        {"four ints", V({I(1), I(2), I(3), I(4)}), false},
        {"list in list", V({V({I(1)})}), true},
        {"two entries", M({{S("a"), I(1)}, {S("b"), I(2)}}), true},
        {"three entries", M({{S("a"), I(1)}, {S("b"), I(2)}, {S("c"), I(3)}}), false},
        {"map of long list", M({{S("a"), V({I(1), I(2), I(3), I(4)})}}), false},
        {"map keys not looked at", M({{V({I(1), I(2), I(3), I(4)}), I(1)}}), true},
        {"Byte", Y(1), false},
        {"Bytes", Bs({}), false},
        {"Box", fn_ref("f", {}), false},
        {"empty list", V({}), true},
        {"Null", N(), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value.is_simple(), c.simple) << c.what;
}

TEST(ValMap, KeepsInsertionOrderAndPositionOnReplace) {
    ValMap m;
    m.insert(S("b"), I(1));
    m.insert(S("a"), I(2));
    m.insert(S("c"), I(3));
    m.insert(S("b"), I(9));
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m.nth(0).first, S("b"));
    EXPECT_EQ(m.nth(0).second, I(9));
    EXPECT_EQ(m.nth(1).first, S("a"));
    EXPECT_TRUE(m.erase(S("a")));
    EXPECT_EQ(m.nth(1).first, S("c"));
}

TEST(ValMap, AnyKindIsAKey) {
    ValMap m;
    const Val keys[] = {I(1), D("1"), S("1"), B(true), V({I(1)}), M({{I(1), I(2)}}), Y(1), Bs({1}), N(), fn_ref("f", 1)};
    for (std::size_t i = 0; i < std::size(keys); ++i) m.insert(keys[i], I(static_cast<std::int64_t>(i)));
    // Int 1 and Byte 1 are equal values yet two keys; so are [1] and Bytes [1].
    ASSERT_EQ(m.size(), std::size(keys));
    for (std::size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(*m.get(keys[i]), I(static_cast<std::int64_t>(i)));
    EXPECT_EQ(*m.get(std::string_view("1")), I(2));
    EXPECT_EQ(*m.get(D("1.000")), I(1));
}

TEST(ValMap, NewMapsDrawFreshSeedsAndCopiesKeepThem) {
    ValMap a;
    ValMap b;
    EXPECT_NE(a.seed(), b.seed());
    ValMap c = a;
    EXPECT_EQ(c.seed(), a.seed());
}

TEST(Val, CopiesAreIndependent) {
    Val list = V({I(1), M({{S("k"), I(2)}})});
    Val copy = list;
    copy.vec_mut().push_back(I(3));
    copy.vec_mut()[1].map_mut().insert(S("k"), I(9));
    EXPECT_EQ(list, V({I(1), M({{S("k"), I(2)}})}));
    EXPECT_EQ(copy, V({I(1), M({{S("k"), I(9)}}), I(3)}));

    Val bytes = Bs({1, 2});
    Val bytes_copy = bytes.clone();
    bytes_copy.bytes_mut().push_back(3);
    EXPECT_EQ(bytes.as_bytes().size(), 2u);

    Val boxed = fn_ref("f", 1);
    Val box_copy = boxed;
    EXPECT_NE(&box_copy.box_mut(), &boxed.as_box());
    EXPECT_EQ(box_copy, boxed);
}

TEST(Val, SharedTextSurvivesConcurrentCopies) {
    const Val text = S("shared across threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                Val copy = text;
                ASSERT_EQ(copy.as_str().size(), 21u);
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(text.as_str(), "shared across threads");
}

}  // namespace
}  // namespace kiv::val
