#include "kiv/lang/type_checker/type_checker.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "kiv/lang/parser/parser.hpp"
#include "kiv/lang/type_checker/support.hpp"
#include "kiv/log.hpp"

namespace {

using namespace kiv::lang;
using namespace kiv::lang::type_checker;
using namespace kiv::lang::type_checker::test;
using compiler::CompileError;

struct Checked {
    TypeChecker checker;
    std::vector<CompileError> errors;
};

Checked check(const std::string& source) {
    auto program = parser::parse_source(source, "test.kiv");
    if (!program) throw std::runtime_error(program.error().to_string());
    Checked out;
    out.checker.set_current_file("test.kiv", source);
    if (auto result = out.checker.check_program(*program); !result) {
        out.errors = result.error().errors;
        EXPECT_EQ(result.error().sources.size(), 1u);
    }
    return out;
}

std::vector<std::string> codes(const std::vector<CompileError>& errors) {
    std::vector<std::string> out;
    for (const CompileError& error : errors) out.push_back(error.code());
    return out;
}

// The message of any kind that has one, else the plain-text form.
std::string message_of(const CompileError& error) {
    if (const auto* e = error.if_is<CompileError::TypeMismatch>()) return e->message;
    if (const auto* e = error.if_is<CompileError::ArityMismatch>()) return e->message;
    if (const auto* e = error.if_is<CompileError::UnresolvedType>()) return e->message;
    if (const auto* e = error.if_is<CompileError::InvalidImplementation>()) return e->message;
    return error.to_string();
}

TEST(TypeCheckerProgram, ProgramsWithErrors) {
    struct Case {
        std::string source;
        std::vector<std::string> codes;
        std::string first_message;
    };
    const std::vector<Case> cases = {
        // Read for the signature and again for the value; reported once.
        {"f fn (x: Foo) { x }", {"E003"}, "Type 'Foo' is not defined"},
        {"f fn (x) { x }, (x: Foo, y) { x }", {"E003"}, "Type 'Foo' is not defined"},
        {"v ::kiv::type::Missing(1)", {"E003"}, "Type 'Missing' is not defined"},
        {"v ::kiv::type/Missing(1)", {"E003"}, "Type 'Missing' is not defined"},
        {"f fn (x: Int) { x }\nv f(\"s\")", {"E004"}, "Type mismatch in function 'f' argument 1: expected Int, got Str"},
        {"v add(\"a\", 1)", {"E004"}, "Type mismatch in function 'add' argument 1: expected Int | Dec, got Str"},
        {"v add(1, add(\"a\", 1))", {"E004"}, "Type mismatch in function 'add' argument 1: expected Int | Dec, got Str"},
        {"g fn (a: Int, b: Str) { a }\nv 1 |> g(5)", {"E004"},
         "Type mismatch in function 'g' argument 2: expected Str, got Int"},
        {"f fn (x: Int) { x }\nv f(1, 2)", {"E005"}, "Function 'f' expects 1 arguments, but 2 were provided"},
        {"f fn (x) { x }, (x, y) { x }\nv f(1, 2, 3)", {"E005"},
         "Function 'f' expects 1 or 2 arguments, but 3 were provided. Available arities: 1, 2"},
        {"f fn (x) { x }, (x, ...r) { x }\nv f()", {"E005"},
         "Function 'f' expects 1 or 1+ arguments, but 0 were provided. Available arities: 1, 1+"},
        {"f fn (x, ...rest) { x }\nv f()", {"E005"}, "Function 'f' expects at least 1 arguments, but 0 were provided"},
        {"f fn (x: Int) { x }\nv 1 |> f(2)", {"E005"}, "Function 'f' expects 1 arguments, but 2 were provided"},
        {"Int -> Str fn (x) { 5 }", {"E012"}, "Implementation body returns Int, but should return Str"},
        {"Int -> Str fn (x: Str) { \"a\" }", {"E012"}, "Implementation parameter type Str is not compatible with source type Int"},
        {"Int -> Str fn (x): Int { \"a\" }", {"E012", "E012"}, "Implementation declares return type Int, but should return Str"},
        // Every namespace is walked and every error kept.
        {"f fn (x: Int) { x }\na f(1, 2)\nb f(\"s\")\nc ::kiv::type::Nope(1)", {"E005", "E004", "E003"},
         "Function 'f' expects 1 arguments, but 2 were provided"},
    };
    for (const Case& c : cases) {
        const Checked result = check(c.source);
        EXPECT_EQ(codes(result.errors), c.codes) << c.source;
        if (!result.errors.empty()) {
            EXPECT_EQ(message_of(result.errors.front()), c.first_message) << c.source;
        }
    }
}

TEST(TypeCheckerProgram, ProgramsThatPass) {
    const std::vector<std::string> sources = {
        "v add(add(1, 2), 3)",
        "v sub(add(1, 2.5), 1)",
        "f fn (x: Int) { x }\nv f(1)",
        // The selection accepts a decimal for an integer parameter.
        "f fn (x: Int) { x }\nv f(1.5)",
        "f fn (x: Int?) { x }\nv f(1)\nw f(null)",
        "f fn (x: Dec) { x }\nv f(add(1, 2))",
        "f fn (x, ...rest) { x }\nv f(1, 2, 3)",
        // A function body is not inferred.
        "f fn (x: Int) { concat(1, 2) }",
        // A type used before its definition.
        "f fn (p: Point) { p }\nPoint type { x: Int }",
        "Point type { x: Int }\nf fn (p: Point) { p }\nv f(::kiv::type::Point(1))",
        // Lower-case members of ::kiv::type are functions, not constructors.
        "v ::kiv::type/ok(5)\nw ::kiv::type/untype(v)\nx ::kiv::type/err(\"e\")",
        // No fixture names are special.
        "Container type { v: Int }",
        "Box1 type { v: Int } fn (x: T) { x }",
        "custom 5\nv ::kiv::type::Str(custom)",
        // A function of the namespace hides the built-in of the same name.
        "add fn (a, b, c) { a }\nv add(1, 2, 3)",
        // The piped value fills the stage's own call only.
        "g fn (a, b) { a }\nv 1 |> g(add(1, 2))",
        // A part of a variable is not the variable's type.
        "xs [1, 2]\nf fn (x: Int) { x }\nv f(xs[0])",
        // Implementation parameters do not leak into the namespace.
        "x \"s\"\nInt -> Str fn (x) { \"a\" }\nf fn (y: Str) { y }\nv f(x)",
        "Int -> Dec fn (x) { x }",
        // Literal types and the qualified names of built-in types.
        "f fn (mode: \"fast\" | \"slow\", n: 1 | 2) { mode }\nv f(\"fast\", 1)",
        "Int -> ::kiv::type/Str fn (x) { \"a\" }",
        "Int -> Str fn (x) { ::kiv::type::Str(x) }",
        // Only the last expression of a serial flow counts; a cond flow's subject is skipped.
        "f fn (x: Int) { x }\nv serial { f(1, 2)\n 1 }",
    };
    for (const std::string& source : sources) {
        const Checked result = check(source);
        EXPECT_TRUE(result.errors.empty()) << source << "\n" << (result.errors.empty() ? "" : result.errors[0].to_string());
    }
}

TEST(TypeCheckerProgram, InferredTypesOfDefinitions) {
    const Checked result = check(
        "f fn (x: Int, y) { x }\n"
        "n add(1, 2)\n"
        "s \"a\"\n"
        "xs [1, 2]\n"
        "Point type { x: Int }\n"
        "p ::kiv::type::Point(1)\n"
        "q 1 |> add(2)\n"
        "e parallel { 1, \"a\" }\n"
        "Int -> Str fn (x) { \"a\" }\n");
    ASSERT_TRUE(result.errors.empty());
    const std::vector<std::pair<std::string, CheckedType>> expected = {
        {"f", fn_t({int_t(), any_t()}, any_t())},
        {"n", number_t()},
        {"s", str_t()},
        {"xs", vec_t(int_t())},
        {"Point", named_t("Point")},
        {"p", named_t("Point")},
        {"q", number_t()},
        {"e", vec_t(union_t({int_t(), str_t()}))},
        {"$impl_Int_Str", fn_t({int_t()}, str_t())},
    };
    for (const auto& [name, type] : expected) {
        const CheckedType* found = result.checker.variable_type(name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(*found, type) << name << ": " << found->to_string();
    }
}

TEST(TypeCheckerCalls, OptionalAndUnionArgumentsFitWhenEveryPossibilityDoes) {
    TypeChecker checker;
    checker.register_variable_type("maybe", opt_t(int_t()));
    checker.register_variable_type("either", union_t({int_t(), str_t()}));
    checker.register_function_signatures("::/pair", {{{opt_t(int_t()), int_t()}, bool_t(), false}});
    checker.register_function_signatures("::/numbers", {{{number_t(), int_t()}, bool_t(), false}});
    const auto infer = [&](std::string_view source) {
        auto program = parser::parse_source(std::string("v ") + std::string(source), "test.kiv");
        return checker.infer_type(program->namespaces.begin()->second.scope.begin()->second);
    };
    EXPECT_EQ(infer("pair(maybe, 1)"), bool_t());
    EXPECT_TRUE(checker.errors().empty());
    // Only the second argument is wrong: the optional one fits its parameter.
    infer("pair(maybe, \"s\")");
    infer("numbers(add(1, 2), \"s\")");
    // An Int | Str argument is not a number.
    infer("numbers(either, \"s\")");
    std::vector<std::string> messages;
    for (const CompileError& error : checker.errors()) messages.push_back(message_of(error));
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Type mismatch in function 'pair' argument 2: expected Int, got Str",
                            "Type mismatch in function 'numbers' argument 2: expected Int, got Str",
                            "Type mismatch in function 'numbers' argument 1: expected Int | Dec, got Int | Str",
                            "Type mismatch in function 'numbers' argument 2: expected Int, got Str",
                        }));
}

