#include "kiv/lang/kiv/coll_ordering.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kiv/lang/kiv/coll_program.hpp"
#include "kiv/val/dec.hpp"

namespace kiv::lang::kiv::test {
namespace {

Val str(std::string_view text) { return Val::str(text); }

constexpr const char* kKeys =
    "as-lambda (x) { (y) { y } }\n"
    "int-then-byte (x) {\n  cond {\n    ::kiv::cmp/eq(x, 1) => 1\n    => ::kiv::type/Byte(1)\n  }\n}\n"
    "negate (x) { ::kiv::math/sub(0, x) }\n"
    "constant (x) { 0 }\n";

TEST(CollReduce, FoldsEachKindWithTheAccumulatorFirst) {
    CollProgram program;
    const Val sum = program.var("sum");
    const Val pair = program.var("pair");
    EXPECT_EQ(program.call("::kiv::coll/reduce", {ints({1, 2, 3}), sum, int_(10)}), "Int(16)");
    EXPECT_EQ(program.call("::kiv::coll/reduce", {ints({1, 2}), pair, int_(0)}),
              "Vec([Vec([Int(0), Int(1)]), Int(2)])");
    EXPECT_EQ(program.call("::kiv::coll/reduce", {Val::map({{str("k"), int_(1)}}), pair, int_(0)}),
              R"(Vec([Int(0), Vec([Str("k"), Int(1)])]))");
    // Nothing to fold: the initial value, and the function is never called.
    for (const Val& empty : {Val::null(), ints({}), Val::new_map(), iterator_over({})})
        EXPECT_EQ(program.call("::kiv::coll/reduce", {empty, Val::str("no-such-function"), int_(7)}), "Int(7)");
    for (const Val& other : {str("abc"), int_(3)})
        EXPECT_EQ(program.call("::kiv::coll/reduce", {other, sum, int_(0)}),
                  "error: Reduce requires a collection (Vec, Map, or Iter)");
    EXPECT_EQ(program.call("::kiv::coll/reduce", {ints({1}), sum}), "error: ::kiv::coll/reduce expects 3 arguments, got 2");
    EXPECT_TRUE(program.call("::kiv::coll/reduce", {ints({1}), program.var("triple"), int_(0)})
                    .starts_with("error: Reduce function call failed: Lambda execution failed: "));
}

TEST(CollReduce, ConsumesAnIterator) {
    CollProgram program;
    const Val items = iterator_over({int_(1), int_(2), int_(3)});
    EXPECT_EQ(program.call("::kiv::coll/reduce", {items, program.var("sum"), int_(0)}), "Int(6)");
    EXPECT_TRUE(remaining(items).empty());
    EXPECT_EQ(program.call("::kiv::coll/reduce", {iterator_over({int_(1)}, "gone"), program.var("sum"), int_(0)}),
              "error: Reduce: iterator error: gone");
    EXPECT_EQ(program.call("::kiv::coll/reduce", {poisoned_iterator(), program.var("sum"), int_(0)}),
              "error: Reduce: failed to lock iterator: poisoned lock: another task failed inside");
}

TEST(CollSort, OrdersByValueWithinAKindAndByKindNameAcross) {
    const std::vector<std::pair<Val, std::string>> cases = {
        {ints({3, 1, 2}), "Vec([Int(1), Int(2), Int(3)])"},
        {Val::vec({int_(1), dec("5.5")}), "Vec([Dec(5.5), Int(1)])"},
        {Val::vec({str("a"), int_(2), Val::boolean(true)}), R"(Vec([Bool(true), Int(2), Str("a")]))"},
        {Val::vec({str("b"), str("ab"), str("a"), str("é"), str("z")}),
         R"(Vec([Str("a"), Str("ab"), Str("b"), Str("z"), Str("é")]))"},
        {Val::vec({ints({9}), ints({10})}), "Vec([Vec([Int(10)]), Vec([Int(9)])])"},
        {Val::vec({Val::byte(200), Val::byte(3), int_(1), Val::bytes({1})}),
         "Vec([Byte(3), Byte(200), Bytes([1]), Int(1)])"},
        {Val::vec({Val::null(), Val::new_map(), ints({}), Val::boolean(false)}),
         "Vec([Bool(false), Map({}), Null, Vec([])])"},
        {Val::vec({dec("2"), dec("-1.5"), dec("1.50")}), "Vec([Dec(-1.5), Dec(1.50), Dec(2)])"},
        {str("cba"), R"(Str("abc"))"},
        {str("é€a"), R"(Str("aé€"))"},
    };
    for (const auto& [collection, expected] : cases)
        EXPECT_EQ(outcome(call_native("::kiv::coll/sort", {collection})), expected) << collection.debug_string();
}

TEST(CollSort, EqualValuesKeepTheirOrderAndNotANumberGoesLast) {
    // Dec 1.0 and 1.00 are equal: the sort is stable.
    EXPECT_EQ(outcome(call_native("::kiv::coll/sort", {Val::vec({dec("1.00"), dec("0.5"), dec("1.0")})})),
              "Vec([Dec(0.5), Dec(1.00), Dec(1.0)])");
    const Val nan = Val::dec(::kiv::val::Dec::nan());
    const auto sorted = call_native("::kiv::coll/sort", {Val::vec({nan, dec("1"), nan, dec("-1")})});
    ASSERT_TRUE(sorted.has_value());
    EXPECT_EQ(sorted->as_vec()[0].debug_string(), "Dec(-1)");
    EXPECT_EQ(sorted->as_vec()[1].debug_string(), "Dec(1)");
}

TEST(CollSort, RefusesOtherKinds) {
    for (const Val& other : {Val::new_map(), Val::null(), int_(1)})
        EXPECT_EQ(outcome(call_native("::kiv::coll/sort", {other})), "error: sort requires a collection");
    EXPECT_EQ(outcome(call_native("::kiv::coll/sort", {})), "error: ::kiv::coll/sort expects 1 argument, got 0");
}

// Outside the five kinds compared by value, the order is the order of the
// debug forms: the cached sort keys must agree with it for every pair.
TEST(CollSort, TheOrderAgreesWithTheDebugFormsOutsideTheValueCases) {
    const std::vector<Val> values = {
        int_(-3), int_(10), dec("2.5"), str("x"), Val::boolean(false), Val::byte(7), Val::bytes({1, 2}),
        Val::bytes({10}), Val::null(), ints({1, 2}), ints({10}), Val::vec({str("a")}), Val::new_map(),
        Val::map({{str("a"), int_(1)}}), iterator_over({}), Val::boxed(std::make_unique<::kiv::val::BoxedText>("t"))};
    auto by_value = [](const Val& a, const Val& b) {
        auto scalar = [](const Val& v) { return v.is_int() || v.is_dec() || v.is_str() || v.is_bool() || v.is_byte(); };
        return a.kind() == b.kind() && scalar(a);
    };
    for (const Val& a : values)
        for (const Val& b : values) {
            if (by_value(a, b)) continue;
            EXPECT_EQ(coll::value_sort_order(a, b), a.debug_string() <=> b.debug_string())
                << a.debug_string() << " vs " << b.debug_string();
        }
}

TEST(CollSortBy, SortsByKeysComputedOncePerElement) {
    CollProgram program(std::string(kCollFunctions) + kKeys);
    EXPECT_EQ(program.call("::kiv::coll/sort-by", {ints({2, 3, 1}), program.var("negate")}),
              "Vec([Int(3), Int(2), Int(1)])");
    const Val words = Val::vec({str("pear"), str("apple"), str("fig")});
    EXPECT_EQ(program.call("::kiv::coll/sort-by", {words, program.var("constant")}), words.debug_string());
    // Keys of any kind: Vecs order by their debug forms.
    EXPECT_EQ(program.call("::kiv::coll/sort-by", {Val::vec({ints({9}), ints({10})}), program.var("same")}),
              "Vec([Vec([Int(10)]), Vec([Int(9)])])");
    EXPECT_EQ(program.call("::kiv::coll/sort-by", {str("ba"), program.var("same")}), "error: sort-by requires a vector");
    EXPECT_TRUE(program.call("::kiv::coll/sort-by", {Val::vec({int_(1), str("x")}), program.var("inc")})
                    .starts_with("error: Sort-by key function call failed: Lambda execution failed: "));
    EXPECT_EQ(program.call("::kiv::coll/sort-by", {ints({1})}), "error: ::kiv::coll/sort-by expects 2 arguments, got 1");
}

TEST(CollPartitionBy, CutsRunsWhereTheKeyChanges) {
    CollProgram program(std::string(kCollFunctions) + kKeys);
    const std::vector<std::tuple<std::string, Val, std::string, std::string>> cases = {
        {"identity", ints({1, 1, 2, 3, 3}), "same", "Vec([Vec([Int(1), Int(1)]), Vec([Int(2)]), Vec([Int(3), Int(3)])])"},
        {"a lambda key equals nothing", ints({1, 1}), "as-lambda", "Vec([Vec([Int(1)]), Vec([Int(1)])])"},
        {"Int and Byte keys differ", ints({1, 2}), "int-then-byte", "Vec([Vec([Int(1)]), Vec([Int(2)])])"},
        {"Vec keys by element", Val::vec({ints({1}), ints({1}), Val::vec({dec("1.0")})}), "same",
         "Vec([Vec([Vec([Int(1)]), Vec([Int(1)])]), Vec([Vec([Dec(1.0)])])])"},
        {"Map keys in any order",
         Val::vec({Val::map({{str("a"), int_(1)}, {str("b"), int_(2)}}), Val::map({{str("b"), int_(2)}, {str("a"), int_(1)}})}),
         "same", R"(Vec([Vec([Map({Str("a"): Int(1), Str("b"): Int(2)}), Map({Str("b"): Int(2), Str("a"): Int(1)})])]))"},
        {"empty Vec, no call", ints({}), "bad", "Vec([])"},
        {"not a Vec", str("aab"), "same", "error: partition-by requires a vector"},
    };
    for (const auto& [label, collection, function, expected] : cases)
        EXPECT_EQ(program.call("::kiv::coll/partition-by", {collection, program.var(function)}), expected) << label;
    EXPECT_TRUE(program.call("::kiv::coll/partition-by", {ints({1}), program.var("bad")})
                    .starts_with("error: Partition-by function call failed: Lambda execution failed: "));
    EXPECT_EQ(program.call("::kiv::coll/partition-by", {ints({1})}),
              "error: ::kiv::coll/partition-by expects 2 arguments, got 1");
}

TEST(CollPartitionBy, KeyEqualityKeepsKindsApart) {
    EXPECT_TRUE(coll::partition_keys_equal(Val::null(), Val::null()));
    EXPECT_TRUE(coll::partition_keys_equal(dec("1.0"), dec("1")));
    EXPECT_FALSE(coll::partition_keys_equal(int_(1), Val::byte(1)));
    EXPECT_FALSE(coll::partition_keys_equal(ints({1}), Val::bytes({1})));
    const Val box = iterator_over({});
    EXPECT_FALSE(coll::partition_keys_equal(box, box));
}

}  // namespace
}  // namespace kiv::lang::kiv::test
