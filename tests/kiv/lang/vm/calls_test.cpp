// Calls: the six call instructions with their argument preparation and
// error capture, compiled function calls, the Call instruction's call
// operation, natives reached by CallNative and CallLibBuiltin, call-lib and
// function name resolution.

#include <gtest/gtest.h>

#include <limits>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/emitter/emitter.hpp"
#include "kiv/lang/kiv/registry.hpp"
#include "kiv/lang/vm/support.hpp"
#include "kiv/lang/vm/vm_internal.hpp"
#include "kiv/val/dec.hpp"

namespace kiv::lang::vm::test {
namespace {

using bytecode::FunctionInfo;
using bytecode::LambdaInfo;

constexpr std::int64_t kMinInt = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxInt = std::numeric_limits<std::int64_t>::max();

std::string text_of(const VmResult<Val>& outcome) {
    return outcome ? outcome->debug_string() : "error: " + outcome.error().to_string();
}

std::string text_of(const VmStatus& status) { return status ? "ok" : "error: " + status.error().to_string(); }

Val ints(std::initializer_list<std::int64_t> values) {
    val::ValVec items;
    for (std::int64_t value : values) items.push_back(Val::integer(value));
    return Val::vec(std::move(items));
}

Val err(std::string_view message) { return Val::result_err(Val::str(message)); }

FunctionInfo function(std::string name, std::vector<std::string> params, std::vector<Instruction> code,
                      bool variadic = false) {
    FunctionInfo info;
    const auto slash = name.rfind('/');
    info.namespace_ = slash == std::string::npos ? "" : name.substr(0, slash);
    info.name = std::move(name);
    info.arity = static_cast<std::uint8_t>(params.size());
    info.param_names = std::move(params);
    info.is_variadic = variadic;
    info.instructions = std::move(code);
    info.register_count = 10;
    return info;
}

// A function whose body answers with its variable `returned`.
std::uint32_t returning(ProgramBuilder& builder, std::string name, std::vector<std::string> params,
                        std::string_view returned, bool variadic = false) {
    return builder.function(
        function(std::move(name), std::move(params),
                 {op::LoadVar{.dest = 200, .var_name = builder.text(returned)}, op::Return{.value = 200}}, variadic));
}

// A function whose body answers with a constant.
std::uint32_t constant_function(ProgramBuilder& builder, std::string name, Val value) {
    return builder.function(function(
        std::move(name), {},
        {op::LoadConst{.dest = 201, .constant = builder.constant(std::move(value))}, op::Return{.value = 201}}));
}

// A function whose body fails: it reads a variable nobody defines.
std::uint32_t broken_function(ProgramBuilder& builder, std::string name) {
    return returning(builder, std::move(name), {"x"}, "missing");
}

Val lambda_value(std::vector<std::string> parameters, std::vector<Instruction> code) {
    auto info = std::make_unique<LambdaInfo>();
    info->parameters = std::move(parameters);
    info->instructions = std::move(code);
    info->defining_namespace = "::kiv::main";
    info->is_lazy_param = info->parameters.empty();
    return Val::boxed(std::move(info));
}

// A thunk that answers with constant `constant`.
Val constant_thunk(std::uint32_t constant) {
    return lambda_value({}, {op::LoadConst{.dest = 230, .constant = constant}, op::Return{.value = 230}});
}

std::string native_error(std::string_view name, std::vector<Val> args) {
    auto vm = ProgramBuilder{}.vm();
    auto outcome = ::kiv::lang::kiv::kivlib_registry().get(name)->call(*vm, args);
    return outcome ? "no error" : outcome.error();
}

void preset(VM& vm, std::uint32_t start, const std::vector<Val>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_TRUE(vm.set_register(start + i, values[i]));
}

// The program of a caller's step: the callee is "::m/all", a variadic
// function that answers with its whole argument list.
struct AllArgs {
    ProgramBuilder builder;
    std::uint32_t all = returning(builder, "::m/all", {"args"}, "args", true);
};

// --- argument preparation ---------------------------------------------------------------------

// One call of "::m/all" through each kind that calls compiled code.
std::vector<std::pair<std::string, Instruction>> all_args_calls(std::uint32_t all, std::uint8_t count,
                                                                std::uint32_t start = 20) {
    return {
        {"Call", op::Call{.dest = 10, .function = 11, .args_start = start, .args_count = count}},
        {"CallWithSpread",
         op::CallWithSpread{.dest = 10, .function = 11, .args_start = start, .args_count = count, .spread_mask = 0}},
        {"CallUserFunction",
         op::CallUserFunction{.dest = 10, .function_id = all, .args_start = start, .args_count = count}},
    };
}

TEST(CallInstructions, ArgumentsPassUnwrappedAndInOrder) {
    struct Case {
        std::vector<Val> registers;
        std::string expected;
    };
    const Val ok_without_payload = Val::map({{Val::str("$type"), Val::str("::kiv::type/Result.Ok")}});
    const std::vector<Case> cases = {
        {{}, "Vec([])"},
        {{Val::result_ok(Val::integer(5))}, "Vec([Int(5)])"},
        {{ok_without_payload, Val::str("x")}, "Vec([Null, Str(\"x\")])"},
        {{Val::integer(1), ints({2, 3}), Val::boolean(true)}, "Vec([Int(1), Vec([Int(2), Int(3)]), Bool(true)])"},
    };
    AllArgs program;
    for (const Case& c : cases) {
        for (const auto& [kind, instruction] :
             all_args_calls(program.all, static_cast<std::uint8_t>(c.registers.size()))) {
            auto vm = program.builder.vm();
            preset(*vm, 20, c.registers);
            ASSERT_TRUE(vm->set_register(11, make_function_ref_value("::m/all")));
            vm->pc = 4;
            EXPECT_EQ(text_of(vm->execute_instruction(instruction)), "ok") << kind;
            EXPECT_EQ(vm->pc, 5U) << kind;
            EXPECT_EQ(vm->registers[10].debug_string(), c.expected) << kind;
        }
    }
}

TEST(CallInstructions, ResultErrArgumentFailsTheRunBeforeLaterArgumentsOrTheCallee) {
    AllArgs program;
    const std::uint32_t native = static_cast<std::uint32_t>(program.builder.program.functions.size());
    program.builder.program.functions.push_back(function("identity", {}, {}));
    program.builder.program.functions.back().namespace_ = "::kiv::lambda";
    // Register 256 lies past the file: reading it would fail differently.
    std::vector<std::pair<std::string, Instruction>> calls = all_args_calls(program.all, 2, 255);
    calls.emplace_back("CallNative",
                       op::CallNative{.dest = 10, .function = native, .args_start = 255, .args_count = 2});
    calls.emplace_back("CallLambda", op::CallLambda{.dest = 10, .lambda = 11, .args_start = 255, .args_count = 2});
    for (const auto& [kind, instruction] : calls) {
        auto vm = program.builder.vm();
        vm->error_capture = true;
        ASSERT_TRUE(vm->set_register(255, err("bad input")));
        ASSERT_TRUE(vm->set_register(11, lambda_value({"a", "b"}, {op::Return{.value = 230}})));
        ASSERT_TRUE(vm->set_register(10, Val::str("before")));
        EXPECT_EQ(text_of(vm->execute_instruction(instruction)), "error: Runtime error: Result error: bad input")
            << kind;
        EXPECT_EQ(vm->pc, 0U) << kind;
        EXPECT_EQ(vm->registers[10].debug_string(), "Str(\"before\")") << kind;
        ASSERT_TRUE(vm->get_failure().has_value()) << kind;
        EXPECT_EQ(vm->get_failure()->message, "bad input") << kind;
    }
}

TEST(CallInstructions, SpreadExpandsTheMarkedVectors) {
    struct Case {
        std::uint64_t mask;
        std::vector<Val> registers;
        std::string expected;
    };
    std::vector<Val> long_window(66, Val::integer(0));
    long_window[1] = ints({1});
    long_window[65] = ints({2, 3});
    std::string long_expected = "Vec([Int(0), Int(1)";
    for (int i = 2; i < 65; ++i) long_expected += ", Int(0)";
    long_expected += ", Int(2), Int(3)])";
    const std::vector<Case> cases = {
        {0b10, {Val::integer(1), ints({2, 3}), Val::integer(4)}, "Vec([Int(1), Int(2), Int(3), Int(4)])"},
        {0b101, {ints({}), Val::integer(9), ints({8})}, "Vec([Int(9), Int(8)])"},
        {0b1, {Val::result_ok(ints({5, 6}))}, "Vec([Int(5), Int(6)])"},
        {0b0, {ints({1})}, "Vec([Vec([Int(1)])])"},
        // Position 65 tests bit 1, as a 64-bit bit test does.
        {0b10, long_window, long_expected},
    };
    AllArgs program;
    for (const Case& c : cases) {
        auto vm = program.builder.vm();
        preset(*vm, 20, c.registers);
        ASSERT_TRUE(vm->set_register(11, make_function_ref_value("::m/all")));
        const auto count = static_cast<std::uint8_t>(c.registers.size());
        EXPECT_EQ(text_of(vm->execute_instruction(op::CallWithSpread{
                      .dest = 10, .function = 11, .args_start = 20, .args_count = count, .spread_mask = c.mask})),
                  "ok");
        EXPECT_EQ(vm->registers[10].debug_string(), c.expected) << c.mask;
    }

    auto vm = program.builder.vm();
    preset(*vm, 20, {Val::integer(7)});
    ASSERT_TRUE(vm->set_register(11, make_function_ref_value("::m/all")));
    EXPECT_EQ(text_of(vm->execute_instruction(
                  op::CallWithSpread{.dest = 10, .function = 11, .args_start = 20, .args_count = 1, .spread_mask = 1})),
              "error: Runtime error: Cannot spread non-vector value: Int(7)");
    EXPECT_EQ(vm->pc, 0U);
}

// --- error capture ------------------------------------------------------------------------------

TEST(CallInstructions, ErrorCaptureTurnsEveryKindsCalleeFailureIntoAnErr) {
    ProgramBuilder builder;
    const std::uint32_t broken = broken_function(builder, "::m/broken");
    const std::uint32_t missing_native = static_cast<std::uint32_t>(builder.program.functions.size());
    builder.program.functions.push_back(function("x", {}, {}));
    builder.program.functions.back().namespace_ = "::nope";
    const std::vector<std::pair<std::string, Instruction>> calls = {
        {"Call", op::Call{.dest = 10, .function = 11, .args_start = 20, .args_count = 1}},
        {"CallWithSpread",
         op::CallWithSpread{.dest = 10, .function = 11, .args_start = 20, .args_count = 1, .spread_mask = 0}},
        {"CallUserFunction",
         op::CallUserFunction{.dest = 10, .function_id = broken, .args_start = 20, .args_count = 1}},
        {"CallNative", op::CallNative{.dest = 10, .function = missing_native, .args_start = 20, .args_count = 1}},
        // A lambda of no parameters called with one argument.
        {"CallLambda", op::CallLambda{.dest = 10, .lambda = 12, .args_start = 20, .args_count = 1}},
        {"CallLibBuiltin", op::CallLibBuiltin{.dest = 10, .function = 13, .args = 20}},
    };
    for (const auto& [kind, instruction] : calls) {
        std::string failure;
        for (const bool capture : {false, true}) {
            auto vm = builder.vm();
            vm->error_capture = capture;
            preset(*vm, 10,
                   {Val::str("before"), make_function_ref_value("::m/broken"),
                    lambda_value({}, {op::Return{.value = 230}}), Val::str("::nope/x")});
            ASSERT_TRUE(vm->set_register(20, Val::integer(1)));
            auto step = vm->execute_instruction(instruction);
            if (!capture) {
                ASSERT_FALSE(step) << kind;
                failure = step.error().to_string();
                EXPECT_EQ(vm->pc, 0U) << kind;
                EXPECT_EQ(vm->registers[10].debug_string(), "Str(\"before\")") << kind;
                continue;
            }
            ASSERT_TRUE(step) << kind << ": " << step.error().to_string();
            EXPECT_EQ(vm->pc, 1U) << kind;
            EXPECT_EQ(vm->registers[10].debug_string(), err(failure).debug_string()) << kind;
        }
    }
}

TEST(CallInstructions, CaptureDoesNotHideFaultsOfTheCode) {
    const std::vector<std::pair<Instruction, std::string>> cases = {
        {op::Call{.dest = 10, .function = 300, .args_start = 20, .args_count = 0}, "Invalid register: r300"},
        {op::CallWithSpread{.dest = 10, .function = 300, .args_start = 20, .args_count = 0, .spread_mask = 0},
         "Invalid register: r300"},
        // The lambda register is read before the window.
        {op::CallLambda{.dest = 10, .lambda = 300, .args_start = 400, .args_count = 1}, "Invalid register: r300"},
        {op::CallUserFunction{.dest = 10, .function_id = 0, .args_start = 299, .args_count = 1},
         "Invalid register: r299"},
        {op::CallLibBuiltin{.dest = 10, .function = 20, .args = 300}, "Invalid register: r300"},
        {op::CallLibBuiltin{.dest = 10, .function = 301, .args = 300}, "Invalid register: r301"},
    };
    for (const auto& [instruction, expected] : cases) {
        auto vm = ProgramBuilder{}.vm();
        vm->error_capture = true;
        EXPECT_EQ(text_of(vm->execute_instruction(instruction)), "error: " + expected) << instruction.to_string();
        EXPECT_EQ(vm->pc, 0U);
    }
}

// --- natives ------------------------------------------------------------------------------------

struct NativeProgram {
    ProgramBuilder builder;
    std::uint32_t add = native("::kiv::math", "add");
    std::uint32_t missing = native("::nope", "x");

