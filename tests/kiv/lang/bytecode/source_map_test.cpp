#include <gtest/gtest.h>

#include "kiv/lang/bytecode/function_info.hpp"
#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/bytecode/program.hpp"
#include "kiv/lang/bytecode/source_map.hpp"

namespace kiv::lang::bytecode {
namespace {

SourceLocation at(std::uint64_t line, std::optional<std::string> file = "main.kiv") {
    return SourceLocation{.file = std::move(file), .line = line, .column = 1, .position = 0, .length = 1};
}

TEST(BytecodeSourceMap, UnitsKeepTheirOwnLocations) {
    SourceMap map;
    map.record(CodeUnit::entry(), 0, at(1));
    map.record(CodeUnit::function(0), 0, at(5));
    map.record(CodeUnit::function(1), 0, at(9));
    ASSERT_NE(map.location_of(CodeUnit::entry(), 0), nullptr);
    EXPECT_EQ(map.location_of(CodeUnit::entry(), 0)->line, 1u);
    EXPECT_EQ(map.location_of(CodeUnit::function(0), 0)->line, 5u);
    EXPECT_EQ(map.location_of(CodeUnit::function(1), 0)->line, 9u);
    EXPECT_EQ(map.location_of(CodeUnit::function(2), 0), nullptr);
    EXPECT_EQ(map.location_of(CodeUnit::entry(), 1), nullptr);

    map.record(CodeUnit::entry(), 0, at(2));  // the last write for an index stays
    EXPECT_EQ(map.location_of(CodeUnit::entry(), 0)->line, 2u);
}

TEST(BytecodeSourceMap, UnitCodeRecordsWhileAppending) {
    UnitCode code;
    EXPECT_EQ(code.append(op::LoadNull{.dest = 0}, std::nullopt), 0u);
    EXPECT_EQ(code.append(op::Return{.value = 0}, at(3, std::nullopt)), 1u);
    EXPECT_EQ(code.instructions.size(), 2u);
    EXPECT_EQ(code.locations.count(0), 0u);
    ASSERT_EQ(code.locations.count(1), 1u);
    EXPECT_FALSE(code.locations.at(1).file.has_value());

    // A lambda's locations are found from the lambda, whatever it captured.
    LambdaInfo lambda;
    lambda.instructions = code.instructions;
    SourceMap map;
    map.store_unit(CodeUnit::lambda(lambda), std::move(code.locations));
    lambda.closure_env.emplace("x", ::kiv::val::Val::integer(1));
    ASSERT_NE(map.location_of(CodeUnit::lambda(lambda), 1), nullptr);
    EXPECT_EQ(map.location_of(CodeUnit::lambda(lambda), 1)->line, 3u);
    EXPECT_EQ(map.location_of(CodeUnit::entry(), 1), nullptr);
}

TEST(BytecodeSourceMap, EmptyProgram) {
    const BytecodeProgram program;
    EXPECT_TRUE(program.entry_point.empty());
    EXPECT_EQ(program.entry_register_count, 0u);
    EXPECT_TRUE(program.constants.empty());
    EXPECT_EQ(program.function(0), nullptr);
    EXPECT_EQ(program.constant(0), nullptr);
}

TEST(BytecodeFunctionInfo, FlowKindOfBody) {
    using ast::FlowType;
    const std::pair<FlowType, std::optional<FlowKind>> cases[] = {
        {FlowType::Serial, std::nullopt},          {FlowType::SerialShort, std::nullopt},
        {FlowType::Parallel, FlowKind::Parallel},  {FlowType::ParallelShort, FlowKind::Parallel},
        {FlowType::Cond, FlowKind::Cond},          {FlowType::CondShort, FlowKind::Cond},
        {FlowType::CondAll, FlowKind::CondAll},    {FlowType::CondAllShort, FlowKind::CondAll},
        {FlowType::Pipe, FlowKind::Pipe},          {FlowType::Match, FlowKind::Match},
        {FlowType::MatchShort, FlowKind::Match},   {FlowType::MatchAll, FlowKind::MatchAll},
        {FlowType::MatchAllShort, FlowKind::MatchAll},
    };
    for (const auto& [type, kind] : cases) EXPECT_EQ(flow_kind_of(type), kind) << ast::flow_type_name(type);
}

}  // namespace
}  // namespace kiv::lang::bytecode
