#include "kiv/placeholder.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The capabilities that still answer "not available yet". When one is built,
// remove it here and in the list; this test keeps the two in step.
TEST(Placeholders, ListIsKnown) {
    std::set<std::string> names;
    for (const auto& placeholder : kiv::placeholders()) names.emplace(placeholder.name);
    const std::set<std::string> expected{"reading compiled lambdas", "writing compiled lambdas", "evaluating source",
                                        "kiv dev"};
    EXPECT_EQ(names, expected);
}

TEST(Placeholders, ErrorNamesTheCapability) {
    EXPECT_EQ(kiv::not_available("kiv dev"), "kiv dev is not available yet");
}

}  // namespace
