#include "kiv/lang/kiv/coll_build.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "kiv/lang/kiv/coll_range.hpp"
#include "kiv/lang/kiv/native_cases.hpp"
#include "kiv/lang/vm/support.hpp"
#include "kiv/log.hpp"
#include "kiv/val/val_map.hpp"

namespace {

using namespace kiv::lang::kiv::test;



Val decs(std::initializer_list<std::string_view> values) {
    ::kiv::val::ValVec items;
    for (const auto value : values) items.push_back(dec(value));
    return Val::vec(std::move(items));
}

Val abc_map() { return Val::map({{str("a"), int_(1)}, {str("b"), int_(2)}, {str("c"), int_(3)}}); }

const std::string empty_vec = Val::vec({}).debug_string();

constexpr std::int64_t int_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int_min = std::numeric_limits<std::int64_t>::min();

}  // namespace

TEST(CollBuild, ConcatChoosesItsModeFromAllArguments) {
    const kiv::lang::vm::test::VmLogCapture log(spdlog::level::debug, ::kiv::log::target("kiv::lang::kiv::coll"));
    expect_outcomes({
        {"::kiv::coll/concat", {str("x"), int_(-3), Val::vec({int_(1), str("a")})}, text("x-3[Int(1), Str(\"a\")]")},
        {"::kiv::coll/concat",
         {Val::null(), dec("1.50"), Val::boolean(true), Val::byte(7), bytes_of({1, 2}), str("!")},
         text("1.50true7[1, 2]!")},
        {"::kiv::coll/concat", {str("m"), Val::map({{str("k"), int_(1)}})}, text("m{Str(\"k\"): Int(1)}")},
        {"::kiv::coll/concat", {Val::null(), Val::null()}, debug(bytes_of({}))},
        {"::kiv::coll/concat", {bytes_of({1}), Val::null(), bytes_of({2, 3})}, debug(bytes_of({1, 2, 3}))},
        {"::kiv::coll/concat", {ints({1, 2}), Val::null()}, debug(ints({1, 2}))},
        {"::kiv::coll/concat", {ints({1}), ints({2}), ints({})}, debug(ints({1, 2}))},
        {"::kiv::coll/concat",
         {ints({1}), bytes_of({2})},
         error("concat expects all arguments to be strings, vectors, or bytes")},
        {"::kiv::coll/concat",
         {Val::new_map(), Val::new_map()},
         error("concat expects all arguments to be strings, vectors, or bytes")},
        {"::kiv::coll/concat", {str("a")}, error("::kiv::coll/concat expects at least 2 arguments, got 1")},
    });
    // Kinds are logged, never the values themselves.
    EXPECT_TRUE(log.contains("error VM: concat unsupported argument mix: [Vec, Bytes]"));
    EXPECT_TRUE(log.contains("debug VM: concat ignoring null argument at position 2"));
    EXPECT_FALSE(log.contains("Int(1)"));
}

TEST(CollBuild, InterleaveAndZipmap) {
    expect_outcomes({
        {"::kiv::coll/interleave", {ints({1, 2, 3}), ints({10})}, debug(ints({1, 10, 2, 3}))},
        {"::kiv::coll/interleave",
         {str("ab"), ints({1, 2, 3})},
         debug(Val::vec({str("a"), int_(1), str("b"), int_(2), int_(3)}))},
        {"::kiv::coll/interleave", {}, empty_vec},
        {"::kiv::coll/interleave", {ints({1}), Val::null()}, error("interleave requires collections")},
        {"::kiv::coll/interleave", {Val::new_map()}, error("interleave requires collections")},
        {"::kiv::coll/zipmap",
         {texts({"a", "b", "c"}), ints({1, 2})},
         debug(Val::map({{str("a"), int_(1)}, {str("b"), int_(2)}}))},
        {"::kiv::coll/zipmap", {texts({"k", "k"}), ints({1, 2})}, debug(Val::map({{str("k"), int_(2)}}))},
        {"::kiv::coll/zipmap", {str("xy"), ints({1, 2})}, debug(Val::map({{str("x"), int_(1)}, {str("y"), int_(2)}}))},
        {"::kiv::coll/zipmap", {Val::null(), int_(1)}, error("zipmap keys must be a collection")},
        {"::kiv::coll/zipmap", {ints({1}), Val::new_map()}, error("zipmap values must be a collection")},
        {"::kiv::coll/zipmap", {ints({1})}, error("::kiv::coll/zipmap expects 2 arguments, got 1")},
    });
}

