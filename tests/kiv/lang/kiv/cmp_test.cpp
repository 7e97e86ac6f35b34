#include "kiv/lang/kiv/cmp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kiv/lang/kiv/native_call.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/val_map.hpp"

namespace {

using namespace kiv::lang::kiv::test;
using kiv::lang::kiv::cmp::value_order;
using ::kiv::val::BoxedText;
using ::kiv::val::Val;

Val text(std::string_view value) { return Val::str(value); }
Val boxed_text(std::string value) { return Val::boxed(std::make_unique<BoxedText>(std::move(value))); }
Val pair_map(std::string_view key, Val value) { return Val::map({{Val::str(key), std::move(value)}}); }

std::string order_name(std::strong_ordering order) {
    if (order < 0) return "less";
    if (order > 0) return "greater";
    return "equal";
}

struct OrderCase {
    Val left;
    Val right;
    std::string expected;
};

}  // namespace

TEST(CmpValueOrder, NumbersTextsAndBooleans) {
    const std::vector<OrderCase> cases = {
        {int_(3), dec("2.5"), "greater"},
        {dec("2.5"), int_(3), "less"},
        {int_(1), dec("1.0"), "equal"},
        {dec("1.50"), dec("1.5"), "equal"},
        {dec("-0"), int_(0), "equal"},
        {int_(std::numeric_limits<std::int64_t>::min()), dec("-9223372036854775807.5"), "less"},
        {int_(std::numeric_limits<std::int64_t>::max()), dec("9223372036854775807.5"), "less"},
        {dec("-Inf"), int_(std::numeric_limits<std::int64_t>::min()), "less"},
        {dec("NaN"), dec("Inf"), "greater"},  // NaN above every number, so sorting is total
        {dec("NaN"), dec("NaN"), "equal"},
        {int_(-5), int_(2), "less"},
        {text("abc"), text("abd"), "less"},
        {text("ab"), text("abc"), "less"},
        {text("b"), text("abc"), "greater"},
        {text(""), text(""), "equal"},
        {text("\xC3\xA9"), text("z"), "greater"},  // bytes compare unsigned
        {Val::boolean(false), Val::boolean(true), "less"},
        {Val::boolean(true), Val::boolean(true), "equal"},
    };
    for (const auto& [left, right, expected] : cases) {
        EXPECT_EQ(order_name(value_order(left, right)), expected) << left.debug_string() << " vs " << right.debug_string();
    }
}

// Values of one kind compare by their contents, numbers by number, never by
// their display or debug texts.
TEST(CmpValueOrder, ContainersAndBytesCompareByContents) {
    const std::vector<OrderCase> cases = {
        {Val::byte(9), Val::byte(10), "less"},
        {Val::byte(255), Val::byte(255), "equal"},
        {Val::bytes({1, 2}), Val::bytes({1, 10}), "less"},
        {Val::bytes({}), Val::bytes({0}), "less"},
        {Val::vec({int_(1), int_(2)}), Val::vec({int_(1), int_(10)}), "less"},
        {Val::vec({int_(1)}), Val::vec({int_(1), int_(0)}), "less"},  // a prefix first
        {Val::vec({}), Val::vec({Val::null()}), "less"},
        {Val::vec({int_(1), dec("2.0")}), Val::vec({dec("1"), int_(2)}), "equal"},
        {Val::vec({Val::vec({int_(9)})}), Val::vec({Val::vec({int_(10)})}), "less"},
        {pair_map("a", int_(1)), pair_map("a", int_(2)), "less"},
        {pair_map("a", int_(9)), pair_map("b", int_(0)), "less"},
        {pair_map("a", int_(1)), Val::map({{text("a"), int_(1)}, {text("b"), int_(0)}}), "less"},
        {Val::new_map(), Val::new_map(), "equal"},
        {boxed_text("a"), boxed_text("b"), "less"},
        {boxed_text("b"), boxed_text("b"), "equal"},
        {Val::null(), Val::null(), "equal"},
    };
    for (const auto& [left, right, expected] : cases) {
        EXPECT_EQ(order_name(value_order(left, right)), expected) << left.debug_string() << " vs " << right.debug_string();
    }
}

TEST(CmpValueOrder, KindsFollowTheirNames) {
    // One value of each kind, in the expected order; Int and Dec share a place.
    const std::vector<Val> ascending = {
        Val::boolean(true), boxed_text("z"), Val::byte(255), Val::bytes({255}), dec("-1000"), int_(5),
        pair_map("z", int_(1)),    Val::null(),    text(""),        Val::vec({}),
    };
    for (std::size_t a = 0; a < ascending.size(); ++a) {
        for (std::size_t b = a + 1; b < ascending.size(); ++b) {
            EXPECT_EQ(order_name(value_order(ascending[a], ascending[b])), "less")
                << ascending[a].debug_string() << " vs " << ascending[b].debug_string();
        }
    }
    // The Int 5 and the Byte 5 are equal for eq but not in the order.
    EXPECT_EQ(order_name(value_order(int_(5), Val::byte(5))), "greater");
}

