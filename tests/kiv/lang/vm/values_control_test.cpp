// Jumps, returns, unwrapping typed values, error capture and WrapOk, in
// single steps and in top-level runs.

#include <limits>

#include "kiv/lang/vm/values_support.hpp"

namespace kiv::lang::vm::test::values {
namespace {

TEST(ValuesControl, ConditionalJumpsFollowTruthiness) {
    struct Case {
        Val condition;
        bool truthy;
    };
    const Case cases[] = {
        {i(0), true},
        {s(""), true},
        {list({}), true},
        {dict({}), true},
        {Val::boolean(true), true},
        {Val(), false},
        {Val::boolean(false), false},
        {Val::result_err(i(1)), false},
        {Val::result_ok(Val::boolean(false)), false},
        {Val::result_ok(i(0)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(debug_of(c.condition));
        Stepper t;
        t.put(1, c.condition);
        t.vm->pc = 5;
        ASSERT_EQ(t.step(op::JumpIf{.condition = 1, .offset = 20}), "");
        EXPECT_EQ(t.vm->pc, c.truthy ? 20U : 6U);
        t.vm->pc = 5;
        ASSERT_EQ(t.step(op::JumpIfNot{.condition = 1, .offset = 20}), "");
        EXPECT_EQ(t.vm->pc, c.truthy ? 6U : 20U);
    }
    Stepper t;
    t.machine().pc = 5;
    EXPECT_EQ(t.step(op::JumpIf{.condition = 900, .offset = 1}), "Invalid register: r900");
    EXPECT_EQ(t.step(op::JumpIfNot{.condition = 900, .offset = 1}), "Invalid register: r900");
    EXPECT_EQ(t.vm->pc, 5U);
}

TEST(ValuesControl, JumpTargetsAreAbsolute) {
    Stepper t;
    t.machine().pc = 7;
    ASSERT_EQ(t.step(op::Jump{.offset = 2}), "");
    EXPECT_EQ(t.vm->pc, 2U);
    ASSERT_EQ(t.step(op::Jump{.offset = 0}), "");
    EXPECT_EQ(t.vm->pc, 0U);
    // A negative target widens with its sign: beyond every list.
    ASSERT_EQ(t.step(op::Jump{.offset = -1}), "");
    EXPECT_EQ(t.vm->pc, std::numeric_limits<std::uint64_t>::max());
}

TEST(ValuesControl, TopLevelRunsFollowJumps) {
    ProgramBuilder b;
    const std::uint32_t one = b.constant(i(1));
    const std::uint32_t two = b.constant(i(2));
    const std::uint32_t skipped = b.constant(s("skipped"));
    b.code({
        op::LoadConst{.dest = 1, .constant = one},
        op::JumpIf{.condition = 1, .offset = 4},
        op::LoadConst{.dest = 2, .constant = skipped},  // jumped over
        op::Jump{.offset = -1},                         // never reached
        op::LoadConst{.dest = 2, .constant = two},
        op::Jump{.offset = -5},  // ends the run
        op::LoadConst{.dest = 2, .constant = skipped},
    });
    auto vm = b.vm();
    ASSERT_TRUE(vm->execute());
    EXPECT_EQ(debug_of(vm->registers[2]), "Int(2)");

    // Jumping back to the start runs the list again.
    ProgramBuilder loop;
    const std::uint32_t yes = loop.constant(Val::boolean(true));
    const std::uint32_t done = loop.constant(s("done"));
    loop.code({
        op::JumpIf{.condition = 1, .offset = 3},
        op::LoadConst{.dest = 1, .constant = yes},
        op::Jump{.offset = 0},
        op::LoadConst{.dest = 2, .constant = done},
    });
    auto looping = loop.vm();
    ASSERT_TRUE(looping->execute());
    EXPECT_EQ(debug_of(looping->registers[2]), R"(Str("done"))");
    EXPECT_EQ(looping->instructions_executed, 5U);
}

TEST(ValuesControl, ReturnIfErrEndsATopLevelRunWithTheError) {
    ProgramBuilder b;
    const std::uint32_t ok = b.constant(Val::result_ok(i(1)));
    const std::uint32_t err = b.constant(Val::result_err(s("no")));
    const std::uint32_t after = b.constant(s("after"));
    b.code({
        op::LoadConst{.dest = 1, .constant = ok},
        op::ReturnIfErr{.src = 1},  // continues
        op::LoadConst{.dest = 2, .constant = err},
        op::ReturnIfErr{.src = 2},  // stops
        op::LoadConst{.dest = 3, .constant = after},
    });
    auto vm = b.vm();
    ASSERT_TRUE(vm->execute());
    EXPECT_EQ(debug_of(vm->registers[0]), debug_of(Val::result_err(s("no"))));
    EXPECT_TRUE(vm->registers[3].is_null());
}

TEST(ValuesControl, ReturnIfErrInASingleStep) {
    Stepper t;
    t.put(0, s("r0"));
    t.put(1, Val::result_ok(i(1)));
    ASSERT_EQ(t.step(op::ReturnIfErr{.src = 1}), "");
    EXPECT_EQ(t.at(0), R"(Str("r0"))");
    EXPECT_EQ(t.vm->pc, 1U);
    t.put(1, Val::result_err(i(2)));
    ASSERT_EQ(t.step(op::ReturnIfErr{.src = 1}), "");
    EXPECT_EQ(t.at(0), debug_of(Val::result_err(i(2))));
    EXPECT_EQ(t.vm->pc, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(t.step(op::ReturnIfErr{.src = 900}), "Invalid register: r900");
}

TEST(ValuesControl, ReturnWritesRegisterZeroAndContinues) {
    Stepper t;
    t.put(4, s("value"));
    ASSERT_EQ(t.step(op::Return{.value = 4}), "");
    EXPECT_EQ(t.at(0), R"(Str("value"))");
    EXPECT_EQ(t.vm->pc, 1U);
    EXPECT_EQ(t.step(op::Return{.value = 900}), "Invalid register: r900");
    EXPECT_EQ(t.vm->pc, 1U);
}

TEST(ValuesControl, ExtractInnerValAndWrapOk) {
    const Val err = Val::result_err(s("boom"));
    const Val ok = Val::result_ok(i(1));
    struct Case {
        Val value;
        std::string inner;
        std::string wrapped;
    };
    const Case cases[] = {
        {dict({{s("$type"), s("T")}, {s("$val"), i(5)}}), "Int(5)",
         debug_of(Val::result_ok(dict({{s("$type"), s("T")}, {s("$val"), i(5)}})))},
        {dict({{s("$val"), i(5)}}), R"(Map({Str("$val"): Int(5)}))",
         debug_of(Val::result_ok(dict({{s("$val"), i(5)}})))},
        {dict({{s("$type"), s("T")}}), R"(Map({Str("$type"): Str("T")}))",
         debug_of(Val::result_ok(dict({{s("$type"), s("T")}})))},
        {i(5), "Int(5)", debug_of(Val::result_ok(i(5)))},
        {Val(), "Null", debug_of(Val::result_ok(Val()))},
        // A result, a captured failure's Result.Err included, stays as it is.
        {err, R"(Str("boom"))", debug_of(err)},
        {ok, "Int(1)", debug_of(ok)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(debug_of(c.value));
        Stepper t;
        t.put(1, c.value);
        ASSERT_EQ(t.step(op::ExtractInnerVal{.dest = 2, .src = 1}), "");
        ASSERT_EQ(t.step(op::WrapOk{.dest = 3, .src = 1}), "");
        EXPECT_EQ(t.at(2), c.inner);
        EXPECT_EQ(t.at(3), c.wrapped);
        EXPECT_EQ(t.vm->pc, 2U);
    }
    Stepper t;
    EXPECT_EQ(t.step(op::ExtractInnerVal{.dest = 2, .src = 900}), "Invalid register: r900");
    EXPECT_EQ(t.step(op::WrapOk{.dest = 2, .src = 900}), "Invalid register: r900");
}

TEST(ValuesControl, ErrorCaptureBracketsDoNotNest) {
    Stepper t;
    VM& vm = t.machine();
    ASSERT_EQ(t.step(op::BeginErrorCapture{}), "");
    EXPECT_TRUE(vm.error_capture);
    ASSERT_EQ(t.step(op::BeginErrorCapture{}), "");
    ASSERT_EQ(t.step(op::EndErrorCapture{}), "");
    EXPECT_FALSE(vm.error_capture);  // the inner end closes the outer bracket too
    ASSERT_EQ(t.step(op::EndErrorCapture{}), "");
    EXPECT_FALSE(vm.error_capture);
    EXPECT_EQ(vm.pc, 4U);
}

}  // namespace
}  // namespace kiv::lang::vm::test::values
