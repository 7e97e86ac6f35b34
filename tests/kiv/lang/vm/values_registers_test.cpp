// Constants and the instructions that fill registers: the value each
// constant kind loads, the name texts of constants, parallel dependency
// levels and the capture of lambdas made outside lambda bodies.

#include <map>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/type_ref.hpp"
#include "kiv/lang/vm/type_names.hpp"
#include "kiv/lang/vm/values_support.hpp"

namespace kiv::lang::vm::test::values {
namespace {

using bytecode::LambdaInfo;

type_ref::TypeRef shape_type() { return type_ref::TypeRef("Shape", {{"Circle", "Int"}, {"Empty", std::nullopt}}); }

const function_ref::FunctionRef* function_ref_of(const Val& value) {
    return value.is_box() ? value.as_box().as<function_ref::FunctionRef>() : nullptr;
}

TEST(ValuesRegisters, EachConstantKindLoadsItsValue) {
    Stepper t;
    const std::uint32_t number = t.builder.constant(i(5));
    const std::uint32_t function = t.builder.program.add_constant(Constant::function_ref("::app/f"));
    const std::uint32_t type = t.builder.program.add_constant(Constant::type_ref("::app/T"));
    const std::uint32_t variants = t.builder.program.add_constant(Constant::variant_type_ref(shape_type()));
    const std::uint32_t text = t.builder.text("hello");
    t.start();

    struct Case {
        std::uint32_t constant;
        std::string loaded;  // debug form
        std::string type_path;
    };
    const Case cases[] = {
        {number, "Int(5)", "::kiv::type/Int"},
        // A function constant loads as boxed plain text, not as a reference.
        {function, debug_of(Val::boxed(std::make_unique<val::BoxedText>("::app/f"))), "::kiv::type/Any"},
        {type, R"(Str("::app/T"))", "::kiv::type/Str"},
        {variants, debug_of(Val::boxed(std::make_unique<type_ref::TypeRef>(shape_type()))), "::kiv::type/Any"},
        {text, R"(Str("hello"))", "::kiv::type/Str"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loaded);
        for (const bytecode::Instruction& load :
             {bytecode::Instruction(op::LoadConst{.dest = 1, .constant = c.constant}),
              bytecode::Instruction(op::LoadTypeRef{.dest = 1, .type_ref = c.constant})}) {
            t.put(1, Val());
            const std::uint64_t pc = t.vm->pc;
            ASSERT_EQ(t.step(load), "");
            EXPECT_EQ(t.at(1), c.loaded);
            EXPECT_EQ(value_type_path(t.vm->registers[1]), c.type_path);
            EXPECT_EQ(t.vm->pc, pc + 1);
        }
    }
    // The same function constant through LoadFunctionRef is a real reference.
    ASSERT_EQ(t.step(op::LoadFunctionRef{.dest = 2, .function_name = function}), "");
    const auto* reference = function_ref_of(t.vm->registers[2]);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->name(), "::app/f");
    EXPECT_FALSE(reference->arity().has_value());
    EXPECT_EQ(value_type_path(t.vm->registers[2]), "::kiv::type/Fn");
}

TEST(ValuesRegisters, NameTextsOfConstants) {
    Stepper t;
    struct Case {
        Constant constant;
        std::string string_constant;  // text or error
        std::string as_string;        // text or error
        std::string value;            // debug form
    };
    const std::vector<Case> cases = {
        {Constant::string_ref("name"), "name", "name", R"(Str("name"))"},
        {Constant::function_ref("::app/f"), "::app/f", "::app/f", R"(Str("::app/f"))"},
        {Constant::val(s("x")), "x", "x", R"(Str("x"))"},
        {Constant::type_ref("::app/T"), "error: Runtime error: Expected string constant", "::app/T",
         R"(Str("::app/T"))"},
        {Constant::variant_type_ref(shape_type()), "error: Runtime error: Expected string constant", "Shape",
         R"(Str("Shape"))"},
        {Constant::val(i(7)), "error: Runtime error: Expected string constant",
         "error: Runtime error: Expected string constant at index {}, got Val(Int(7))", "Int(7)"},
    };
    std::vector<std::uint32_t> indexes;
    for (const Case& c : cases) indexes.push_back(t.builder.program.add_constant(c.constant));
    t.start();
    VmLogCapture quiet(spdlog::level::critical);
    auto text_or_error = [](const VmResult<std::string>& result) {
        return result ? *result : "error: " + result.error().to_string();
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.value);
        EXPECT_EQ(text_or_error(t.vm->get_string_constant(indexes[k])), c.string_constant);
        EXPECT_EQ(text_or_error(t.vm->constant_as_string(indexes[k])),
                  fmt::format(fmt::runtime(c.as_string), indexes[k]));
        auto value = t.vm->constant_value(indexes[k]);
        ASSERT_TRUE(value);
        EXPECT_EQ(debug_of(*value), c.value);
    }
}