    std::uint32_t native(std::string space, std::string name) {
        const auto id = static_cast<std::uint32_t>(builder.program.functions.size());
        builder.program.functions.push_back(function(std::move(name), {}, {}));
        builder.program.functions.back().namespace_ = std::move(space);
        return id;
    }
};

TEST(CallNative, CallsTheNativeNamedByTheFunctionTable) {
    NativeProgram program;
    const auto table_size = static_cast<std::uint32_t>(program.builder.program.functions.size());
    struct Case {
        std::uint32_t function;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {program.add, "Int(5)"},
        {program.missing, "error: Runtime error: Native function '::nope/x' not found"},
        {table_size, "error: Runtime error: Invalid function ID: " + std::to_string(table_size)},
    };
    for (const Case& c : cases) {
        auto vm = program.builder.vm();
        preset(*vm, 20, {Val::integer(2), Val::integer(3)});
        auto step = vm->execute_instruction(
            op::CallNative{.dest = 10, .function = c.function, .args_start = 20, .args_count = 2});
        EXPECT_EQ(step ? vm->registers[10].debug_string() : text_of(step), c.expected);
    }
}

TEST(CallNative, ANativesFailureNamesItAndItsPlaceInTheSource) {
    NativeProgram program;
    const std::string message = native_error("::kiv::math/add", {Val::integer(1), Val::str("x")});
    const Instruction call = op::CallNative{.dest = 10, .function = program.add, .args_start = 20, .args_count = 2};
    for (const bool mapped : {true, false}) {
        ProgramBuilder builder = program.builder;
        if (mapped)
            builder.program.source_map.record(bytecode::CodeUnit::entry(), 3,
                                              {.file = "a.kiv", .line = 4, .column = 2, .position = 30, .length = 5});
        auto vm = builder.vm();
        preset(*vm, 20, {Val::integer(1), Val::str("x")});
        vm->pc = 3;
        auto step = vm->execute_instruction(call);
        ASSERT_FALSE(step);
        const RuntimeError* error = step.error().runtime_error();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message, message);
        EXPECT_EQ(error->function_name, "::kiv::math/add");
        EXPECT_EQ(error->instruction_pointer, 3U);
        if (mapped) {
            ASSERT_TRUE(error->location.has_value());
            EXPECT_EQ(error->location->line, 4U);
            EXPECT_EQ(error->location->length, 5U);
            EXPECT_EQ(step.error().to_string(), "a.kiv:Runtime error at line 4, column 2: " + message);
        } else {
            EXPECT_FALSE(error->location.has_value());
            EXPECT_EQ(step.error().to_string(),
                      "Runtime error in function '::kiv::math/add' at instruction 3: " + message);
        }
    }
}

TEST(CallNative, AFailureInsideAFunctionBodyIsPlacedInThatBody) {
    NativeProgram program;
    ProgramBuilder& builder = program.builder;
    const std::uint32_t f = builder.function(
        function("::m/f", {},
                 {op::LoadConst{.dest = 201, .constant = builder.constant(Val::integer(1))},
                  op::LoadConst{.dest = 202, .constant = builder.constant(Val::str("x"))},
                  op::CallNative{.dest = 203, .function = program.add, .args_start = 201, .args_count = 2},
                  op::Return{.value = 203}}));
    // The same instruction number in the entry code and in the body.
    builder.program.source_map.record(bytecode::CodeUnit::entry(), 2, {.file = "main.kiv", .line = 1});
    builder.program.source_map.record(bytecode::CodeUnit::function(f), 2, {.file = "f.kiv", .line = 9});
    auto vm = builder.vm();
    auto outcome = vm->call_function_by_id(f, {});
    ASSERT_FALSE(outcome);
    const RuntimeError* error = outcome.error().runtime_error();
    ASSERT_NE(error, nullptr);
    ASSERT_TRUE(error->location.has_value());
    EXPECT_EQ(error->location->file, "f.kiv");
    EXPECT_EQ(error->location->line, 9U);
    EXPECT_EQ(error->instruction_pointer, 2U);
}

TEST(CallLibBuiltin, PassesItsArgumentsAsTheyAre) {
    struct Case {
        Val function;
        Val args;
        std::string expected;
    };
    const Val pending = err("pending");
    const std::vector<Case> cases = {
        {Val::str("::kiv::math/add"), ints({1, 2}), "Int(3)"},
        // A name the registry lacks is tried again qualified.
        {Val::str("kiv::math/add"), ints({1, 2}), "Int(3)"},
        {make_function_ref_value("::kiv::math/add"), ints({1, 2}), "Int(3)"},
        {Val::str("::kiv::lambda/identity"), Val::integer(5), "Int(5)"},
        {Val::str("::kiv::lambda/identity"), ints({5}), "Int(5)"},
        // Results reach the native unchanged, and fail nothing.
        {Val::str("::kiv::lambda/identity"), Val::vec({pending}), pending.debug_string()},
        {Val::str("::kiv::lambda/identity"), ints({}), err(native_error("::kiv::lambda/identity", {})).debug_string()},
        {Val::str("::kiv::lambda/identity"), ints({1, 2}),
         err(native_error("::kiv::lambda/identity", {Val::integer(1), Val::integer(2)})).debug_string()},
        {Val::str("math/add"), ints({1, 2}), "error: Runtime error: Native function 'math/add' not found"},
        {Val::str("add"), ints({1, 2}), "error: Runtime error: Native function 'add' not found"},
    };
    for (const Case& c : cases) {
        auto vm = ProgramBuilder{}.vm();
        preset(*vm, 20, {c.function, c.args});
        auto step = vm->execute_instruction(op::CallLibBuiltin{.dest = 10, .function = 20, .args = 21});
        EXPECT_EQ(step ? vm->registers[10].debug_string() : text_of(step), c.expected) << c.function.debug_string();
        EXPECT_FALSE(vm->get_failure().has_value());
        EXPECT_EQ(vm->pc, step ? 1U : 0U);
    }
}

TEST(CallLibBuiltin, ALambdaOperandGoesThroughCallLib) {
    ProgramBuilder builder;
    const Val name_thunk = constant_thunk(builder.constant(Val::str("::kiv::lambda/identity")));
    const Val args_thunk = constant_thunk(builder.constant(ints({7})));
    struct Case {
        Val function;
        Val args;
    };
    const std::vector<Case> cases = {
        {name_thunk, ints({7})},
        {Val::str("::kiv::lambda/identity"), args_thunk},
    };
    for (const Case& c : cases) {
        auto vm = builder.vm();
        preset(*vm, 20, {c.function, c.args});
        EXPECT_EQ(text_of(vm->execute_instruction(op::CallLibBuiltin{.dest = 10, .function = 20, .args = 21})), "ok");
        EXPECT_EQ(vm->registers[10].debug_string(), "Int(7)");
    }
}

// --- call-lib -----------------------------------------------------------------------------------

TEST(CallLib, RefusesWhatItCannotCall) {
    ProgramBuilder builder;
    const Val int_thunk = constant_thunk(builder.constant(Val::integer(3)));
    const Val failing_thunk =
        lambda_value({}, {op::LoadVar{.dest = 230, .var_name = builder.text("missing")}, op::Return{.value = 230}});
    const Val ref = make_function_ref_value("::m/f");
    const Val name = Val::str("::kiv::lambda/identity");
    struct Case {
        std::vector<Val> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{Val::integer(5), ints({})}, "call-lib: first argument must be a function reference, got Int(5)"},
        {{name, Val::integer(1)}, "call-lib: expected Vec or lazy thunk for args, got: Int(1)"},
        {{name, ref},
         "call-lib: expected lazy thunk for args, got Box with other content: " + ref.as_box().debug_string()},
        {{name, int_thunk}, "call-lib: second argument must evaluate to an array, got Int(3)"},
        {{Val::str("::nope/x"), ints({})}, "Native function '::nope/x' not found"},
        {{failing_thunk, ints({})}, "Failed to evaluate function reference: Str(\"Lambda execution error: "},
        {{name, failing_thunk}, "Failed to evaluate args vector for inspection: Str(\"Lambda execution error: "},
        {{name, Val::vec({}), Val::vec({})}, "call-lib expects 2 arguments (function_ref, args), got 3"},
        {{name}, "call-lib expects 2 arguments (function_ref, args), got 1"},
    };
    for (const Case& c : cases) {
        auto vm = builder.vm();
        vm->pc = 7;
        auto outcome = vm->execute_call_lib(c.args);
        ASSERT_FALSE(outcome) << c.message;
        const RuntimeError* error = outcome.error().runtime_error();
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->message.starts_with(c.message)) << error->message;
        // Only the count error carries the program counter.
        const bool count_error = c.message.starts_with("call-lib expects");
        EXPECT_EQ(error->instruction_pointer.has_value(), count_error) << c.message;
        if (count_error) {
            EXPECT_EQ(error->instruction_pointer, 7U);
        }
    }
}

