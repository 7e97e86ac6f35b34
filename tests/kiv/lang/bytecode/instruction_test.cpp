#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kiv/lang/bytecode/constant_pool.hpp"
#include "kiv/lang/bytecode/instruction.hpp"
#include "kiv/lang/bytecode/used_registers.hpp"
#include "kiv/val/hasher.hpp"
#include "kiv/val/support.hpp"

namespace kiv::lang::bytecode {

// Failure messages show the text form.
static void PrintTo(const Instruction& instruction, std::ostream* out) { *out << instruction.to_string(); }

namespace {

using ::kiv::val::testing::S;

std::uint64_t hash_of(const Instruction& instruction) {
    ::kiv::val::KeyedHasher keyed(1, 2);
    ::kiv::val::HasherRef hasher(keyed);
    instruction.hash(hasher);
    return keyed.finish();
}

const OperandInfo* operand_named(InstructionKind kind, std::string_view name) {
    for (const OperandInfo& operand : instruction_info(kind).operands)
        if (operand.name == name) return &operand;
    return nullptr;
}

TEST(BytecodeInstructionSet, EveryKindOnceInOrder) {
    ASSERT_EQ(kInstructionKindCount, 83u);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < kInstructionKindCount; ++i) {
        const InstructionInfo& info = instruction_info(static_cast<InstructionKind>(i));
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
        std::set<std::string_view> operand_names;
        for (const OperandInfo& operand : info.operands)
            EXPECT_TRUE(operand_names.insert(operand.name).second) << info.name << "." << operand.name;
    }
    // Kind numbers are positions in the table.
    EXPECT_EQ(instruction_kind_name(static_cast<InstructionKind>(0)), "LoadConst");
    EXPECT_EQ(instruction_kind_name(static_cast<InstructionKind>(41)), "ReturnNull");
    EXPECT_EQ(instruction_kind_name(static_cast<InstructionKind>(54)), "SerialFlow");
    EXPECT_EQ(instruction_kind_name(static_cast<InstructionKind>(82)), "RegisterLocalType");
    EXPECT_EQ(Instruction(op::WrapOk{}).kind(), static_cast<InstructionKind>(78));
}

TEST(BytecodeInstructionSet, OperandCountsAndTypes) {
    struct Case {
        InstructionKind kind;
        std::size_t count;
    };
    const Case counts[] = {
        {InstructionKind::ReturnNull, 0},     {InstructionKind::Nop, 0},        {InstructionKind::LoadNull, 1},
        {InstructionKind::BeginFlow, 3},      {InstructionKind::CallLazy, 5},   {InstructionKind::CallWithSpread, 5},
        {InstructionKind::CondFlow, 4},       {InstructionKind::TailCall, 3},   {InstructionKind::StoreVar, 3},
        {InstructionKind::RegisterLocalImplementation, 3},
    };
    for (const Case& c : counts) EXPECT_EQ(instruction_info(c.kind).operands.size(), c.count) << instruction_kind_name(c.kind);

    struct Typed {
        InstructionKind kind;
        std::string_view operand;
        OperandType type;
    };
    const Typed types[] = {
        {InstructionKind::Call, "args_count", OperandType::U8},
        {InstructionKind::TemplateInterpolate, "parts_count", OperandType::U8},
        {InstructionKind::PipeFlow, "stages_count", OperandType::U8},
        {InstructionKind::MakeVec, "count", OperandType::U16},
        {InstructionKind::MakeMap, "count", OperandType::U16},
        {InstructionKind::TypeCheck, "type_id", OperandType::U16},
        {InstructionKind::LoadScoped, "scope_depth", OperandType::U16},
        {InstructionKind::CallLazy, "lazy_mask", OperandType::Mask},
        {InstructionKind::Jump, "offset", OperandType::Abs},
        {InstructionKind::CondBranch, "target", OperandType::Rel},
        {InstructionKind::LoadConst, "constant", OperandType::Const},
        {InstructionKind::DotAccess, "property", OperandType::Name},
        {InstructionKind::DynamicDotAccess, "property", OperandType::Reg},
        {InstructionKind::TailCall, "function_id", OperandType::Fid},
        // Keyword members keep their operand names.
        {InstructionKind::Hint, "register", OperandType::U32},
        {InstructionKind::SetNamespace, "namespace", OperandType::Name},
    };
    for (const Typed& t : types) {
        const OperandInfo* operand = operand_named(t.kind, t.operand);
        ASSERT_NE(operand, nullptr) << instruction_kind_name(t.kind) << "." << t.operand;
        EXPECT_EQ(operand->type, t.type) << instruction_kind_name(t.kind) << "." << t.operand;
    }
}

TEST(BytecodeInstructionSet, TextForm) {
    VariableMetadata metadata{.name = "x", .namespace_ = "::m", .static_scope = {}, .meta = S("doc"), .source = {}};
    const std::pair<Instruction, std::string> cases[] = {
        {op::LoadConst{.dest = 1, .constant = 2}, "LoadConst { dest: 1, constant: 2 }"},
        {op::ReturnNull{}, "ReturnNull"},
        {op::Jump{.offset = -3}, "Jump { offset: -3 }"},
        {op::Call{.dest = 0, .function = 1, .args_start = 2, .args_count = 255},
         "Call { dest: 0, function: 1, args_start: 2, args_count: 255 }"},
        {op::EnterScope{.scope_type = ScopeKind::Flow}, "EnterScope { scope_type: Flow }"},
        {op::Hint{.register_ = 4}, "Hint { register: 4 }"},
        {op::BeginFlow{.flow_type = FlowKind::CondAll, .result_modifier = ast::ResultModifier::Vec, .source = {}},
         "BeginFlow { flow_type: CondAll, result_modifier: Vec, source: None }"},
        {op::BeginFlow{.flow_type = FlowKind::Serial,
                       .result_modifier = ast::ResultModifier::One,
                       .source = SourceLocation{.file = "a.kiv", .line = 1, .column = 2, .position = 0, .length = 3}},
         "BeginFlow { flow_type: Serial, result_modifier: One, source: Some(SourceLocation { file: Some(\"a.kiv\"), "
         "line: 1, column: 2, position: 0, length: 3 }) }"},
        {op::StoreVar{.var_name = 1, .value = 2, .metadata = metadata},
         "StoreVar { var_name: 1, value: 2, metadata: Some(VariableMetadata { name: \"x\", namespace: \"::m\", "
         "static_scope: None, meta: Some(" + S("doc").debug_string() + "), source: None }) }"},
    };
    for (const auto& [instruction, text] : cases) EXPECT_EQ(instruction.to_string(), text);
}

TEST(BytecodeInstructionSet, EqualityOrderAndHash) {
    const Instruction a = op::Add{.dest = 1, .left = 2, .right = 3};
    const Instruction b = op::Add{.dest = 1, .left = 2, .right = 4};
    const Instruction c = op::Sub{.dest = 1, .left = 2, .right = 3};
    EXPECT_EQ(a, Instruction(op::Add{.dest = 1, .left = 2, .right = 3}));
    EXPECT_EQ(hash_of(a), hash_of(Instruction(op::Add{.dest = 1, .left = 2, .right = 3})));
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);  // same operands, other kind
    EXPECT_NE(hash_of(a), hash_of(c));
    EXPECT_LT(a, b);
    EXPECT_LT(a, c);  // kind number first

