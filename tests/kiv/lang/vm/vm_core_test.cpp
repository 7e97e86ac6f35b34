// The machine's frame: errors, failure records, construction, registers,
// the step's refusals, the instruction budget and the run events of a run.

#include <gtest/gtest.h>

#include <thread>

#include "kiv/lang/emitter/emitter.hpp"
#include "kiv/lang/vm/support.hpp"

namespace kiv::lang::vm::test {
namespace {

TEST(VmError, DisplayTexts) {
    EXPECT_EQ(VMError(InvalidRegister{7}).to_string(), "Invalid register: r7");
    EXPECT_EQ(VMError(InvalidConstant{10}).to_string(), "Invalid constant: c10");
    EXPECT_EQ(VMError::runtime("boom").to_string(), "Runtime error: boom");
    EXPECT_EQ(VMError(RuntimeError{"boom", 12, "f"}).to_string(), "Runtime error in function 'f' at instruction 12: boom");
    bytecode::SourceLocation at{.file = "a.kiv", .line = 3, .column = 5};
    EXPECT_EQ(VMError(RuntimeError{"boom", 12, "f", at}).to_string(), "a.kiv:Runtime error at line 3, column 5: boom");
    at.file.reset();
    EXPECT_EQ(VMError(RuntimeError{"boom", {}, {}, at}).to_string(), "Runtime error at line 3, column 5: boom");
    EXPECT_EQ(VMError(RuntimeError{"m", 4}).debug_string(),
              "RuntimeError { message: \"m\", instruction_pointer: Some(4), function_name: None, location: None }");
}

TEST(FailureState, FirstOfManyConcurrentRecordsWins) {
    FailureState state;
    std::atomic<int> winners = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            if (state.record("failure " + std::to_string(i), Val::integer(i))) ++winners;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(winners.load(), 1);
    auto failure = state.get();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message, "failure " + std::to_string(failure->value.as_int()));
}

TEST(Vm, Construction) {
    struct Case {
        std::optional<Val> options;
        std::uint32_t threads;
        bool isolation;
    };
    const Case cases[] = {
        {std::nullopt, 4, false},
        {Val::map({{Val::str("threads"), Val::integer(0)}}), 1, false},
        {Val::map({{Val::str("threads"), Val::integer(-3)}}), 1, false},
        {Val::map({{Val::str("threads"), Val::str("8")}}), 8, false},
        {Val::map({{Val::str("isolation"), Val::boolean(true)}}), 4, true},
    };
    for (const Case& c : cases) {
        auto vm = ProgramBuilder{}.vm(c.options);
        EXPECT_EQ(vm->thread_count(), c.threads);
        EXPECT_EQ(vm->isolation(), c.isolation);
    }
    auto vm = ProgramBuilder{}.vm();
    EXPECT_EQ(vm->options().debug_string(), Val::map({{Val::str("threads"), Val::integer(4)}}).debug_string());
    EXPECT_EQ(vm->registers.size(), 256U);
    EXPECT_EQ(vm->scope_stack.size(), 1U);
    ProgramBuilder big;
    big.program.entry_register_count = 300;
    EXPECT_EQ(big.vm()->registers.size(), 300U);
}

TEST(Vm, RegistersGrowOnWriteAndRefuseAbsurdNumbers) {
    auto vm = ProgramBuilder{}.vm();
    ASSERT_TRUE(vm->set_register(300, Val::integer(1)));
    EXPECT_EQ(vm->registers.size(), 301U);
    EXPECT_GE(vm->peak_registers, 301U);
    EXPECT_TRUE(vm->registers[299].is_null());
    EXPECT_EQ(vm->read_register(301).error().to_string(), "Invalid register: r301");
    EXPECT_EQ(vm->set_register(4'000'000'000U, Val()).error().to_string(), "Invalid register: r4000000000");
    EXPECT_EQ(vm->registers.size(), 301U);
}

TEST(Vm, StepRefusesKindsTheCompilerNeverEmits) {
    auto vm = ProgramBuilder{}.vm();
    vm->pc = 3;
    auto sub = vm->execute_instruction(op::Sub{.dest = 1, .left = 2, .right = 3});
    EXPECT_EQ(sub.error().to_string(), "Runtime error: Unimplemented: Sub { dest: 1, left: 2, right: 3 }");
    EXPECT_EQ(vm->execute_instruction(op::Nop{}).error().to_string(), "Runtime error: Unimplemented: Nop");
    EXPECT_EQ(vm->pc, 3U);
}

TEST(Vm, SkippedBranchPassesOverEverythingButItsEnd) {
    auto vm = ProgramBuilder{}.vm();
    vm->skip_branch = 4;
    ASSERT_TRUE(vm->execute_instruction(op::Sub{}));  // skipped, not refused
    EXPECT_EQ(vm->pc, 1U);
    ASSERT_TRUE(vm->execute_instruction(op::CondBranchEnd{.branch_name = 4, .result = 0}));
    EXPECT_FALSE(vm->skip_branch.has_value());
    EXPECT_EQ(vm->pc, 2U);
}

std::shared_ptr<emitter::RecordingEmitter> record(VM& vm) {
    auto recorder = std::make_shared<emitter::RecordingEmitter>();
    vm.set_emitter(recorder);
    vm.execution_context = event::ExecutionContext::for_run(uuid::Uuid::v7(), uuid::Uuid::v7());
    return recorder;
}

TEST(Vm, EmptyProgramStopsWithRegisterZero) {
    auto vm = ProgramBuilder{}.vm();
    auto recorder = record(*vm);
    auto result = vm->execute();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->is_null());
    EXPECT_EQ(recorder->event_types(), (std::vector<std::string>{"run:start", "run:stop"}));
}

TEST(Vm, NoEventsWithoutEmitterOrContext) {
    auto vm = ProgramBuilder{}.vm();
    auto recorder = std::make_shared<emitter::RecordingEmitter>();
    vm->set_emitter(recorder);
    ASSERT_TRUE(vm->execute());
    EXPECT_TRUE(recorder->event_types().empty());
}

TEST(Vm, ErrorAfterRecordedFailureEmitsNoSecondTerminalEvent) {
    ProgramBuilder builder;
    builder.code({op::Sub{}});
    auto vm = builder.vm();
    auto recorder = record(*vm);
    EXPECT_FALSE(vm->execute());
    EXPECT_EQ(recorder->event_types(), (std::vector<std::string>{"run:start", "run:fail"}));
    vm->pc = 0;
    EXPECT_FALSE(vm->execute());
    EXPECT_EQ(recorder->event_types(), (std::vector<std::string>{"run:start", "run:fail", "run:start"}));
}

TEST(Vm, ResultErrorArgumentRecordsTheFailureOnce) {
    auto vm = ProgramBuilder{}.vm();
    auto recorder = record(*vm);
    Val err = Val::result_err(Val::map({{Val::str("$msg"), Val::str("bad input")}}));
    EXPECT_EQ(vm->fail_on_error_result(err).error().to_string(), "Runtime error: Result error: bad input");
    EXPECT_EQ(vm->fail_on_error_result(Val::result_err(Val())).error().to_string(),
              "Runtime error: Result error: Error Result encountered");
    EXPECT_EQ(vm->get_failure()->message, "bad input");
    EXPECT_EQ(recorder->event_types(), (std::vector<std::string>{"run:fail"}));
    EXPECT_EQ(vm->fail_on_error_result(Val::result_ok(Val::integer(5)))->as_int(), 5);
    vm->suppress_error_failures = true;
    EXPECT_TRUE(vm->fail_on_error_result(err)->is_result_err());
}

}  // namespace
}  // namespace kiv::lang::vm::test
