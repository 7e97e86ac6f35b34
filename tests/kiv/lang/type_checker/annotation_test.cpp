#include <gtest/gtest.h>

#include "kiv/lang/type_checker/support.hpp"
#include "kiv/lang/type_checker/type_checker.hpp"

namespace {

using namespace kiv::lang::type_checker;
using namespace kiv::lang::type_checker::test;
using kiv::lang::compiler::CompileError;

// The names of the unresolved-type errors recorded.
std::vector<std::string> unresolved_names(const TypeChecker& checker) {
    std::vector<std::string> names;
    for (const CompileError& error : checker.errors()) {
        const auto* unresolved = error.if_is<CompileError::UnresolvedType>();
        names.push_back(unresolved != nullptr ? unresolved->name : "<other kind>");
    }
    return names;
}

TEST(TypeCheckerAnnotation, TextsToTypes) {
    struct Case {
        std::string text;
        CheckedType type;
        std::vector<std::string> unresolved;
    };
    const std::vector<Case> cases = {
        {"Int", int_t(), {}},
        {"  Str  ", str_t(), {}},
        {"Int?", opt_t(int_t()), {}},
        {"Int??", opt_t(opt_t(int_t())), {}},
        {"?", opt_t(any_t()), {""}},
        {"Vec<Int>", vec_t(int_t()), {}},
        {"Vec", named_t("Vec"), {}},
        {"Vec<>", vec_t(any_t()), {""}},
        {"Map<Str, Int>", map_t(str_t(), int_t()), {}},
        {"Map<Str, Map<Str, Int>>", any_t(), {}},
        {"Result<Int, Str>", named_t("Result<Int, Str>"), {}},
        {"Int | Str?", opt_t(union_t({int_t(), str_t()})), {}},
        {"Int | Foo", union_t({int_t(), any_t()}), {"Foo"}},
        {"Int|Str", any_t(), {"Int|Str"}},
        {"Builtin(Bytes)", bytes_t(), {}},
        {"Builtin(Foo)", any_t(), {}},
        {"::app/Thing", named_t("::app/Thing"), {}},
        {"::kiv::type/Str", str_t(), {}},
        // Literal types are checked as the type of their value.
        {"\"a\"", str_t(), {}},
        {"-2", int_t(), {}},
        {"1.5", dec_t(), {}},
        {"true", bool_t(), {}},
        {"null", null_t(), {}},
        {"1.5.2", any_t(), {"1.5.2"}},
        {"::kiv::type/Point", named_t("::kiv::type/Point"), {}},
        {"Uuid", named_t("Uuid"), {}},
        {"Union(Int, Str)", any_t(), {}},
        {"Named(\"Account\")", any_t(), {}},
        {"Named(\"NonExistentType\")", any_t(), {}},
        {"Named(\")", any_t(), {"Named(\")"}},
        {"Foo", any_t(), {"Foo"}},
        // No argument list can be read when every ">" comes before the "<".
        {"a>b<c", any_t(), {"a>b<c"}},
        {">x<", any_t(), {">x<"}},
    };
    for (const Case& c : cases) {
        TypeChecker checker;
        EXPECT_EQ(checker.parse_type_annotation(c.text), c.type) << c.text;
        EXPECT_EQ(unresolved_names(checker), c.unresolved) << c.text;
    }
}

TEST(TypeCheckerAnnotation, UnresolvedTypeNamesNamespaceAndLocation) {
    TypeChecker checker;
    checker.set_current_file("app.kiv", "x 1\nf fn (p: Foo) { p }\n");
    checker.parse_type_annotation("Foo");
    ASSERT_EQ(checker.errors().size(), 1u);
    const CompileError& error = checker.errors().front();
    EXPECT_EQ(error.detail, (CompileError::Detail{CompileError::UnresolvedType{"Foo", "::", "Type 'Foo' is not defined"}}));
    EXPECT_EQ(error.location, (kiv::lang::ast::Source{"app.kiv", 2, 10, 13, 3}));
}

TEST(TypeCheckerAnnotation, DeepAnnotationsAreBoundedNotFatal) {
    TypeChecker checker;
    const std::string deep_vec = std::string(5000, 'V') + "ec<Int>";
    std::string nested;
    for (int i = 0; i < 5000; ++i) nested += "Vec<";
    nested += "Int" + std::string(5000, '>');
    checker.parse_type_annotation(nested);
    checker.parse_type_annotation("Int" + std::string(5000, '?'));
    checker.parse_type_annotation(deep_vec);
    EXPECT_FALSE(checker.errors().empty());
}

}  // namespace