TEST(CmpValueOrder, IsATotalOrderOverMixedValues) {
    const std::vector<Val> pool = {
        int_(0),          int_(-3),           dec("0.0"),       dec("-3"),         dec("2.5"),
        dec("NaN"),       dec("-Inf"),        text("a"),        text("ab"),        Val::boolean(false),
        Val::byte(3),     Val::byte(200),     Val::bytes({3}),  Val::vec({int_(1)}), Val::vec({dec("1.0")}),
        Val::vec({}),     pair_map("a", int_(1)), pair_map("a", dec("1")), Val::new_map(), Val::null(),
        boxed_text("x"),
    };
    for (const auto& a : pool) {
        for (const auto& b : pool) {
            const auto forward = value_order(a, b);
            EXPECT_EQ(forward, 0 <=> value_order(b, a)) << a.debug_string() << " vs " << b.debug_string();
            for (const auto& c : pool) {
                if (forward <= 0 && value_order(b, c) <= 0) {
                    EXPECT_TRUE(value_order(a, c) <= 0)
                        << a.debug_string() << " <= " << b.debug_string() << " <= " << c.debug_string();
                }
            }
        }
    }
}

TEST(CmpNatives, AnswerBools) {
    struct NativeCase {
        std::string native;
        Val left;
        Val right;
        bool expected;
    };
    const std::vector<NativeCase> cases = {
        {"::kiv::cmp/gt", int_(3), dec("2.5"), true},
        {"::kiv::cmp/lt", dec("2.5"), int_(3), true},
        {"::kiv::cmp/gte", int_(1), dec("1.0"), true},
        {"::kiv::cmp/lte", int_(1), dec("1.0"), true},
        {"::kiv::cmp/gt", int_(1), dec("1.0"), false},
        {"::kiv::cmp/lt", int_(1), dec("1.0"), false},
        {"::kiv::cmp/eq", int_(1), dec("1.0"), false},  // equality keeps the kinds apart
        {"::kiv::cmp/ne", int_(1), dec("1.0"), true},
        {"::kiv::cmp/eq", int_(5), Val::byte(5), true},
        {"::kiv::cmp/gt", int_(5), Val::byte(5), true},
        {"::kiv::cmp/eq", dec("1.50"), dec("1.5"), true},
        {"::kiv::cmp/eq", Val::vec({int_(1)}), Val::vec({int_(1)}), true},
        {"::kiv::cmp/ne", Val::vec({int_(1)}), Val::vec({int_(2)}), true},
        {"::kiv::cmp/lt", text("abc"), text("abd"), true},
        {"::kiv::cmp/lt", text("ab"), text("abc"), true},
        {"::kiv::cmp/gt", text("b"), text("abc"), true},
        {"::kiv::cmp/lt", Val::boolean(false), Val::boolean(true), true},
        {"::kiv::cmp/gt", Val::boolean(true), int_(5), false},
        {"::kiv::cmp/lt", int_(5), text("a"), true},
        {"::kiv::cmp/gt", Val::null(), Val::new_map(), true},
        {"::kiv::cmp/lt", Val::vec({}), Val::null(), false},
        {"::kiv::cmp/gt", Val::byte(9), Val::byte(10), false},
        {"::kiv::cmp/gte", Val::null(), Val::null(), true},
        {"::kiv::cmp/lte", Val::null(), Val::null(), true},
    };
    for (const auto& [native, left, right, expected] : cases) {
        EXPECT_EQ(outcome(call_native(native, {left, right})), Val::boolean(expected).debug_string())
            << native << " " << left.debug_string() << " " << right.debug_string();
    }
}

TEST(CmpNatives, ShareOneCountMessage) {
    for (const char* native :
         {"::kiv::cmp/eq", "::kiv::cmp/ne", "::kiv::cmp/gt", "::kiv::cmp/lt", "::kiv::cmp/gte", "::kiv::cmp/lte"}) {
        EXPECT_EQ(outcome(call_native(native, {int_(1)})), "error: ::kiv::cmp expects 2 arguments, got 1") << native;
        EXPECT_EQ(outcome(call_native(native, {int_(1), int_(2), int_(3)})),
                  "error: ::kiv::cmp expects 2 arguments, got 3")
            << native;
    }
}
