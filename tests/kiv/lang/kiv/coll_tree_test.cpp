#include "kiv/lang/kiv/coll_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/lang/kiv/coll_callable.hpp"
#include "kiv/lang/kiv/coll_program.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::kiv::test {
namespace {

using coll_tree::max_depth;

constexpr const char* kTreeFunctions =
    "add ::kiv::math/add\n"
    "eq ::kiv::cmp/eq\n"
    "is-int ::kiv::type/is-int\n"
    "is-vec ::kiv::type/is-vec\n"
    "wrap (x) { ::kiv::type/Vec(x) }\n"
    "inc-ints (x) { cond { is-int(x) => add(x, 1) => x } }\n"
    "twice (x) { add(x, x) }\n"
    "count-vecs (x) { cond { is-vec(x) => ::kiv::coll/count(x) => x } }\n"
    "split-ab (x) { cond { eq(x, \"ab\") => [\"a\", \"b\"] eq(x, \"a\") => \"A\" => x } }\n"
    "two (a, b) { a }\n"
    "fail-on-2 (x) { cond { eq(x, 2) => two(x) => x } }\n"
    "zero (x) { 0 }\n"
    "no-text (x) { \"\" }\n"
    "none (x) { null }\n"
    "no-list (x) { [] }\n"
    "dec-zero (x) { 0.0 }\n"
    "err (x) { ::kiv::type/err(\"no\") }\n";

Val str(std::string_view text) { return Val::str(text); }

class CollTree : public ::testing::Test {
protected:
    CollProgram program{kTreeFunctions};
    Val fn(std::string_view name) { return program.var(name); }
};

TEST_F(CollTree, WalkCallsTheFunctionAfterTheChildren) {
    // Wrapping every node shows each call: two leaves, the inner list, the root.
    const Val value = Val::vec({int_(1), ints({2})});
    const Val wrapped = Val::vec({Val::vec({ints({1}), Val::vec({Val::vec({ints({2})})})})});
    EXPECT_EQ(program.call("::kiv::coll/walk", {fn("wrap"), value}), wrapped.debug_string());
    EXPECT_EQ(program.call("::kiv::coll/postwalk", {fn("wrap"), value}), wrapped.debug_string());
    EXPECT_EQ(program.call("::kiv::coll/walk", {fn("inc-ints"), value}), Val::vec({int_(2), ints({3})}).debug_string());
    EXPECT_EQ(program.call("::kiv::coll/walk", {fn("wrap"), int_(5)}), ints({5}).debug_string());
    EXPECT_EQ(program.call("::kiv::coll/walk", {fn("wrap"), str("ab")}), Val::vec({str("ab")}).debug_string());
}

TEST_F(CollTree, WalkKeepsMapKeysAndTheirOrder) {
    const Val value = Val::map({{str("b"), int_(1)}, {int_(7), int_(2)}});
    const Val wrapped = Val::vec({Val::map({{str("b"), ints({1})}, {int_(7), ints({2})}})});
    EXPECT_EQ(program.call("::kiv::coll/walk", {fn("wrap"), value}), wrapped.debug_string());
    // A typed value is an ordinary map: its type name is a leaf too.
    const Val ok = Val::result_ok(int_(1));
    const Val walked_ok =
        Val::vec({Val::map({{str("$type"), Val::vec({str("::kiv::type/Result.Ok")})}, {str("$val"), ints({1})}})});
    EXPECT_EQ(program.call("::kiv::coll/walk", {fn("wrap"), ok}), walked_ok.debug_string());
}

TEST_F(CollTree, PrewalkDescendsIntoWhatTheFunctionReturned) {
    EXPECT_EQ(program.call("::kiv::coll/prewalk", {fn("count-vecs"), ints({4, 5, 6})}), int_(3).debug_string());
    EXPECT_EQ(program.call("::kiv::coll/prewalk", {fn("split-ab"), Val::vec({str("ab"), str("c")})}),
              Val::vec({Val::vec({str("A"), str("b")}), str("c")}).debug_string());
    EXPECT_EQ(program.call("::kiv::coll/prewalk", {fn("inc-ints"), Val::map({{str("k"), ints({1})}})}),
              Val::map({{str("k"), ints({2})}}).debug_string());
}

TEST_F(CollTree, PostwalkReplaceTriesTheTableBottomUp) {
    const Val value = Val::vec({int_(1), Val::map({{str("k"), int_(2)}}), str("x")});
    const Val doubled = Val::vec({int_(2), Val::map({{str("k"), int_(4)}}), str("x")});
    const Val table = Val::map({{fn("is-int"), fn("twice")}});
    EXPECT_EQ(program.call("::kiv::coll/postwalk-replace", {table, value}), doubled.debug_string());
    EXPECT_EQ(program.call("::kiv::coll/postwalk-replace", {Val::new_map(), value}), value.debug_string());
    EXPECT_EQ(program.call("::kiv::coll/postwalk-replace", {int_(1), value}), value.debug_string());
    // Entries are tried in order; the first match wins.
    const Val ordered = Val::map({{fn("is-vec"), fn("count-vecs")}, {fn("is-int"), fn("twice")}});
    EXPECT_EQ(program.call("::kiv::coll/postwalk-replace", {ordered, ints({5, 6})}), int_(2).debug_string());
}

TEST_F(CollTree, PostwalkReplaceMatchesByTheNonEmptyTest) {
    const std::vector<std::pair<std::string, bool>> predicates = {
        {"zero", false}, {"no-text", false}, {"none", false}, {"no-list", false}, {"dec-zero", true}, {"err", true},
    };
    for (const auto& [predicate, matches] : predicates) {
        const Val table = Val::map({{fn(predicate), fn("wrap")}});
        EXPECT_EQ(program.call("::kiv::coll/postwalk-replace", {table, int_(5)}),
                  (matches ? ints({5}) : int_(5)).debug_string())
            << predicate;
    }
}

TEST_F(CollTree, AFailingCallEndsTheWalkWithItsOwnText) {
    const Val failing = fn("fail-on-2");
    const auto direct = coll::call_with_arg(program.vm(), failing, int_(2));
    ASSERT_FALSE(direct.has_value());
    const Val deep = Val::vec({int_(1), Val::vec({Val::map({{str("k"), int_(2)}})})});
    for (const auto* native : {"::kiv::coll/walk", "::kiv::coll/prewalk", "::kiv::coll/postwalk"})
        EXPECT_EQ(program.call(native, {failing, deep}), "error: " + direct.error()) << native;
    EXPECT_EQ(program.call("::kiv::coll/postwalk-replace", {Val::map({{failing, fn("wrap")}}), deep}),
              "error: " + direct.error());
}

TEST_F(CollTree, ArgumentsInTheWrongOrderFailAsNotCallable) {
    const std::string outcome = program.call("::kiv::coll/walk", {ints({1}), fn("wrap")});
    EXPECT_EQ(outcome.rfind("error: Invalid function type: Vec([Int(1)])", 0), 0u) << outcome;
    const std::string table = program.call("::kiv::coll/postwalk-replace", {Val::map({{int_(1), int_(2)}}), int_(3)});
    EXPECT_EQ(table.rfind("error: Invalid function type: Int(1)", 0), 0u) << table;
}

TEST_F(CollTree, CountsItsArguments) {
    for (const auto* native :
         {"::kiv::coll/walk", "::kiv::coll/prewalk", "::kiv::coll/postwalk", "::kiv::coll/postwalk-replace"})
        EXPECT_EQ(program.call(native, {fn("wrap")}), "error: " + std::string(native) + " expects 2 arguments, got 1");
}

// Nested lists, `levels` deep around an Int.
Val nested(std::size_t levels, std::int64_t leaf = 0) {
    Val value = int_(leaf);
    for (std::size_t level = 0; level < levels; ++level) value = Val::vec({value});
    return value;
}

TEST_F(CollTree, RefusesValuesNestedPastTheLimit) {
    EXPECT_EQ(program.call("::kiv::coll/walk", {fn("inc-ints"), nested(max_depth)}),
              nested(max_depth, 1).debug_string());
    const std::string too_deep = " value nested deeper than " + std::to_string(max_depth) + " levels";
    EXPECT_EQ(program.call("::kiv::coll/walk", {fn("inc-ints"), nested(max_depth + 1)}),
              "error: ::kiv::coll/walk:" + too_deep);
    // A function that wraps every node would descend for ever.
    EXPECT_EQ(program.call("::kiv::coll/prewalk", {fn("wrap"), int_(1)}), "error: ::kiv::coll/prewalk:" + too_deep);
}

}  // namespace
}  // namespace kiv::lang::kiv::test