TEST(CallLib, CallsTheNamedNativeWithThunksLeftOrForced) {
    ProgramBuilder builder;
    const Val name = Val::str("::kiv::lambda/identity");
    const Val five = constant_thunk(builder.constant(Val::integer(5)));
    const Val list_of_five = constant_thunk(builder.constant(ints({5})));
    const Val list_holding_thunk = constant_thunk(builder.constant(Val::vec({five})));
    struct Case {
        Val function;
        Val args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {name, ints({5}), "Int(5)"},
        {make_function_ref_value("::kiv::lambda/identity"), ints({5}), "Int(5)"},
        {constant_thunk(builder.constant(name)), ints({5}), "Int(5)"},
        // Thunks inside a Vec argument list pass unevaluated.
        {name, Val::vec({five}), five.debug_string()},
        {name, list_of_five, "Int(5)"},
        // A list that itself holds thunks passes as it is.
        {name, list_holding_thunk, five.debug_string()},
        // The native's own failure is a value.
        {name, ints({}), err(native_error("::kiv::lambda/identity", {})).debug_string()},
    };
    for (const Case& c : cases) {
        auto vm = builder.vm();
        const Val args[] = {c.function, c.args};
        EXPECT_EQ(text_of(vm->execute_call_lib(args)), c.expected) << c.args.debug_string();
    }
}