TEST(TypeCheckerCalls, ErrorsPointAtTheArgumentOrTheCall) {
    const Checked result = check("f fn (x: Int) { x }\nv f(\"s\")\nw f(1, 2)\n");
    ASSERT_EQ(result.errors.size(), 2u);
    EXPECT_EQ(result.errors[0].location, (ast::Source{"test.kiv", 2, 5, 24, 3}));
    const auto* arity = result.errors[1].if_is<CompileError::ArityMismatch>();
    ASSERT_NE(arity, nullptr);
    EXPECT_EQ(arity->expected, 1u);
    EXPECT_EQ(arity->actual, 2u);
    ASSERT_TRUE(result.errors[1].location);
    EXPECT_EQ(result.errors[1].location->line, 3u);
}

TEST(TypeCheckerLocations, SearchesCountCharacters) {
    TypeChecker checker;
    EXPECT_FALSE(checker.locate_text("nowhere"));
    EXPECT_FALSE(checker.locate_function_name("f"));
    checker.add_source_file("/proj/pkg/lib.kiv", "f (1)\n");
    checker.add_source_file("main.kiv", "ä 1\nxé f(2)\n");
    EXPECT_EQ(checker.locate_text("f("), (ast::Source{"main.kiv", 2, 4, 7, 2}));
    // The program's own files come before packages.
    EXPECT_EQ(checker.locate_function_name("f"), (ast::Source{"main.kiv", 2, 4, 7, 1}));
    EXPECT_EQ(checker.locate_text("f (1"), (ast::Source{"/proj/pkg/lib.kiv", 1, 1, 0, 4}));
    checker.set_current_file("main.kiv", std::nullopt);
    EXPECT_EQ(checker.locate_text("nowhere"), (ast::Source{"main.kiv", 1, 1, 0, 7}));
    EXPECT_EQ(checker.location_of(ast::Source{std::nullopt, 3, 2, 9, 1}), (ast::Source{"main.kiv", 3, 2, 9, 1}));
    EXPECT_FALSE(checker.location_of(std::nullopt));
}