TEST(CollBuild, MergeAndAssocKeepInsertionOrder) {
    const Val a = Val::map({{str("x"), int_(1)}, {str("y"), Val::map({{str("p"), int_(1)}})}});
    const Val b = Val::map({{str("y"), Val::map({{str("q"), int_(2)}})}, {str("z"), int_(3)}});
    const Val merged = Val::map(
        {{str("y"), Val::map({{str("p"), int_(1)}, {str("q"), int_(2)}})}, {str("z"), int_(3)}, {str("x"), int_(1)}});
    const Val ab = Val::map({{str("a"), int_(1)}, {str("b"), int_(2)}});
    expect_outcomes({
        {"::kiv::coll/merge", {a, b}, debug(merged)},
        {"::kiv::coll/merge",
         {Val::map({{str("x"), int_(1)}}), Val::map({{str("z"), int_(3)}})},
         debug(Val::map({{str("x"), int_(1)}, {str("z"), int_(3)}}))},
        {"::kiv::coll/merge", {a, Val::null()}, error("merge expects two maps")},
        {"::kiv::coll/merge", {a}, error("::kiv::coll/merge expects 2 arguments, got 1")},
        {"::kiv::coll/assoc", {ab, str("a"), int_(9)}, debug(Val::map({{str("a"), int_(9)}, {str("b"), int_(2)}}))},
        {"::kiv::coll/assoc",
         {ab, str("c"), int_(3)},
         debug(Val::map({{str("a"), int_(1)}, {str("b"), int_(2)}, {str("c"), int_(3)}}))},
        {"::kiv::coll/assoc",
         {ints({1}), int_(0), int_(2)},
         error("::kiv::coll/assoc expects a Map as the first argument")},
        {"::kiv::coll/assoc", {ab, str("a")}, error("::kiv::coll/assoc expects 3 arguments (map, key, value), got 2")},
    });
}

TEST(CollBuild, ArgumentsStayUnchanged) {
    const Val map = Val::map({{str("a"), int_(1)}});
    const Val list = ints({1, 2, 3});
    const std::string map_before = debug(map);
    const std::string list_before = debug(list);
    ASSERT_TRUE(call_native("::kiv::coll/assoc", {map, str("b"), int_(2)}));
    ASSERT_TRUE(call_native("::kiv::coll/delete", {map, str("a")}));
    ASSERT_TRUE(call_native("::kiv::coll/delete", {list, int_(0)}));
    ASSERT_TRUE(call_native("::kiv::coll/reverse", {list}));
    ASSERT_TRUE(call_native("::kiv::coll/shuffle", {list}));
    EXPECT_EQ(debug(map), map_before);
    EXPECT_EQ(debug(list), list_before);
}