TEST(ValuesRegisters, WrongNameConstantIsLoggedAsError) {
    Stepper t;
    const std::uint32_t type = t.builder.program.add_constant(Constant::type_ref("::app/T"));
    t.start();
    VmLogCapture log(spdlog::level::trace);
    EXPECT_FALSE(t.vm->get_string_constant(type));
    EXPECT_TRUE(log.contains(
        fmt::format(R"(error VM: Expected string constant at ID {}, but found: TypeRef("::app/T"))", type)));
}

TEST(ValuesRegisters, ConstantIndexPastTheEndFailsWithoutWriting) {
    Stepper t;
    for (int k = 0; k < 10; ++k) t.builder.constant(i(k));
    t.start();
    t.put(1, s("kept"));
    EXPECT_EQ(t.step(op::LoadConst{.dest = 1, .constant = 10}), "Invalid constant: c10");
    EXPECT_EQ(t.step(op::LoadTypeRef{.dest = 1, .type_ref = 10}), "Invalid constant: c10");
    EXPECT_EQ(t.step(op::LoadFunctionRef{.dest = 1, .function_name = 10}), "Invalid constant: c10");
    EXPECT_EQ(t.at(1), R"(Str("kept"))");
    EXPECT_EQ(t.vm->pc, 0U);
    EXPECT_EQ(t.vm->get_string_constant(10).error().to_string(), "Invalid constant: c10");
    EXPECT_EQ(t.vm->constant_as_string(10).error().to_string(), "Invalid constant: c10");
    EXPECT_EQ(t.vm->constant_value(10).error().to_string(), "Invalid constant: c10");
}

TEST(ValuesRegisters, MoveCopiesAndChecksItsSource) {
    Stepper t;
    t.put(1, list({i(1)}));
    ASSERT_EQ(t.step(op::Move{.dest = 300, .src = 1}), "");
    EXPECT_EQ(t.at(300), "Vec([Int(1)])");
    EXPECT_GE(t.vm->peak_registers, 301U);
    EXPECT_EQ(t.step(op::Move{.dest = 2, .src = 7000}), "Invalid register: r7000");
    EXPECT_TRUE(t.vm->registers[2].is_null());
    EXPECT_EQ(t.vm->pc, 1U);
}

TEST(ValuesRegisters, FirstListConstantOfAParallelFlowGivesItsLevels) {
    Stepper t;
    const std::uint32_t levels = t.builder.constant(list({list({s("a"), s("b"), i(9)}), i(5), list({s("c")})}));
    const std::uint32_t later = t.builder.constant(list({list({s("z")})}));
    t.start();
    using Levels = std::vector<std::vector<std::string>>;

    // Outside a parallel flow a list is only loaded.
    ASSERT_EQ(t.step(op::LoadConst{.dest = 1, .constant = levels}), "");
    EXPECT_FALSE(t.vm->parallel_buffer.has_value());

    t.vm->parallel_buffer.emplace();
    ASSERT_EQ(t.step(op::LoadConst{.dest = 1, .constant = levels}), "");
    EXPECT_TRUE(t.vm->parallel_buffer->levels_captured);
    EXPECT_EQ(t.vm->parallel_buffer->levels, (Levels{{"a", "b"}, {}, {"c"}}));
    EXPECT_EQ(t.at(1), R"(Vec([Vec([Str("a"), Str("b"), Int(9)]), Int(5), Vec([Str("c")])]))");

    ASSERT_EQ(t.step(op::LoadConst{.dest = 2, .constant = later}), "");
    EXPECT_EQ(t.vm->parallel_buffer->levels, (Levels{{"a", "b"}, {}, {"c"}}));
    EXPECT_EQ(t.at(2), R"(Vec([Vec([Str("z")])]))");
}

// A lambda constant capturing `names`, whose stored environment is stale.
Val lambda_capturing(std::vector<std::string> names) {
    auto lambda = std::make_unique<LambdaInfo>();
    lambda->capture_vars = std::move(names);
    lambda->closure_env["stale"] = i(1);
    lambda->defining_namespace = "::kiv::main";
    return Val::boxed(std::move(lambda));
}