TEST(CallLib, AThunkArgumentListRunsTwice) {
    ProgramBuilder builder;
    const std::uint32_t listed = constant_function(builder, "::m/listed", ints({5}));
    const Val thunk =
        lambda_value({}, {op::CallUserFunction{.dest = 230, .function_id = listed, .args_start = 0, .args_count = 0},
                          op::Return{.value = 230}});
    auto vm = builder.vm();
    auto recorder = std::make_shared<emitter::RecordingEmitter>();
    vm->set_emitter(recorder);
    vm->execution_context = event::ExecutionContext::for_run(uuid::Uuid::v7(), uuid::Uuid::v7());
    const Val args[] = {Val::str("::kiv::lambda/identity"), thunk};
    EXPECT_EQ(text_of(vm->execute_call_lib(args)), "Int(5)");
    EXPECT_EQ(recorder->event_types(),
              (std::vector<std::string>{"call:start", "call:stop", "call:start", "call:stop"}));
}

// --- name resolution ----------------------------------------------------------------------------

TEST(ResolveFunctionName, FirstMatchWins) {
    ProgramBuilder builder;
    constant_function(builder, "::m/f", Val());
    constant_function(builder, "::core/twice", Val());
    constant_function(builder, "::app/twice", Val());
    constant_function(builder, "::app/own", Val());
    builder.function_mapping.insert_or_assign("::m/pair/2", 0);
    builder.function_mapping.insert_or_assign("::m/wide/6", 0);
    builder.core_functions.insert_or_assign("::core/twice", 1);
    struct Case {
        std::string name;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"call-lib", "call-lib"},
        {"::m/f", "::m/f"},
        // Arity keys prove that a function exists; the answer has no count.
        {"::m/pair", "::m/pair"},
        {"::m/wide", std::nullopt},
        {"::kiv::math/add", "::kiv::math/add"},
        {"::nope/x", std::nullopt},
        // A core function wins over the current namespace's own.
        {"twice", "::core/twice"},
        {"own", "::app/own"},
        {"println", "println"},
        {"split", std::nullopt},
        {"f", std::nullopt},
    };
    auto vm = builder.vm();
    vm->current_namespace = "::app";
    for (const Case& c : cases) EXPECT_EQ(vm->resolve_function_name(c.name), c.expected) << c.name;
}