TEST(CollBuild, DeleteIgnoresWhatMatchesNothing) {
    expect_outcomes({
        {"::kiv::coll/delete", {ints({1, 2, 3}), int_(-1)}, debug(ints({1, 2}))},
        {"::kiv::coll/delete", {ints({1, 2, 3}), int_(0)}, debug(ints({2, 3}))},
        {"::kiv::coll/delete", {ints({1, 2, 3}), int_(3)}, debug(ints({1, 2, 3}))},
        {"::kiv::coll/delete", {ints({1, 2, 3}), int_(-4)}, debug(ints({1, 2, 3}))},
        {"::kiv::coll/delete", {ints({1, 2, 3}), int_(int_min)}, debug(ints({1, 2, 3}))},
        {"::kiv::coll/delete", {ints({1, 2, 3}), str("0")}, debug(ints({1, 2, 3}))},
        {"::kiv::coll/delete", {str("h\xC3\xA9y"), int_(1)}, text("hy")},
        {"::kiv::coll/delete", {str("abc"), int_(-1)}, text("ab")},
        {"::kiv::coll/delete", {str("abc"), str("a")}, text("abc")},
        {"::kiv::coll/delete", {abc_map(), str("b")}, debug(Val::map({{str("a"), int_(1)}, {str("c"), int_(3)}}))},
        {"::kiv::coll/delete", {Val::map({{int_(1), str("x")}}), int_(1)}, debug(Val::map({{int_(1), str("x")}}))},
        {"::kiv::coll/delete", {abc_map(), str("z")}, debug(abc_map())},
        {"::kiv::coll/delete", {Val::null(), int_(0)}, error("delete requires a map or vector")},
        {"::kiv::coll/delete", {ints({1})}, error("::kiv::coll/delete expects 2 arguments, got 1")},
    });
}

TEST(CollBuild, SliceReadsBoundsUnsignedAndClamps) {
    const Val four = ints({1, 2, 3, 4});
    expect_outcomes({
        {"::kiv::coll/slice", {four, int_(1)}, debug(ints({2, 3, 4}))},
        {"::kiv::coll/slice", {four, int_(1), int_(-1)}, debug(ints({2, 3, 4}))},
        {"::kiv::coll/slice", {four, int_(1), int_(3)}, debug(ints({2, 3}))},
        {"::kiv::coll/slice", {four, int_(-1)}, empty_vec},
        {"::kiv::coll/slice", {four, int_(3), int_(1)}, empty_vec},
        {"::kiv::coll/slice", {four, int_(10)}, empty_vec},
        {"::kiv::coll/slice", {abc_map(), int_(1), int_(2)}, debug(Val::map({{str("b"), int_(2)}}))},
        {"::kiv::coll/slice", {abc_map(), int_(2), int_(0)}, debug(Val::new_map())},
        {"::kiv::coll/slice", {str("h\xC3\xA9llo"), int_(1), int_(3)}, text("\xC3\xA9l")},
        {"::kiv::coll/slice", {str("abc"), int_(5)}, text("")},
        {"::kiv::str/slice", {str("abc"), int_(1)}, text("bc")},
        {"::kiv::coll/slice", {bytes_of({1, 2, 3}), int_(1), int_(2)}, debug(bytes_of({2}))},
        {"::kiv::coll/slice", {Val::null(), dec("1")}, error("slice start index must be an integer")},
        {"::kiv::coll/slice", {Val::null(), int_(0), str("2")}, error("slice end index must be an integer")},
        {"::kiv::coll/slice", {Val::null(), int_(0)}, error("slice requires a collection (Vec, Str, Map, or Bytes)")},
        {"::kiv::str/slice", {str("a")}, error("::kiv::coll/slice expects 2 or 3 arguments, got 1")},
    });
}

