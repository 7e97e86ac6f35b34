// Building lists from registers and changing lists and maps in registers,
// including that a change never reaches another holder of the old value.

#include "kiv/lang/vm/values_support.hpp"

namespace kiv::lang::vm::test::values {
namespace {

TEST(ValuesCollections, MakeVecCopiesARunOfRegisters) {
    Stepper t;
    t.put(10, i(1));
    t.put(11, s("two"));
    ASSERT_EQ(t.step(op::MakeVec{.dest = 1, .elements_start = 10, .count = 2}), "");
    EXPECT_EQ(t.at(1), R"(Vec([Int(1), Str("two")]))");
    ASSERT_EQ(t.step(op::MakeVec{.dest = 1, .elements_start = 10, .count = 0}), "");
    EXPECT_EQ(t.at(1), "Vec([])");
    const auto size = static_cast<std::uint32_t>(t.vm->registers.size());
    EXPECT_EQ(t.step(op::MakeVec{.dest = 1, .elements_start = size - 1, .count = 3}),
              "Invalid register: r" + std::to_string(size));
    EXPECT_EQ(t.at(1), "Vec([])");
    EXPECT_EQ(t.vm->pc, 2U);
}

TEST(ValuesCollections, MakeVecWithSpreadSplicesMarkedLists) {
    struct Case {
        std::vector<Val> elements;
        std::uint64_t mask;
        std::string result;
        bool warns;
    };
    const std::vector<Case> cases = {
        {{i(1), list({i(2), i(3)}), list({i(4)})}, 0b10, "Vec([Int(1), Int(2), Int(3), Vec([Int(4)])])", false},
        {{i(1), Val(), i(2)}, 0b10, "Vec([Int(1), Int(2)])", false},
        {{i(1), Val(), i(2)}, 0, "Vec([Int(1), Null, Int(2)])", false},
        {{list({}), list({})}, 0b11, "Vec([])", false},
        {{s("ab")}, 0b1, R"(Vec([Str("ab")]))", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        Stepper t;
        for (std::size_t k = 0; k < c.elements.size(); ++k) t.put(10 + static_cast<std::uint32_t>(k), c.elements[k]);
        VmLogCapture log(spdlog::level::warn);
        ASSERT_EQ(t.step(op::MakeVecWithSpread{.dest = 1,
                                               .elements_start = 10,
                                               .count = static_cast<std::uint16_t>(c.elements.size()),
                                               .spread_mask = c.mask}),
                  "");
        EXPECT_EQ(t.at(1), c.result);
        EXPECT_EQ(log.lines().size(), c.warns ? 1U : 0U);
        if (c.warns) {
            EXPECT_TRUE(log.contains(R"(VM: MakeVecWithSpread expected Vec for spread element 0, got Str("ab"))"));
        }
    }
}

TEST(ValuesCollections, SpreadMaskRepeatsEverySixtyFourElements) {
    Stepper t;
    for (std::uint32_t k = 0; k < 65; ++k) t.put(100 + k, list({i(k), i(k)}));
    ASSERT_EQ(t.step(op::MakeVecWithSpread{.dest = 1, .elements_start = 100, .count = 65, .spread_mask = 1}), "");
    const auto& items = t.vm->registers[1].as_vec();
    ASSERT_EQ(items.size(), 67U);  // elements 0 and 64 spread, 63 kept whole
    EXPECT_EQ(debug_of(items[0]), "Int(0)");
    EXPECT_EQ(debug_of(items[2]), "Vec([Int(1), Int(1)])");
    EXPECT_EQ(debug_of(items[65]), "Int(64)");
    EXPECT_EQ(debug_of(items[66]), "Int(64)");
}

TEST(ValuesCollections, VecPushSetElementMergeMaps) {
    const Val abc = list({s("a"), s("b"), s("c")});
    struct Case {
        std::string label;
        Val target;   // register 1
        Val operand;  // register 2: the index, or the source map
        bytecode::Instruction instruction;
        std::string result;  // register 1 afterwards, or the error
    };
    const Case cases[] = {
        {"push", list({i(1)}), Val(), op::VecPush{.vec = 1, .value = 3}, R"(Vec([Int(1), Str("v")]))"},
        {"push onto Null", Val(), Val(), op::VecPush{.vec = 1, .value = 3},
         "error: Runtime error: VecPush: expected Vec, got Null"},
        {"set list", abc, i(1), op::SetElement{.collection = 1, .index = 2, .value = 3},
         R"(Vec([Str("a"), Str("v"), Str("c")]))"},
        {"set past end", abc, i(3), op::SetElement{.collection = 1, .index = 2, .value = 3},
         "error: Runtime error: Vector index 3 out of bounds (length: 3)"},
        {"set negative", abc, i(-1), op::SetElement{.collection = 1, .index = 2, .value = 3},
         "error: Runtime error: Vector index -1 out of bounds (length: 3)"},
        {"set by Dec", abc, d("1.0"), op::SetElement{.collection = 1, .index = 2, .value = 3},
         "error: Runtime error: Vector index must be an integer, got: " + debug_of(d("1.0"))},
        {"set Int key", dict({{s("1"), s("text key")}}), i(1), op::SetElement{.collection = 1, .index = 2, .value = 3},
         R"(Map({Str("1"): Str("text key"), Int(1): Str("v")}))"},
        {"set present key", dict({{s("a"), i(1)}, {s("b"), i(2)}}), s("a"),
         op::SetElement{.collection = 1, .index = 2, .value = 3}, R"(Map({Str("a"): Str("v"), Str("b"): Int(2)}))"},
        {"set on text", s("abc"), i(0), op::SetElement{.collection = 1, .index = 2, .value = 3},
         R"(error: Runtime error: SetElement can only be used on maps or vectors, got: Str("abc"))"},
        {"merge", dict({{s("a"), i(1)}, {s("b"), dict({{s("x"), i(1)}})}}),
         dict({{s("b"), dict({{s("y"), i(2)}})}, {s("c"), i(4)}}), op::MergeMaps{.dest = 1, .source = 2},
         R"(Map({Str("a"): Int(1), Str("b"): Map({Str("y"): Int(2)}), Str("c"): Int(4)}))"},
        {"merge Null", dict({{s("a"), i(1)}}), Val(), op::MergeMaps{.dest = 1, .source = 2},
         R"(error: Runtime error: MergeMaps requires two maps, got: Map({Str("a"): Int(1)}) and Null)"},
        {"merge into list", list({}), dict({}), op::MergeMaps{.dest = 1, .source = 2},
         "error: Runtime error: MergeMaps requires two maps, got: Vec([]) and Map({})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Stepper t;
        t.put(1, c.target);
        t.put(2, c.operand);
        t.put(3, s("v"));
        const std::string error = t.step(c.instruction);
        EXPECT_EQ(error.empty() ? t.at(1) : "error: " + error, c.result);
        EXPECT_EQ(t.vm->pc, error.empty() ? 1U : 0U);
        if (!error.empty()) {
            EXPECT_EQ(t.at(1), debug_of(c.target));
        }
        EXPECT_EQ(t.at(2), debug_of(c.operand)) << "the other operand is only read";
    }
}

TEST(ValuesCollections, OperandsOutsideTheRegisterFile) {
    struct Case {
        bytecode::Instruction instruction;
        std::string error;
    };
    const Case cases[] = {
        {op::VecPush{.vec = 1, .value = 900}, "Invalid register: r900"},
        {op::VecPush{.vec = 900, .value = 901}, "Invalid register: r901"},  // the value is read first
        {op::SetElement{.collection = 900, .index = 901, .value = 902}, "Invalid register: r900"},
        {op::SetElement{.collection = 1, .index = 901, .value = 902}, "Invalid register: r901"},
        {op::SetElement{.collection = 1, .index = 2, .value = 902}, "Invalid register: r902"},
        {op::MergeMaps{.dest = 900, .source = 901}, "Invalid register: r900"},
        {op::MergeMaps{.dest = 1, .source = 901}, "Invalid register: r901"},
        {op::MakeVecWithSpread{.dest = 1, .elements_start = 899, .count = 2, .spread_mask = 0},
         "Invalid register: r899"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instruction.to_string());
        Stepper t;
        t.put(1, list({}));
        EXPECT_EQ(t.step(c.instruction), c.error);
        EXPECT_EQ(t.at(1), "Vec([])");
    }
}

// Every instruction that changes a register's list or map: another holder
// of the same value keeps the old one, and an operand that is the changed
// register itself is read before the change.
TEST(ValuesCollections, ChangesNeverReachOtherHolders) {
    struct Case {
        std::string label;
        Val start;
        bytecode::Instruction instruction;  // changes register 1; register 2 holds the key
        std::string result;
    };
    Stepper names;
    const std::uint32_t self_name = names.builder.text("self");
    const Case cases[] = {
        {"VecPush", list({i(1)}), op::VecPush{.vec = 1, .value = 1}, "Vec([Int(1), Vec([Int(1)])])"},
        {"VecAppend", list({i(1)}), op::VecAppend{.vec = 1, .value = 1}, "Vec([Int(1), Vec([Int(1)])])"},
        {"SetElement", list({i(1)}), op::SetElement{.collection = 1, .index = 2, .value = 1}, "Vec([Vec([Int(1)])])"},
        {"DynamicDotSet", list({i(1)}), op::DynamicDotSet{.object = 1, .property = 2, .value = 1},
         "Vec([Vec([Int(1)])])"},
        {"DotSet", dict({{s("a"), i(1)}}), op::DotSet{.object = 1, .property = self_name, .value = 1},
         R"(Map({Str("a"): Int(1), Str("self"): Map({Str("a"): Int(1)})}))"},
        {"MergeMaps", dict({{s("a"), i(1)}}), op::MergeMaps{.dest = 1, .source = 1}, R"(Map({Str("a"): Int(1)}))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VM& vm = names.start();
        names.put(1, c.start);
        names.put(2, i(0));
        ASSERT_EQ(names.step(op::Move{.dest = 3, .src = 1}), "");
        vm.scope_stack.front().variables.insert_or_assign("held", vm.registers[1]);
        ASSERT_EQ(names.step(c.instruction), "");
        EXPECT_EQ(names.at(1), c.result);
        EXPECT_EQ(names.at(3), debug_of(c.start));
        EXPECT_EQ(debug_of(vm.scope_stack.front().variables.at("held")), debug_of(c.start));
    }
}

}  // namespace
}  // namespace kiv::lang::vm::test::values