// --- the Call instruction's call operation ------------------------------------------------------

TEST(ExecuteFunctionCall, TwoIntsAreAnsweredByNameWithoutALookup) {
    ProgramBuilder builder;
    // User functions of the same names: reached only by the lookup.
    constant_function(builder, "::kiv::main/add", Val::str("user add"));
    constant_function(builder, "::kiv::main/mod", Val::str("user mod"));
    const Val typed_add =
        Val::map({{Val::str("$type"), Val::str("::kiv::type/Fn")}, {Val::str("$val"), Val::str("add")}});
    const Val typed_without_payload = Val::map({{Val::str("$type"), Val::str("::kiv::type/Fn")}});
    struct Case {
        Val callee;
        std::vector<Val> args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {Val::str("add"), {Val::integer(2), Val::integer(3)}, "Int(5)"},
        {make_function_ref_value("add"), {Val::integer(2), Val::integer(3)}, "Int(5)"},
        {typed_add, {Val::integer(2), Val::integer(3)}, "Int(5)"},
        {Val::str("add"), {Val::integer(2), Val::dec(val::Dec::from_int64(3))}, "Str(\"user add\")"},
        {Val::str("mod"), {Val::integer(7), Val::integer(0)}, "Str(\"user mod\")"},
        {Val::str("add"), {Val::integer(kMaxInt), Val::integer(1)}, Val::integer(kMinInt).debug_string()},
        {Val::str("sub"), {Val::integer(kMinInt), Val::integer(1)}, Val::integer(kMaxInt).debug_string()},
        {Val::str("mul"), {Val::integer(kMinInt), Val::integer(-1)}, Val::integer(kMinInt).debug_string()},
        {Val::str("mod"), {Val::integer(kMinInt), Val::integer(-1)}, "Int(0)"},
        {Val::str("mod"), {Val::integer(-7), Val::integer(2)}, "Int(-1)"},
        {Val::str("lte"), {Val::integer(2), Val::integer(2)}, "Bool(true)"},
        {Val::str("ne"), {Val::integer(2), Val::integer(2)}, "Bool(false)"},
        // Callees that cannot be called give Null.
        {Val(), {}, "Null"},
        {Val::integer(4), {Val::integer(1)}, "Null"},
        {typed_without_payload, {}, "Null"},
    };
    for (const Case& c : cases) {
        auto vm = builder.vm();
        ASSERT_TRUE(vm->set_register(11, c.callee));
        EXPECT_EQ(text_of(vm->execute_function_call(11, c.args)), c.expected) << c.callee.debug_string();
        EXPECT_EQ(vm->user_call_depth, 0U);
    }
    auto vm = builder.vm();
    EXPECT_EQ(text_of(vm->execute_function_call(256, {})), "error: Invalid register: r256");
}

