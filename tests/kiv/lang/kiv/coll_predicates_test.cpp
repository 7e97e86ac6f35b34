#include "kiv/lang/kiv/coll_predicates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/lang/kiv/coll_program.hpp"

namespace kiv::lang::kiv::test {
namespace {

Val str(std::string_view text) { return Val::str(text); }
Val two_entry_map() { return Val::map({{str("a"), int_(1)}, {str("b"), int_(0)}}); }

// A predicate result and how each native reads it: filter by truthiness,
// the other three by the non-empty test.
struct ResultCase {
    std::string label;
    Val result;
    bool truthy;
    bool holds;
};

TEST(CollPredicates, TruthinessAndTheNonEmptyTestDiffer) {
    CollProgram program;
    const std::vector<ResultCase> cases = {
        {"true", Val::boolean(true), true, true},
        {"false", Val::boolean(false), false, false},
        {"Null", Val::null(), false, false},
        {"Ok(true)", Val::result_ok(Val::boolean(true)), true, true},
        {"Ok(false)", Val::result_ok(Val::boolean(false)), false, true},
        {"Err", Val::result_err(str("x")), false, true},
        {"Int 0", int_(0), true, false},
        {"Int -1", int_(-1), true, true},
        {"empty Str", str(""), true, false},
        {"empty Vec", ints({}), true, false},
        {"empty Map", Val::new_map(), true, false},
        {"Dec zero", dec("0.0"), true, true},
        {"Byte 0", Val::byte(0), true, true},
        {"empty Bytes", Val::bytes({}), true, true},
    };
    const Val same = program.var("same");
    for (const auto& c : cases) {
        // The identity predicate makes each element its own result.
        const Val one = Val::vec({c.result});
        const std::string kept = one.debug_string();
        EXPECT_EQ(program.call("::kiv::coll/filter", {one, same}), c.truthy ? kept : "Vec([])") << c.label;
        EXPECT_EQ(program.call("::kiv::coll/remove", {one, same}), c.holds ? "Vec([])" : kept) << c.label;
        EXPECT_EQ(program.call("::kiv::coll/some", {one, same}), c.holds ? "Bool(true)" : "Bool(false)") << c.label;
        EXPECT_EQ(program.call("::kiv::coll/all", {one, same}), c.holds ? "Bool(true)" : "Bool(false)") << c.label;
    }
}

constexpr const char* kPredicates =
    "second (k, v) { v }\n"
    "is-b-zero (p) { ::kiv::cmp/eq(p, ::kiv::type/Vec(\"b\", 0)) }\n"
    "is-b (c) { ::kiv::cmp/eq(c, \"b\") }\n"
    "not-b (c) { ::kiv::cmp/ne(c, \"b\") }\n";

struct KindCase {
    std::string label;
    std::string native;
    Val collection;
    std::string predicate;
    std::string expected;
};

TEST(CollPredicates, EachNativeTakesItsOwnKindsOfCollection) {
    CollProgram program(std::string(kCollFunctions) + kPredicates);
    const Val map = two_entry_map();
    const std::vector<KindCase> cases = {
        {"filter Map: key and value, kept as pairs", "::kiv::coll/filter", map, "second",
         R"(Vec([Vec([Str("a"), Int(1)]), Vec([Str("b"), Int(0)])]))"},
        {"remove Map: a Map of the kept entries", "::kiv::coll/remove", map, "second", R"(Map({Str("b"): Int(0)}))"},
        {"some Map: one pair", "::kiv::coll/some", map, "is-b-zero", "Bool(true)"},
        {"all Map: one pair", "::kiv::coll/all", map, "is-b-zero", "Bool(false)"},
        {"filter Str", "::kiv::coll/filter", str("aéb"), "not-b", R"(Vec([Str("a"), Str("é")]))"},
        {"remove Str", "::kiv::coll/remove", str("aéb"), "is-b", R"(Str("aé"))"},
        {"filter Null", "::kiv::coll/filter", Val::null(), "same", "Vec([])"},
        {"remove Null", "::kiv::coll/remove", Val::null(), "same", "error: remove requires a collection"},
        {"some Null", "::kiv::coll/some", Val::null(), "same", "Bool(false)"},
        {"all Null", "::kiv::coll/all", Val::null(), "same", "error: all requires a collection"},
        {"some Str", "::kiv::coll/some", str("a"), "same", "error: some requires a collection"},
        {"all Str", "::kiv::coll/all", str("a"), "same", "error: all requires a collection"},
        {"filter Int", "::kiv::coll/filter", int_(1), "same",
         "error: Filter function expects a collection (Vec, Map, Str, or Iter)"},
        {"remove iterator", "::kiv::coll/remove", iterator_over({int_(1)}), "same", "error: remove requires a collection"},
        {"some iterator", "::kiv::coll/some", iterator_over({int_(1)}), "same", "error: some requires a collection"},
        {"some empty Vec", "::kiv::coll/some", ints({}), "bad", "Bool(false)"},
        {"all empty Vec", "::kiv::coll/all", ints({}), "bad", "Bool(true)"},
    };
    for (const auto& c : cases) EXPECT_EQ(program.call(c.native, {c.collection, program.var(c.predicate)}), c.expected) << c.label;
}

TEST(CollPredicates, SomeAndAllStopAtTheDecidingElement) {
    CollProgram program;
    // `inc` fails on the Str; a native that went past the deciding element
    // would report that failure.
    const Val inc = program.var("inc");
    EXPECT_EQ(program.call("::kiv::coll/some", {Val::vec({int_(5), str("x")}), inc}), "Bool(true)");
    EXPECT_EQ(program.call("::kiv::coll/all", {Val::vec({int_(-1), str("x")}), inc}), "Bool(false)");
    EXPECT_EQ(program.call("::kiv::coll/all", {ints({1, 2}), inc}), "Bool(true)");
    EXPECT_TRUE(program.call("::kiv::coll/some", {Val::vec({int_(-1), str("x")}), inc})
                    .starts_with("error: Some predicate call failed: Lambda execution failed: "));
}

TEST(CollPredicates, FailuresCarryTheNativesPrefix) {
    CollProgram program;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"::kiv::coll/filter", "error: Filter predicate call failed: Lambda execution failed: "},
        {"::kiv::coll/remove", "error: Remove predicate call failed: Lambda execution failed: "},
        {"::kiv::coll/some", "error: Some predicate call failed: Lambda execution failed: "},
        {"::kiv::coll/all", "error: All predicate call failed: Lambda execution failed: "},
    };
    for (const auto& [native, prefix] : cases) {
        const std::string failed = program.call(native, {ints({1}), program.var("bad")});
        EXPECT_TRUE(failed.starts_with(prefix)) << failed;
        EXPECT_EQ(program.call(native, {ints({1})}), "error: " + native + " expects 2 arguments, got 1");
    }
}

TEST(CollPredicates, FilterConsumesAnIterator) {
    CollProgram program;
    const Val items = iterator_over({int_(1), Val::null(), int_(2)});
    EXPECT_EQ(program.call("::kiv::coll/filter", {items, program.var("same")}), "Vec([Int(1), Int(2)])");
    EXPECT_TRUE(remaining(items).empty());
    EXPECT_EQ(program.call("::kiv::coll/filter", {iterator_over({int_(1)}, "gone"), program.var("same")}),
              "error: Filter: iterator error: gone");
    EXPECT_EQ(program.call("::kiv::coll/filter", {poisoned_iterator(), program.var("same")}),
              "error: Filter: failed to lock iterator: poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace kiv::lang::kiv::test