TEST(CollBuild, ReverseDistinctAndFlatten) {
    expect_outcomes({
        {"::kiv::coll/reverse", {str("h\xC3\xA9!")}, text("!\xC3\xA9h")},
        {"::kiv::coll/reverse", {ints({1, 2, 3})}, debug(ints({3, 2, 1}))},
        {"::kiv::coll/reverse", {Val::new_map()}, error("reverse requires a collection")},
        {"::kiv::coll/reverse", {}, error("::kiv::coll/reverse expects 1 argument, got 0")},
        {"::kiv::coll/distinct",
         {Val::vec({int_(1), dec("1.0"), int_(1), str("t"), str("t"), Val::byte(1), dec("1.00")})},
         debug(Val::vec({int_(1), dec("1.0"), str("t"), Val::byte(1), dec("1.00")}))},
        {"::kiv::coll/distinct", {str("abacb\xC3\xA9\xC3\xA9")}, text("abc\xC3\xA9")},
        {"::kiv::coll/distinct", {int_(1)}, error("distinct requires a collection")},
        {"::kiv::coll/flatten",
         {Val::vec({int_(1), Val::vec({int_(2), Val::vec({int_(3), str("ab")})}), Val::map({{str("k"), ints({4})}})})},
         debug(Val::vec({int_(1), int_(2), int_(3), str("a"), str("b"), Val::map({{str("k"), ints({4})}})}))},
        {"::kiv::coll/flatten", {Val::vec({str(""), Val::vec({}), Val::null()})}, debug(Val::vec({Val::null()}))},
        {"::kiv::coll/flatten", {str("ab")}, error("flatten requires a vector")},
    });
}

TEST(CollBuild, DistinctTellsMapsApartByEntryOrder) {
    const Val ab = Val::map({{str("a"), int_(1)}, {str("b"), int_(2)}});
    const Val ba = Val::map({{str("b"), int_(2)}, {str("a"), int_(1)}});
    expect_outcomes({
        {"::kiv::coll/distinct", {Val::vec({ab, ba, ab})}, debug(Val::vec({ab, ba}))},
        {"::kiv::coll/distinct",
         {Val::vec({ints({1}), bytes_of({1}), ints({1})})},
         debug(Val::vec({ints({1}), bytes_of({1})}))},
    });
}

TEST(CollBuild, FlattenSurvivesDeepNesting) {
    Val nested = ints({7});
    for (int depth = 0; depth < 100000; ++depth) nested = Val::vec({nested});
    EXPECT_EQ(outcome(call_native("::kiv::coll/flatten", {nested})), debug(ints({7})));
    // Taken apart level by level: a deep value's own destruction recurses.
    while (nested.is_vec() && !nested.as_vec().empty() && nested.as_vec()[0].is_vec()) {
        Val inner = nested.as_vec()[0];
        nested = std::move(inner);
    }
}

TEST(CollBuild, ShuffleKeepsTheElements) {
    Val numbers = Val::vec({});
    for (int n = 0; n < 50; ++n) numbers.vec_mut().push_back(int_(n));
    const auto shuffled = call_native("::kiv::coll/shuffle", {numbers});
    ASSERT_TRUE(shuffled);
    auto sorted = shuffled->as_vec();
    std::sort(sorted.begin(), sorted.end(), [](const Val& a, const Val& b) { return a.as_int() < b.as_int(); });
    EXPECT_EQ(debug(Val::vec(sorted)), debug(numbers));
    const auto text_shuffled = call_native("::kiv::coll/shuffle", {str("h\xC3\xA9")});
    ASSERT_TRUE(text_shuffled);
    EXPECT_TRUE(text_shuffled->as_str() == "h\xC3\xA9" || text_shuffled->as_str() == "\xC3\xA9h");
    expect_outcomes({
        {"::kiv::coll/shuffle", {Val::vec({})}, empty_vec},
        {"::kiv::coll/shuffle", {Val::null()}, error("shuffle requires a collection")},
    });
}

TEST(CollBuild, Interpose) {
    expect_outcomes({
        {"::kiv::coll/interpose", {ints({1, 2, 3}), int_(0)}, debug(ints({1, 0, 2, 0, 3}))},
        {"::kiv::coll/interpose", {ints({1}), int_(0)}, debug(ints({1}))},
        {"::kiv::coll/interpose", {Val::vec({}), int_(0)}, empty_vec},
        {"::kiv::coll/interpose", {str("ab"), str(",")}, text("a,b")},
        {"::kiv::coll/interpose", {str("ab"), int_(1)}, text("aInt(1)b")},
        {"::kiv::coll/interpose", {str(""), str(",")}, text("")},
        {"::kiv::coll/interpose", {str("h\xC3\xA9"), str("-")}, text("h-\xC3\xA9")},
        {"::kiv::coll/interpose", {abc_map(), str(",")}, error("interpose requires a collection")},
        {"::kiv::coll/interpose", {str("ab")}, error("::kiv::coll/interpose expects 2 arguments, got 1")},
    });
}