TEST(ExecuteFunctionCall, UserCallDepthAllowsTwoHundredFiftySevenNestedCalls) {
    const std::string limit = "error: Runtime error: " + recursion_limit_message(257);
    const std::string count_error =
        "error: Runtime error at instruction 0: call-lib expects 2 arguments (function_ref, args), got 0";
    struct Case {
        std::uint32_t depth;
        Val callee;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {256, Val::str("add"), "Int(3)"},
        {257, Val::str("add"), limit},
        {257, Val(), limit},
        // Calls of call-lib count their own depth.
        {257, Val::str("call-lib"), count_error},
        {257, make_function_ref_value("call-lib"), count_error},
    };
    for (const Case& c : cases) {
        auto vm = ProgramBuilder{}.vm();
        vm->user_call_depth = c.depth;
        ASSERT_TRUE(vm->set_register(11, c.callee));
        const std::vector<Val> args = c.callee.is_str() && c.callee.as_str() == "add"
                                          ? std::vector<Val>{Val::integer(1), Val::integer(2)}
                                          : std::vector<Val>{};
        EXPECT_EQ(text_of(vm->execute_function_call(11, args)), c.expected) << c.callee.debug_string();
        EXPECT_EQ(vm->user_call_depth, c.depth);
    }
}

// --- compiled function calls --------------------------------------------------------------------

TEST(CallFunctionById, UnknownIdsFailBeforeAnythingChanges) {
    ProgramBuilder builder;
    for (const std::uint32_t id : {0U, 1U}) {
        auto vm = builder.vm();
        vm->set_emitter(std::make_shared<emitter::RecordingEmitter>());
        EXPECT_EQ(text_of(vm->call_function_by_id(id, {})),
                  "error: Runtime error: Function with ID " + std::to_string(id) + " not found");
        EXPECT_TRUE(vm->call_stack.empty());
        EXPECT_EQ(vm->scope_stack.size(), 1U);
        constant_function(builder, "::m/only", Val());
    }
}

TEST(CallFunctionById, BindsParametersByPosition) {
    struct Case {
        std::vector<std::string> params;
        bool variadic;
        std::vector<Val> args;
        std::string returned;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"a", "b"}, false, {Val::integer(1)}, "b", "Null"},
        {{"a", "b"}, false, {Val::integer(1), Val::integer(2), Val::integer(3)}, "b", "Int(2)"},
        {{"a", "rest"}, true, {Val::integer(1)}, "rest", "Vec([])"},
        {{"a", "rest"},
         true,
         {Val::integer(1), Val::integer(2), Val::integer(3), Val::integer(4)},
         "rest",
         "Vec([Int(2), Int(3), Int(4)])"},
        {{"a", "rest"}, true, {}, "a", "Null"},
        {{"a", "rest"}, true, {}, "rest", "Vec([])"},
        {{"rest"}, true, {Val::integer(1), Val::integer(2)}, "rest", "Vec([Int(1), Int(2)])"},
    };
    for (const Case& c : cases) {
        ProgramBuilder builder;
        const std::uint32_t id = returning(builder, "::m/f", c.params, c.returned, c.variadic);
        auto vm = builder.vm();
        EXPECT_EQ(text_of(vm->call_function_by_id(id, c.args)), c.expected) << c.returned << " of " << c.args.size();
    }
}

TEST(CallFunctionById, AMismatchOfArgumentsIsOnlyTraced) {
    ProgramBuilder builder;
    const std::uint32_t id = returning(builder, "::m/pair", {"a", "b"}, "a");
    auto vm = builder.vm();
    const VmLogCapture log(spdlog::level::trace);
    EXPECT_EQ(text_of(vm->call_function_by_id(id, std::vector<Val>{Val::integer(1)})), "Int(1)");
    EXPECT_TRUE(log.contains("VM: Argument mismatch for function '::m/pair': expected 2, got 1"));
    EXPECT_TRUE(log.contains("VM: Using default value (Null) for missing parameter: b"));
}

TEST(CallFunctionById, AnEmptyBodyGivesNullWithAWarning) {
    ProgramBuilder builder;
    const std::uint32_t id = builder.function(function("::m/empty", {}, {}));
    auto vm = builder.vm();
    const VmLogCapture log(spdlog::level::warn);
    EXPECT_EQ(text_of(vm->call_function_by_id(id, {})), "Null");
    EXPECT_TRUE(log.contains("VM: Function '::m/empty' has no instructions"));
}

