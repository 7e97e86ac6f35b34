#include "kiv/lang/type_checker/checked_type.hpp"

#include <gtest/gtest.h>

#include "kiv/lang/type_checker/support.hpp"

namespace {

using namespace kiv::lang::type_checker;
using namespace kiv::lang::type_checker::test;
using kiv::lang::ast::TypeLiteral;
using kiv::val::Val;

TEST(TypeCheckerTypes, Texts) {
    const std::vector<std::pair<CheckedType, std::string>> cases = {
        {map_t(str_t(), vec_t(int_t())), "Map<Str, Vec<Int>>"},
        {opt_t(union_t({int_t(), str_t()})), "Int | Str?"},
        {union_t({int_t(), opt_t(str_t())}), "Int | Str?"},
        {fn_t({}, null_t()), "() -> Null"},
        {fn_t({int_t(), any_t()}, bool_t()), "(Int, Any) -> Bool"},
        {{T::Generic{"Result", {int_t(), str_t()}}}, "Result<Int, Str>"},
        {lazy_t(int_t()), "lazy Int"},
        {variadic_t(str_t()), "...Str"},
        {{T::TypeVar{"T"}}, "T"},
        {{T::NamedRef{"Node"}}, "&Node"},
        {{T::Constrained{int_t(), {}}}, "Int"},
        {{T::Constrained{CheckedType{T::TypeVar{"T"}},
                         {{Constraint::Implements{"Show"}},
                          {Constraint::Core{}},
                          {Constraint::Method{"len", {str_t()}, int_t()}}}}},
         "T where implements Show, core, len(Str) -> Int"},
        {literal_t({TypeLiteral::Str{"say \"hi\""}}), "\"say \"hi\"\""},
        {literal_t({TypeLiteral::Int{-5}}), "-5"},
        {literal_t({TypeLiteral::Dec{"1.50"}}), "1.50"},
        {literal_t({TypeLiteral::Bool{false}}), "false"},
        {literal_t({TypeLiteral::Null{}}), "null"},
        {never_t(), "Never"},
    };
    for (const auto& [type, text] : cases) EXPECT_EQ(type.to_string(), text);
}

TEST(TypeCheckerCompatibility, ExpectedAgainstActual) {
    struct Case {
        CheckedType expected;
        CheckedType actual;
        bool fits;
    };
    const TypeLiteral five{TypeLiteral::Int{5}};
    const std::vector<Case> cases = {
        {dec_t(), int_t(), true},
        {int_t(), dec_t(), false},
        {opt_t(int_t()), int_t(), true},
        {opt_t(int_t()), null_t(), true},
        {opt_t(int_t()), opt_t(int_t()), true},  // every possibility of the actual fits
        {int_t(), opt_t(int_t()), false},
        {union_t({int_t(), str_t()}), str_t(), true},
        {union_t({int_t(), str_t()}), union_t({int_t(), str_t()}), true},
        {number_t(), number_t(), true},
        {int_t(), number_t(), false},
        {number_t(), union_t({int_t(), str_t()}), false},
        {opt_t(number_t()), union_t({int_t(), null_t()}), true},
        {vec_t(any_t()), vec_t(str_t()), true},
        {vec_t(int_t()), vec_t(str_t()), false},
        {map_t(any_t(), any_t()), map_t(str_t(), int_t()), true},
        {map_t(str_t(), int_t()), map_t(str_t(), str_t()), false},
        {named_t("Fn"), fn_t({int_t()}, any_t()), true},
        {named_t("Vec"), vec_t(int_t()), true},
        {named_t("Map"), map_t(str_t(), int_t()), true},
        {named_t("Vec"), map_t(str_t(), int_t()), false},
        {named_t("Point"), named_t("Point"), true},
        {named_t("Point"), named_t("Shape"), false},
        {fn_t({int_t()}, any_t()), fn_t({dec_t()}, any_t()), true},
        {fn_t({dec_t()}, any_t()), fn_t({int_t()}, any_t()), false},
        {fn_t({int_t()}, any_t()), fn_t({int_t(), int_t()}, any_t()), false},
        {lazy_t(int_t()), int_t(), true},
        {int_t(), lazy_t(int_t()), true},
        {never_t(), never_t(), false},
        {any_t(), never_t(), true},
        {int_t(), literal_t(five), true},
        {dec_t(), literal_t(five), true},
        {str_t(), literal_t(five), false},
        {literal_t(five), literal_t(five), true},
        {vec_t(int_t()), variadic_t(int_t()), true},
        {variadic_t(int_t()), variadic_t(int_t()), false},
        {{T::TypeVar{"A"}}, {T::TypeVar{"B"}}, true},
        {{T::Constrained{int_t(), {}}}, int_t(), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(types_compatible(c.expected, c.actual), c.fits)
            << c.expected.to_string() << " <- " << c.actual.to_string();
    }
}

TEST(TypeCheckerTypes, TypeOfLiteralValues) {
    EXPECT_EQ(type_of_value(Val::vec({Val::integer(1), Val::str("a")})), vec_t(int_t()));
    EXPECT_EQ(type_of_value(Val::vec({})), vec_t(any_t()));
    EXPECT_EQ(type_of_value(Val::str("x")), str_t());
    EXPECT_EQ(type_of_value(Val::null()), null_t());
    EXPECT_EQ(type_of_value(Val::new_map()), map_t(any_t(), any_t()));
    EXPECT_EQ(type_of_value(Val::bytes({1, 2})), bytes_t());
}

}  // namespace
