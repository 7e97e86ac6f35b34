#include <gtest/gtest.h>

#include "kiv/lang/bytecode/namespace_registry.hpp"
#include "kiv/val/support.hpp"

namespace kiv::lang::bytecode {
namespace {

using namespace ::kiv::val::testing;
using ::kiv::val::Val;

VariableInfo function(std::string name, std::optional<Val> metadata = std::nullopt) {
    return VariableInfo{.name = std::move(name), .var_type = VarType::Function, .metadata = std::move(metadata),
                        .function_id = 0};
}

TEST(BytecodeNamespaceRegistry, TestMarkers) {
    const std::pair<std::optional<Val>, bool> cases[] = {
        {S("test"), true},
        {V({S("core"), S("test")}), true},
        {M({{S("test"), B(true)}}), true},
        {M({{S("test"), S("true")}}), false},
        {M({{S("test"), B(false)}}), false},
        {S("Test"), false},
        {V({V({S("test")})}), false},
        {I(1), false},
        {std::nullopt, false},
    };
    for (const auto& [metadata, marked] : cases)
        EXPECT_EQ(marks_test(metadata), marked) << (metadata ? metadata->debug_string() : "none");
}

TEST(BytecodeNamespaceRegistry, RegistersInOrderAndCollectsTests) {
    NamespaceRegistry registry;
    EXPECT_TRUE(registry.namespace_paths().empty());
    registry.ensure_namespace("::a");
    registry.register_function("::app::tests", function("adds", S("test")));
    EXPECT_EQ(registry.namespace_paths(), (std::vector<std::string>{"::a", "::app::tests"}));
    EXPECT_EQ(registry.test_functions, (std::vector<std::string>{"::app::tests/adds"}));

    // Only functions are tests; a second registration lists the test twice, one record.
    registry.register_variable("::app::tests", "value", {.name = "value", .var_type = VarType::Value, .metadata = S("test")});
    registry.register_function("::app::tests", function("adds", S("test")));
    EXPECT_EQ(registry.test_functions, (std::vector<std::string>{"::app::tests/adds", "::app::tests/adds"}));
    EXPECT_EQ(registry.find("::app::tests")->variables.size(), 2u);

    // Re-registering keeps the position and replaces the record.
    registry.register_function("::app::tests", VariableInfo{.name = "adds", .var_type = VarType::CoreFunction});
    const auto& variables = registry.find("::app::tests")->variables;
    EXPECT_EQ(variables.begin()->first, "adds");
    EXPECT_EQ(variables.begin()->second.var_type, VarType::CoreFunction);
    EXPECT_FALSE(variables.begin()->second.function_id.has_value());

    registry.ensure_namespace("::a");  // present: untouched, no reordering
    EXPECT_EQ(registry.namespace_paths().front(), "::a");
    EXPECT_EQ(registry.find("::missing"), nullptr);
}

TEST(BytecodeNamespaceRegistry, FunctionsIn) {
    NamespaceRegistry registry;
    EXPECT_TRUE(registry.functions_in("::absent").empty());
    registry.register_variable("::m", "T", {.name = "T", .var_type = VarType::TypeConstructor});
    registry.register_variable("::m", "v", {.name = "v", .var_type = VarType::Value});
    EXPECT_TRUE(registry.functions_in("::m").empty());
    registry.register_function("::m", function("f"));
    registry.register_variable("::m", "core", {.name = "core", .var_type = VarType::CoreFunction});
    std::vector<std::string> names;
    for (const VariableInfo* info : registry.functions_in("::m")) names.push_back(info->name);
    EXPECT_EQ(names, (std::vector<std::string>{"f", "core"}));
    EXPECT_EQ(var_type_name(VarType::TypeConstructor), "TypeConstructor");
}

}  // namespace
}  // namespace kiv::lang::bytecode