TEST(CallFunctionById, RunsInItsNamespaceWithoutCopyingParametersThere) {
    ProgramBuilder builder;
    const std::uint32_t qualified = returning(builder, "::m/f", {"x"}, "marker");
    const std::uint32_t plain = returning(builder, "plain", {"x"}, "marker");
    auto vm = builder.vm();
    for (const std::string space : {"::m", "::other"}) {
        vm->current_namespace = space;
        vm->ensure_namespace(space);
        vm->store_namespace_variable("marker", Val::str("in " + space.substr(2)));
    }
    const std::vector<Val> args = {Val::integer(1)};

    EXPECT_EQ(text_of(vm->call_function_by_id(qualified, args)), "Str(\"in m\")");
    EXPECT_EQ(vm->current_namespace, "::other");
    EXPECT_FALSE(vm->get_namespace_variable("::m", "x").has_value());
    // A name without a namespace runs where it was called.
    EXPECT_EQ(text_of(vm->call_function_by_id(plain, args)), "Str(\"in other\")");
    EXPECT_FALSE(vm->get_namespace_variable("::other", "x").has_value());
}

TEST(CallFunctionById, PutsTheCallerBackAfterAFailure) {
    ProgramBuilder builder;
    FunctionInfo info =
        function("::m/fails", {"x"},
                 {op::EnterScope{.scope_type = bytecode::ScopeKind::Flow},
                  op::BeginFlow{.flow_type = bytecode::FlowKind::Pipe, .result_modifier = ast::ResultModifier::One},
                  op::LoadConst{.dest = 380, .constant = builder.constant(Val::integer(1))}, op::BeginErrorCapture{},
                  op::LoadVar{.dest = 200, .var_name = builder.text("missing")}, op::Return{.value = 200}});
    info.register_count = 400;
    const std::uint32_t id = builder.function(std::move(info));
    for (const bool recorded : {false, true}) {
        auto vm = builder.vm();
        auto recorder = std::make_shared<emitter::RecordingEmitter>();
        if (recorded) {
            vm->set_emitter(recorder);
            vm->execution_context = event::ExecutionContext::for_run(uuid::Uuid::v7(), uuid::Uuid::v7());
        }
        vm->current_namespace = "::caller";
        vm->skip_branch = 5;
        vm->pc = 9;
        const std::uint32_t body_depth = vm->body_depth;
        ASSERT_FALSE(vm->call_function_by_id(id, std::vector<Val>{Val::integer(1)}));
        EXPECT_EQ(vm->registers.size(), 256U);
        EXPECT_EQ(vm->scope_stack.size(), 1U);
        EXPECT_TRUE(vm->flow_stack.empty());
        EXPECT_EQ(vm->skip_branch, 5U);
        EXPECT_FALSE(vm->error_capture);
        EXPECT_EQ(vm->current_namespace, "::caller");
        EXPECT_EQ(vm->pc, 9U);
        EXPECT_EQ(vm->body_depth, body_depth);
        EXPECT_TRUE(vm->call_stack.empty());
        if (recorded) {
            EXPECT_EQ(recorder->event_types().front(), "call:start");
        }
        for (const std::string& type : recorder->event_types()) EXPECT_NE(type, "call:stop");
    }
}

TEST(CallFunctionById, TheRegisterFileGrowsForTheBodyOnly) {
    ProgramBuilder builder;
    FunctionInfo info =
        function("::m/wide", {},
                 {op::LoadConst{.dest = 350, .constant = builder.constant(Val::integer(1))}, op::Return{.value = 350}});
    info.register_count = 400;
    const std::uint32_t id = builder.function(std::move(info));
    auto vm = builder.vm();
    EXPECT_EQ(text_of(vm->call_function_by_id(id, {})), "Int(1)");
    EXPECT_EQ(vm->registers.size(), 256U);
    EXPECT_GE(vm->peak_registers, 400U);
}

TEST(CallFunctionById, AnEmptyScopeStackGetsAGlobalFrameThatStays) {
    ProgramBuilder builder;
    const std::uint32_t id = constant_function(builder, "::m/f", Val::integer(1));
    auto vm = builder.vm();
    vm->scope_stack.clear();
    EXPECT_EQ(text_of(vm->call_function_by_id(id, {})), "Int(1)");
    EXPECT_EQ(vm->scope_stack.size(), 1U);
}

// sum-to(n, acc): acc when n is 0, else a self tail call sum-to(n - 1, acc + n).
std::uint32_t sum_to(ProgramBuilder& builder) {
    const auto id = static_cast<std::uint32_t>(builder.program.functions.size());
    return builder.function(function(
        "::m/sum-to", {"n", "acc"},
        {op::LoadVar{.dest = 201, .var_name = builder.text("n")},
         op::LoadConst{.dest = 202, .constant = builder.constant(Val::integer(0))},
         op::Eq{.dest = 203, .left = 201, .right = 202}, op::JumpIfNot{.condition = 203, .offset = 6},
         op::LoadVar{.dest = 204, .var_name = builder.text("acc")}, op::Return{.value = 204},
         op::LoadConst{.dest = 205, .constant = builder.constant(Val::str("sub"))},
         op::LoadConst{.dest = 206, .constant = builder.constant(Val::integer(1))}, op::Move{.dest = 207, .src = 201},
         op::Move{.dest = 208, .src = 206}, op::Call{.dest = 209, .function = 205, .args_start = 207, .args_count = 2},
         op::LoadConst{.dest = 210, .constant = builder.constant(Val::str("add"))},
         op::LoadVar{.dest = 211, .var_name = builder.text("acc")}, op::Move{.dest = 212, .src = 201},
         op::Call{.dest = 213, .function = 210, .args_start = 211, .args_count = 2}, op::Move{.dest = 214, .src = 209},
         op::Move{.dest = 215, .src = 213}, op::TailCall{.function_id = id, .args_start = 214, .args_count = 2}}));
}