    // Metadata values compare by exact representation.
    auto store = [](::kiv::val::Val meta) {
        return Instruction(op::StoreVar{.var_name = 0, .value = 0,
                                        .metadata = VariableMetadata{.name = "x", .namespace_ = "::m", .meta = meta}});
    };
    EXPECT_EQ(store(::kiv::val::testing::D("1.5")), store(::kiv::val::testing::D("1.5")));
    EXPECT_NE(store(::kiv::val::testing::D("1.5")), store(::kiv::val::testing::D("1.50")));
    EXPECT_EQ(store(S("a")), Instruction(store(S("a"))));  // deep copy
}

TEST(BytecodeInstructionSet, CheckedOperandWidths) {
    EXPECT_EQ(checked_operand<std::uint8_t>(std::size_t{255}, "call arguments").value(), 255);
    EXPECT_EQ(checked_operand<std::uint8_t>(std::size_t{256}, "call arguments").error(),
              "too many call arguments: 256, the limit is 255");
    EXPECT_EQ(checked_operand<std::uint8_t>(std::size_t{300}, "template parts").error(),
              "too many template parts: 300, the limit is 255");
    EXPECT_EQ(checked_operand<std::uint16_t>(std::size_t{65535}, "vector elements").value(), 65535);
    EXPECT_EQ(checked_operand<std::uint16_t>(std::size_t{65536}, "vector elements").error(),
              "too many vector elements: 65536, the limit is 65535");
    EXPECT_EQ(checked_operand<std::int32_t>(std::int64_t{-7}, "jump offset").value(), -7);
    EXPECT_EQ(checked_operand<std::int32_t>(std::int64_t{-3000000000}, "jump offset").error(),
              "jump offset: -3000000000 is below the limit of -2147483648");
    EXPECT_FALSE(checked_operand<std::uint32_t>(std::uint64_t{1} << 32, "registers").has_value());

    const std::vector<bool> low{true, false, true};
    EXPECT_EQ(checked_mask(low, "spread argument").value(), 0b101u);
    std::vector<bool> last(64, false);
    last[63] = true;
    EXPECT_EQ(checked_mask(last, "spread argument").value(), std::uint64_t{1} << 63);
    std::vector<bool> unset_past(100, false);  // positions past 63 that are not marked are fine
    EXPECT_EQ(checked_mask(unset_past, "spread argument").value(), 0u);
    std::vector<bool> past(65, false);
    past[64] = true;
    EXPECT_EQ(checked_mask(past, "spread argument").error(),
              "spread argument at position 64 is past the limit of 64 positions");
}