const LambdaInfo& lambda_in(const Val& value) {
    const LambdaInfo* lambda = value.as_box().as<LambdaInfo>();
    if (lambda == nullptr) throw std::runtime_error("not a lambda: " + value.debug_string());
    return *lambda;
}

// Captured names with the debug forms of their values, sorted by name.
std::map<std::string, std::string> captured(const Val& value) {
    std::map<std::string, std::string> out;
    for (const auto& [name, captured_value] : lambda_in(value).closure_env) out[name] = debug_of(captured_value);
    return out;
}

struct CaptureProgram {
    Stepper t;
    std::uint32_t lambda = 0;
    CaptureProgram() {
        lambda = t.builder.constant(lambda_capturing({"x", "helper", "concat", "nowhere", "x"}));
        t.builder.function(bytecode::FunctionInfo{.name = "helper"});
        t.builder.core_functions.insert_or_assign("::kiv::str/concat", 0);
        t.start();
        t.vm->scope_stack.front().variables.insert_or_assign("x", i(42));
    }
};

TEST(ValuesRegisters, LambdaCapturesVariablesAndFunctionsWhenCreated) {
    CaptureProgram p;
    VmLogCapture log(spdlog::level::info);
    ASSERT_EQ(p.t.step(op::LoadConst{.dest = 1, .constant = p.lambda}), "");
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "info VM: Captured 'concat' as core function reference '::kiv::str/concat' at lambda "
                               "creation time"});
    const std::map<std::string, std::string> expected = {
        {"x", "Int(42)"},
        {"helper", debug_of(make_function_ref_value("helper"))},
        {"concat", debug_of(make_function_ref_value("::kiv::str/concat"))},
    };
    EXPECT_EQ(captured(p.t.vm->registers[1]), expected);
    // The program's constant keeps what it was compiled with.
    EXPECT_EQ(captured(*p.t.vm->program().constants.get(p.lambda)->get_if<Val>()),
              (std::map<std::string, std::string>{{"stale", "Int(1)"}}));

    // Each creation captures the variable's value at that moment.
    p.t.vm->scope_stack.front().variables.insert_or_assign("x", s("changed"));
    ASSERT_EQ(p.t.step(op::LoadConst{.dest = 2, .constant = p.lambda}), "");
    EXPECT_EQ(captured(p.t.vm->registers[2]).at("x"), R"(Str("changed"))");
    EXPECT_EQ(captured(p.t.vm->registers[1]).at("x"), "Int(42)");
}

TEST(ValuesRegisters, LambdaMadeInParallelFlowCapturesOnlyFunctions) {
    CaptureProgram p;
    p.t.vm->parallel_buffer.emplace();
    ASSERT_EQ(p.t.step(op::LoadConst{.dest = 1, .constant = p.lambda}), "");
    const std::map<std::string, std::string> expected = {
        {"helper", debug_of(make_function_ref_value("helper"))},
        {"concat", debug_of(make_function_ref_value("::kiv::str/concat"))},
    };
    EXPECT_EQ(captured(p.t.vm->registers[1]), expected);
}

TEST(ValuesRegisters, UncapturableConcatIsDiagnosed) {
    struct Case {
        std::vector<std::pair<std::string, std::uint32_t>> core_functions;
        std::vector<std::string> lines;
    };
    const std::string failed =
        "error VM: FAILED to capture 'concat' at lambda creation time! core_functions.len()={}, "
        "lookup_core_function_name returned None. Lambda defined in namespace='::kiv::main', "
        "capture_vars=[concat]";
    const Case cases[] = {
        {{}, {fmt::format(fmt::runtime(failed), 0), "error   core_functions IS EMPTY!"}},
        {{{"::kiv::str/concatenate", 3}, {"::kiv::str/split", 4}},
         {fmt::format(fmt::runtime(failed), 2), "error   core_functions contains: ::kiv::str/concatenate -> 3"}},
    };
    for (const Case& c : cases) {
        Stepper t;
        const std::uint32_t lambda = t.builder.constant(lambda_capturing({"concat"}));
        for (const auto& [name, id] : c.core_functions) t.builder.core_functions.insert_or_assign(name, id);
        t.start();
        VmLogCapture log(spdlog::level::err);
        ASSERT_EQ(t.step(op::LoadConst{.dest = 1, .constant = lambda}), "");
        EXPECT_EQ(log.lines(), c.lines);
        EXPECT_TRUE(captured(t.vm->registers[1]).empty());
    }
}

}  // namespace
}  // namespace kiv::lang::vm::test::values