TEST(CallFunctionById, SelfTailCallsRunInOneCall) {
    ProgramBuilder builder;
    const std::uint32_t id = sum_to(builder);
    auto vm = builder.vm();
    auto recorder = std::make_shared<emitter::RecordingEmitter>();
    vm->set_emitter(recorder);
    vm->execution_context = event::ExecutionContext::for_run(uuid::Uuid::v7(), uuid::Uuid::v7());
    // Far deeper than nested calls may go.
    EXPECT_EQ(text_of(vm->call_function_by_id(id, std::vector<Val>{Val::integer(5000), Val::integer(0)})),
              "Int(12502500)");
    EXPECT_EQ(recorder->event_types(), (std::vector<std::string>{"call:start", "call:stop"}));
    EXPECT_EQ(vm->scope_stack.size(), 1U);
}

TEST(CallFunctionById, RecursionKeepsTheRegistersOfEveryCall) {
    // f(n) = 0 when n is 0, else add(n, f(n - 1)): n sits in a register of
    // the body while the inner call runs the same body.
    ProgramBuilder builder;
    const auto id = static_cast<std::uint32_t>(builder.program.functions.size());
    builder.function(function(
        "::m/f", {"n"},
        {op::LoadVar{.dest = 201, .var_name = builder.text("n")},
         op::LoadConst{.dest = 202, .constant = builder.constant(Val::integer(0))},
         op::Eq{.dest = 203, .left = 201, .right = 202}, op::JumpIfNot{.condition = 203, .offset = 5},
         op::Return{.value = 202}, op::LoadConst{.dest = 204, .constant = builder.constant(Val::str("sub"))},
         op::LoadConst{.dest = 205, .constant = builder.constant(Val::integer(1))}, op::Move{.dest = 206, .src = 201},
         op::Move{.dest = 207, .src = 205}, op::Call{.dest = 208, .function = 204, .args_start = 206, .args_count = 2},
         op::CallUserFunction{.dest = 209, .function_id = id, .args_start = 208, .args_count = 1},
         op::LoadConst{.dest = 210, .constant = builder.constant(Val::str("add"))}, op::Move{.dest = 211, .src = 201},
         op::Move{.dest = 212, .src = 209}, op::Call{.dest = 213, .function = 210, .args_start = 211, .args_count = 2},
         op::Return{.value = 213}}));
    auto vm = builder.vm();
    EXPECT_EQ(text_of(vm->call_function_by_id(id, std::vector<Val>{Val::integer(4)})), "Int(10)");
}

TEST(CallFunctionById, NestingIsBoundedOnEveryRoad) {
    ProgramBuilder builder;
    const std::uint32_t id = constant_function(builder, "::m/f", Val::integer(1));
    auto vm = builder.vm();
    auto recorder = std::make_shared<emitter::RecordingEmitter>();
    vm->set_emitter(recorder);
    vm->execution_context = event::ExecutionContext::for_run(uuid::Uuid::v7(), uuid::Uuid::v7());
    vm->body_depth = kCallDepthLimit + 1;
    const VmLogCapture log(spdlog::level::err);
    auto outcome = vm->call_function_by_id(id, {});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().to_string(), "Runtime error: " + recursion_limit_message(kCallDepthLimit + 1));
    EXPECT_TRUE(recorder->events().empty());
    EXPECT_EQ(vm->body_depth, kCallDepthLimit + 1);
    EXPECT_TRUE(vm->call_stack.empty());
}

TEST(CallFunctionById, TheCallersErrorCaptureStaysOutsideTheBody) {
    ProgramBuilder builder;
    const std::uint32_t broken = broken_function(builder, "::m/broken");
    // Inside the body the failing call is not captured: the body fails.
    const std::uint32_t calls_broken = builder.function(function(
        "::m/calls-broken", {},
        {op::CallUserFunction{.dest = 201, .function_id = broken, .args_start = 0, .args_count = 0},
         op::LoadConst{.dest = 202, .constant = builder.constant(Val::str("carried on"))}, op::Return{.value = 202}}));
    // The body's own capture bracket does not end the caller's.
    const std::uint32_t own_bracket = builder.function(function(
        "::m/own-bracket", {},
        {op::BeginErrorCapture{}, op::EndErrorCapture{},
         op::LoadConst{.dest = 202, .constant = builder.constant(Val::integer(1))}, op::Return{.value = 202}}));
    auto vm = builder.vm();
    vm->error_capture = true;
    EXPECT_FALSE(vm->call_function_by_id(calls_broken, {}));
    EXPECT_TRUE(vm->error_capture);
    EXPECT_EQ(text_of(vm->call_function_by_id(own_bracket, {})), "Int(1)");
    EXPECT_TRUE(vm->error_capture);
}

// --- compiled programs --------------------------------------------------------------------------

TEST(CallPrograms, RecursionAndVariadicFunctions) {
    const std::string arithmetic =
        "add ::kiv::math/add\nsub ::kiv::math/sub\nmul ::kiv::math/mul\nlte ::kiv::cmp/lte\n";
    struct Case {
        std::string source;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {arithmetic + "fact fn (n: Int): Int { cond {\n lte(n, 1) => 1\n => mul(n, fact(sub(n, 1)))\n } }\n"
                      "result fact(5)\n",
         "Int(120)"},
        // f -> g -> f: the inner f must not overwrite the outer f's n.
        {arithmetic + "f fn (n: Int): Int { cond {\n lte(n, 0) => 0\n => add(n, g(sub(n, 1)))\n } }\n"
                      "g fn (n: Int): Int { cond {\n lte(n, 0) => 0\n => mul(2, f(sub(n, 1)))\n } }\n"
                      "result f(3)\n",
         "Int(5)"},
        {"rest fn (a, ...more) { more }\nresult rest(1, 2, 3)\n", "Vec([Int(2), Int(3)])"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_and_read(c.source), c.expected) << c.source;
}

}  // namespace
}  // namespace kiv::lang::vm::test
