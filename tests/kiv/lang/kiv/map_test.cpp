#include "kiv/lang/kiv/map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/lang/kiv/native_call.hpp"
#include "kiv/val/val_map.hpp"

namespace {

using namespace kiv::lang::kiv::test;
using ::kiv::val::Val;

}  // namespace

TEST(MapNatives, GiveTheFirstEntryOrTheValueItself) {
    struct Case {
        std::string native;
        std::vector<Val> args;
        std::string expected;
    };
    const Val two_entries = Val::map({{Val::str("a"), int_(1)}, {Val::str("b"), int_(2)}});
    const Val int_keyed = Val::map({{int_(7), Val::str("seven")}});
    const std::vector<Case> cases = {
        {"::kiv::map/key", {two_entries}, Val::str("a").debug_string()},
        {"::kiv::map/value", {two_entries}, int_(1).debug_string()},
        {"::kiv::map/key", {int_keyed}, int_(7).debug_string()},
        {"::kiv::map/value", {int_keyed}, Val::str("seven").debug_string()},
        {"::kiv::map/key", {int_(7)}, int_(7).debug_string()},
        {"::kiv::map/value", {Val::vec({int_(1)})}, Val::vec({int_(1)}).debug_string()},
        {"::kiv::map/value", {Val::null()}, Val::null().debug_string()},
        {"::kiv::map/key", {Val::new_map()}, "error: Cannot extract key from empty map"},
        {"::kiv::map/value", {Val::new_map()}, "error: Cannot extract value from empty map"},
        {"::kiv::map/key", {}, "error: ::kiv::map/key expects 1 argument, got 0"},
        {"::kiv::map/value", {two_entries, two_entries}, "error: ::kiv::map/value expects 1 argument, got 2"},
    };
    for (const auto& [native, args, expected] : cases) {
        EXPECT_EQ(outcome(call_native(native, args)), expected) << native;
    }
}

TEST(MapNatives, FirstMeansFirstInserted) {
    Val entries = Val::new_map();
    entries.map_mut().insert("z", int_(26));
    entries.map_mut().insert("a", int_(1));
    entries.map_mut().insert("z", int_(0));  // replacing keeps the place
    EXPECT_EQ(outcome(call_native("::kiv::map/key", {entries})), Val::str("z").debug_string());
    EXPECT_EQ(outcome(call_native("::kiv::map/value", {entries})), int_(0).debug_string());
}
