#include "kiv/lang/kiv/coll_partition.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kiv/lang/kiv/coll_program.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::kiv::test {
namespace {

constexpr const char* kPartitionFunctions =
    "eq ::kiv::cmp/eq\n"
    "same (x) { x }\n"
    "empty-or-zero (x) { cond { eq(x, 1) => \"\" => 0.0 } }\n"
    "is-b (entry) { eq(entry, [\"b\", 2]) }\n"
    "bad (a, b) { a }\n";

Val str(std::string_view text) { return Val::str(text); }

class CollPartition : public ::testing::Test {
protected:
    CollProgram program{kPartitionFunctions};
    Val fn(std::string_view name) { return program.var(name); }
    std::string partition(const Val& coll, const Val& how) {
        return program.call("::kiv::coll/partition", {coll, how});
    }
};

TEST_F(CollPartition, CutsIntoPiecesOfASize) {
    EXPECT_EQ(partition(ints({1, 2, 3, 4, 5}), int_(2)),
              Val::vec({ints({1, 2}), ints({3, 4}), ints({5})}).debug_string());
    EXPECT_EQ(partition(ints({1, 2}), int_(5)), Val::vec({ints({1, 2})}).debug_string());
    EXPECT_EQ(partition(ints({}), int_(2)), ints({}).debug_string());
    EXPECT_EQ(partition(str("ab\xC3\xA9"), int_(2)),
              Val::vec({Val::vec({str("a"), str("b")}), Val::vec({str("\xC3\xA9")})}).debug_string());
    const Val abc = Val::map({{str("a"), int_(1)}, {str("b"), int_(2)}, {str("c"), int_(3)}});
    EXPECT_EQ(partition(abc, int_(2)),
              Val::vec({Val::map({{str("a"), int_(1)}, {str("b"), int_(2)}}), Val::map({{str("c"), int_(3)}})})
                  .debug_string());
    EXPECT_EQ(partition(Val::new_map(), int_(1)), ints({}).debug_string());
    EXPECT_EQ(partition(ints({1}), int_(0)), "error: partition size must be > 0");
    EXPECT_EQ(partition(Val::null(), int_(-1)), "error: partition size must be > 0");
    EXPECT_EQ(partition(Val::null(), int_(1)), "error: partition requires a collection");
}

TEST_F(CollPartition, SplitsInTwoByThePredicate) {
    EXPECT_EQ(partition(ints({0, 1, 2, 0}), fn("same")), Val::vec({ints({1, 2}), ints({0, 0})}).debug_string());
    EXPECT_EQ(partition(ints({1, 2}), fn("empty-or-zero")), Val::vec({ints({2}), ints({1})}).debug_string());
    const Val ab = Val::map({{str("a"), int_(1)}, {str("b"), int_(2)}, {str("c"), int_(3)}});
    EXPECT_EQ(partition(ab, fn("is-b")),
              Val::vec({Val::map({{str("b"), int_(2)}}), Val::map({{str("a"), int_(1)}, {str("c"), int_(3)}})})
                  .debug_string());
    // Nothing to test, so the failing predicate is never called.
    EXPECT_EQ(partition(ints({}), fn("bad")), Val::vec({ints({}), ints({})}).debug_string());
    EXPECT_EQ(partition(Val::new_map(), fn("bad")), Val::vec({Val::new_map(), Val::new_map()}).debug_string());
}

TEST_F(CollPartition, PredicateFailures) {
    EXPECT_EQ(partition(str("ab"), fn("same")), "error: partition requires a collection");
    const std::string not_callable = partition(ints({1}), dec("1.5"));
    EXPECT_EQ(not_callable.rfind("error: Partition predicate call failed: Invalid function type: Dec(1.5)", 0), 0u)
        << not_callable;
    const std::string failed = partition(ints({1}), fn("bad"));
    EXPECT_EQ(failed.rfind("error: Partition predicate call failed: ", 0), 0u) << failed;
    EXPECT_EQ(program.call("::kiv::coll/partition", {ints({1})}),
              "error: ::kiv::coll/partition expects 2 arguments, got 1");
}

}  // namespace
}  // namespace kiv::lang::kiv::test