TEST(TypeCheckerProgram, DeepExpressionsAreBoundedNotFatal) {
    TypeChecker checker;
    ast::Value value = ast::Value::literal(kiv::val::Val::integer(1));
    for (int i = 0; i < 1000; ++i) {
        std::vector<ast::Value> expressions;
        expressions.push_back(std::move(value));
        value = ast::Value{ast::Flow{ast::FlowType::Serial, std::move(expressions), std::nullopt, std::nullopt}};
    }
    EXPECT_EQ(checker.infer_type(value), any_t());
}

// The debug log of a check of `source`.
std::string debug_log_of(const std::string& source) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(out);
    spdlog::logger& logger = ::kiv::log::target("kiv::lang::type_checker");
    const auto level = logger.level();
    const auto sinks = logger.sinks();
    logger.sinks() = {sink};
    logger.set_level(spdlog::level::debug);
    check(source);
    logger.set_level(level);
    logger.sinks() = sinks;
    return out.str();
}

TEST(TypeCheckerProgram, DebugLogNamesStepsAndCounts) {
    const std::string clean = debug_log_of("v add(1, 2)");
    for (const char* line : {"TypeChecker: Starting type checking", "TypeChecker: Discovered 0 type definitions",
                             "TypeChecker: All type checks passed"}) {
        EXPECT_NE(clean.find(line), std::string::npos) << clean;
    }
    const std::string failing = debug_log_of(
        "A type { x: Int }\nf fn (x: Int) { x }\na f(1, 2)\nb f(\"hunter2\")\nc ::kiv::type::Nope(1)");
    EXPECT_NE(failing.find("TypeChecker: Discovered 1 type definitions"), std::string::npos) << failing;
    EXPECT_NE(failing.find("TypeChecker: Found 3 type errors"), std::string::npos) << failing;
    EXPECT_EQ(failing.find("hunter2"), std::string::npos) << failing;
}

}  // namespace