TEST(CollBuild, RangeOfInts) {
    expect_outcomes({
        {"::kiv::coll/range", {int_(5)}, debug(ints({0, 1, 2, 3, 4}))},
        {"::kiv::coll/range", {int_(-2)}, empty_vec},
        {"::kiv::coll/range", {int_(2), int_(5)}, debug(ints({2, 3, 4}))},
        {"::kiv::coll/range", {int_(5), int_(0), int_(-2)}, debug(ints({5, 3, 1}))},
        {"::kiv::coll/range", {int_(0), int_(5), int_(-1)}, empty_vec},
        {"::kiv::coll/range", {int_(0), int_(10), int_(0)}, error("range step cannot be zero")},
        // Steps that would pass the 64-bit range stop at the last value within it.
        {"::kiv::coll/range", {int_(int_max - 1), int_(int_max), int_(5)}, debug(ints({int_max - 1}))},
        {"::kiv::coll/range", {int_(int_min + 1), int_(int_min), int_(int_min)}, debug(ints({int_min + 1}))},
        {"::kiv::coll/range", {int_(int_max - 2), int_(int_max), int_(int_max)}, debug(ints({int_max - 2}))},
        {"::kiv::coll/range", {int_(int_min), int_(int_max), int_(int_max)}, debug(ints({int_min, -1, int_max - 1}))},
    });
}

TEST(CollBuild, RangeOfDecs) {
    expect_outcomes({
        {"::kiv::coll/range", {int_(0), int_(1), dec("0.25")}, debug(decs({"0", "0.25", "0.5", "0.75"}))},
        {"::kiv::coll/range", {dec("2.5")}, debug(decs({"0", "1", "2"}))},
        {"::kiv::coll/range",
         {int_(0), dec("0.35"), dec("0.1")},
         debug(decs({"0", "0.1", "0.2", "0.30000000000000004"}))},
        {"::kiv::coll/range", {dec("1"), int_(-1), dec("-0.5")}, debug(decs({"1", "0.5", "0", "-0.5"}))},
        {"::kiv::coll/range", {int_(0), int_(1), dec("0.0")}, error("range step cannot be zero")},
        {"::kiv::coll/range", {str("1")}, error("range end must be a number")},
        {"::kiv::coll/range", {str("0"), int_(1), dec("0.5")}, error("range start must be a number")},
        {"::kiv::coll/range", {int_(0), Val::null(), dec("0.5")}, error("range end must be a number")},
        {"::kiv::coll/range", {int_(0), int_(1), str("x")}, error("range step must be a number")},
        {"::kiv::coll/range", {dec("0"), Val::dec(::kiv::val::Dec::nan())}, empty_vec},
        {"::kiv::coll/range", {}, error("::kiv::coll/range expects 1, 2, or 3 arguments, got 0")},
    });
}

TEST(CollBuild, RangeRefusesRangesTooLongToHold) {
    const std::string too_long =
        error("range would hold more than " + std::to_string(kiv::lang::kiv::coll_range::max_elements) + " elements");
    expect_outcomes({
        {"::kiv::coll/range", {int_(int_max)}, too_long},
        {"::kiv::coll/range", {int_(int_min), int_(int_max)}, too_long},
        {"::kiv::coll/range", {Val::dec(::kiv::val::Dec::infinity(false))}, too_long},
        {"::kiv::coll/range", {dec("0"), dec("1000000000000000000000000000000"), dec("1")}, too_long},
    });
}
