#include "kiv/lang/kiv/coll_mapping.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/lang/kiv/coll_program.hpp"

namespace kiv::lang::kiv::test {
namespace {

Val str(std::string_view text) { return Val::str(text); }
Val two_entry_map() { return Val::map({{str("a"), int_(1)}, {str("b"), int_(2)}}); }

struct MapCase {
    std::string label;
    std::string native;
    Val collection;
    std::string function;  // a variable of the program, or a name
    std::string expected;
};

void run_cases(const std::vector<MapCase>& cases) {
    CollProgram program;
    for (const auto& c : cases) {
        const Val function = c.function.starts_with("::") ? str(c.function) : program.var(c.function);
        EXPECT_EQ(program.call(c.native, {c.collection, function}), c.expected) << c.label;
    }
}

TEST(CollMap, VisitsEachKindOfCollectionInOrder) {
    run_cases({
        {"Vec", "::kiv::coll/map", ints({1, 2, 3}), "inc", "Vec([Int(2), Int(3), Int(4)])"},
        {"Map gives key and value", "::kiv::coll/map", two_entry_map(), "pair",
         R"(Vec([Vec([Str("a"), Int(1)]), Vec([Str("b"), Int(2)])]))"},
        {"Str by characters, not bytes", "::kiv::coll/map", str("añb€c"), "same",
         R"(Vec([Str("a"), Str("ñ"), Str("b"), Str("€"), Str("c")]))"},
        {"Null", "::kiv::coll/map", Val::null(), "inc", "Vec([])"},
        {"empty Vec with no function at all", "::kiv::coll/map", ints({}), "::no/such", "Vec([])"},
        {"Int", "::kiv::coll/map", int_(3), "inc", "error: Map function expects a collection (Vec, Map, Str, or Iter)"},
        {"Bytes", "::kiv::coll/map", Val::bytes({1}), "inc",
         "error: Map function expects a collection (Vec, Map, Str, or Iter)"},
    });
}

TEST(CollMap, IndexedPassesTheIndexFirst) {
    run_cases({
        {"Vec", "::kiv::coll/map-indexed", ints({7, 8}), "pair", "Vec([Vec([Int(0), Int(7)]), Vec([Int(1), Int(8)])])"},
        {"Str counts characters", "::kiv::coll/map-indexed", str("aé€"), "pair",
         R"(Vec([Vec([Int(0), Str("a")]), Vec([Int(1), Str("é")]), Vec([Int(2), Str("€")])]))"},
        {"Map gives index, key and value", "::kiv::coll/map-indexed", two_entry_map(), "triple",
         R"(Vec([Vec([Int(0), Str("a"), Int(1)]), Vec([Int(1), Str("b"), Int(2)])]))"},
        {"Null", "::kiv::coll/map-indexed", Val::null(), "pair", "error: map-indexed requires a collection"},
        {"iterator", "::kiv::coll/map-indexed", iterator_over({int_(1)}), "pair",
         "error: map-indexed requires a collection"},
    });
}

TEST(CollMap, MapcatSplicesVecResultsOneLevel) {
    CollProgram program;
    // Each element is the result the function gives for it.
    const Val results = Val::vec({ints({1, 2}), ints({}), int_(3), Val::null(), Val::vec({ints({4})})});
    EXPECT_EQ(program.call("::kiv::coll/mapcat", {results, program.var("same")}),
              "Vec([Int(1), Int(2), Int(3), Null, Vec([Int(4)])])");
    EXPECT_EQ(program.call("::kiv::coll/mapcat", {two_entry_map(), program.var("same")}),
              R"(Vec([Str("a"), Int(1), Str("b"), Int(2)]))");
    EXPECT_EQ(program.call("::kiv::coll/mapcat", {Val::null(), program.var("same")}), "Vec([])");
    EXPECT_EQ(program.call("::kiv::coll/mapcat", {str("ab"), program.var("same")}), "error: mapcat requires a collection");
    // The argument keeps its elements although they were spliced.
    EXPECT_EQ(results.as_vec()[0].debug_string(), "Vec([Int(1), Int(2)])");
}

TEST(CollMap, AFailedCallEndsTheNativeBehindItsPrefix) {
    CollProgram program;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"::kiv::coll/map", "error: Map function call failed: Lambda execution failed: RuntimeError { message: "},
        {"::kiv::coll/map-indexed", "error: Map-indexed function call failed: Lambda execution failed: "},
        {"::kiv::coll/mapcat", "error: Mapcat function call failed: Lambda execution failed: "},
    };
    for (const auto& [native, prefix] : cases) {
        const std::string failed = program.call(native, {ints({1, 2}), program.var("bad")});
        EXPECT_TRUE(failed.starts_with(prefix)) << failed;
    }
    EXPECT_TRUE(program.call("::kiv::coll/map", {ints({1}), str("no-such-function")})
                    .starts_with("error: Map function call failed: VM function call failed: "));
}

TEST(CollMap, ArgumentCountsAreChecked) {
    CollProgram program;
    for (std::string name : {"::kiv::coll/map", "::kiv::coll/map-indexed", "::kiv::coll/mapcat"})
        EXPECT_EQ(program.call(name, {ints({1}), program.var("inc"), int_(1)}),
                  "error: " + name + " expects 2 arguments, got 3");
}

TEST(CollMap, ConsumesAnIterator) {
    CollProgram program;
    const Val items = iterator_over({int_(1), int_(2)});
    const Val copy = items;
    EXPECT_EQ(program.call("::kiv::coll/map", {items, program.var("inc")}), "Vec([Int(2), Int(3)])");
    EXPECT_TRUE(remaining(copy).empty());
    EXPECT_EQ(program.call("::kiv::coll/map", {items, program.var("inc")}), "Vec([])");
}

TEST(CollMap, IteratorFailuresEndTheMap) {
    CollProgram program;
    EXPECT_EQ(program.call("::kiv::coll/map", {iterator_over({int_(1)}, "gone"), program.var("inc")}),
              "error: Map: iterator error: gone");
    EXPECT_EQ(program.call("::kiv::coll/map", {poisoned_iterator(), program.var("inc")}),
              "error: Map: failed to lock iterator: poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace kiv::lang::kiv::test