TEST(BytecodeInstructionSet, RemapRewritesEveryConstantOperand) {
    std::vector<Instruction> code{
        op::LoadConst{.dest = 0, .constant = 1},
        op::DotAccessOrDefault{.dest = 1, .object = 0, .property = 0, .default_value = 2},
        op::LoadGlobal{.dest = 2, .namespace_ = 1, .var_name = 2},
        op::LoadConst{.dest = 3, .constant = 3},  // past the table: kept
        op::Move{.dest = 1, .src = 2},            // registers untouched
    };
    const std::vector<std::uint32_t> table{10, 11, 12};
    remap_constant_indices(code, table);
    EXPECT_EQ(code[0], Instruction(op::LoadConst{.dest = 0, .constant = 11}));
    EXPECT_EQ(code[1], Instruction(op::DotAccessOrDefault{.dest = 1, .object = 0, .property = 10, .default_value = 12}));
    EXPECT_EQ(code[2], Instruction(op::LoadGlobal{.dest = 2, .namespace_ = 11, .var_name = 12}));
    EXPECT_EQ(code[3], Instruction(op::LoadConst{.dest = 3, .constant = 3}));
    EXPECT_EQ(code[4], Instruction(op::Move{.dest = 1, .src = 2}));
}

TEST(BytecodeInstructionSet, UsedRegisters) {
    const std::vector<Instruction> writes{
        op::LoadConst{.dest = 7, .constant = 0}, op::Move{.dest = 7, .src = 1},
        op::DotSet{.object = 5, .property = 0, .value = 6},  // writes no dest
        op::Call{.dest = 7, .function = 1, .args_start = 2, .args_count = 0},
        op::LoadNull{.dest = 2},
    };
    EXPECT_EQ(collect_index_set(writes), (std::vector<std::uint32_t>{2, 7}));

    const std::vector<Instruction> none{
        op::Jump{.offset = 0}, op::Return{.value = 3}, op::StoreVar{.var_name = 0, .value = 4},
        op::EnterScope{.scope_type = ScopeKind::Lambda}, op::ExitScope{}, op::VecAppend{.vec = 1, .value = 2},
    };
    EXPECT_TRUE(collect_index_set(none).empty());
    EXPECT_TRUE(collect_index_set({}).empty());

    // Every kind whose first operand is `dest` writes it, type tests included.
    std::size_t writers = 0;
    for (std::size_t i = 0; i < kInstructionKindCount; ++i)
        writers += instruction_info(static_cast<InstructionKind>(i)).writes_dest ? 1 : 0;
    EXPECT_EQ(writers, 50u);
    EXPECT_EQ(collect_index_set(std::vector<Instruction>{op::IsType{.dest = 4, .value = 1, .type_path = 2},
                                                         op::GetTypePath{.dest = 3, .value = 1}}),
              (std::vector<std::uint32_t>{3, 4}));
}

}  // namespace
}  // namespace kiv::lang::bytecode
