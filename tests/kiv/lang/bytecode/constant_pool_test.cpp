#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/bytecode/program.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/support.hpp"

namespace kiv::lang::bytecode {
namespace {

using ::kiv::val::Dec;
using ::kiv::val::Val;
using namespace ::kiv::val::testing;

Val lambda_value(std::uint32_t register_count) {
    auto lambda = std::make_unique<LambdaInfo>();
    lambda->register_count = register_count;
    lambda->instructions = {op::LoadNull{.dest = 0}, op::Return{.value = 0}};
    return Val::boxed(std::move(lambda));
}

TEST(BytecodeConstantPool, DeduplicatesByExactRepresentation) {
    struct Case {
        const char* what;
        Constant first;
        Constant second;
        bool shared;
    };
    const Case cases[] = {
        {"same text twice", Constant::val(S("x")), Constant::val(S("x")), true},
        {"text value and string ref", Constant::val(S("x")), Constant::string_ref("x"), false},
        {"string ref and function ref", Constant::string_ref("f"), Constant::function_ref("f"), false},
        {"type ref and string ref", Constant::type_ref("T"), Constant::string_ref("T"), false},
        {"equal string refs", Constant::string_ref("x"), Constant::string_ref("x"), true},
        {"decimal scales", Constant::val(D("1.5")), Constant::val(D("1.50")), false},
        {"equal decimals", Constant::val(D("1.50")), Constant::val(D("1.50")), true},
        {"zero and negative zero", Constant::val(D("0")), Constant::val(D("-0")), false},
        {"NaN and NaN", Constant::val(Val::dec(Dec::nan())), Constant::val(Val::dec(Dec::nan())), true},
        {"int and byte", Constant::val(I(5)), Constant::val(Y(5)), false},
        {"int and decimal", Constant::val(I(5)), Constant::val(D("5")), false},
        {"vec and bytes", Constant::val(V({Y(1), Y(2)})), Constant::val(Bs({1, 2})), false},
        {"equal vecs", Constant::val(V({I(1), S("a")})), Constant::val(V({I(1), S("a")})), true},
        {"nested decimal scale", Constant::val(V({D("2.0")})), Constant::val(V({D("2")})), false},
        {"map key order", Constant::val(M({{S("a"), I(1)}, {S("b"), I(2)}})),
         Constant::val(M({{S("b"), I(2)}, {S("a"), I(1)}})), false},
        {"equal maps", Constant::val(M({{S("a"), I(1)}, {S("b"), I(2)}})),
         Constant::val(M({{S("a"), I(1)}, {S("b"), I(2)}})), true},
        {"null and empty vec", Constant::val(N()), Constant::val(V({})), false},
        {"variant order", Constant::variant_type_ref(type_ref::TypeRef("T", {{"A", std::nullopt}, {"B", "Int"}})),
         Constant::variant_type_ref(type_ref::TypeRef("T", {{"B", "Int"}, {"A", std::nullopt}})), true},
        {"variant payload", Constant::variant_type_ref(type_ref::TypeRef("T", {{"A", std::nullopt}})),
         Constant::variant_type_ref(type_ref::TypeRef("T", {{"A", "Int"}})), false},
        {"equal lambdas", Constant::val(lambda_value(1)), Constant::val(lambda_value(1)), true},
        {"other lambdas", Constant::val(lambda_value(1)), Constant::val(lambda_value(2)), false},
        {"function refs by arity", Constant::val(fn_ref("f", 1)), Constant::val(fn_ref("f", 2)), false},
    };
    for (const Case& c : cases) {
        ConstantPool pool;
        const std::uint32_t first = pool.add(c.first);
        const std::uint32_t second = pool.add(c.second);
        EXPECT_EQ(first, 0u) << c.what;
        EXPECT_EQ(second, c.shared ? 0u : 1u) << c.what;
        EXPECT_EQ(pool.size(), c.shared ? 1u : 2u) << c.what;
        EXPECT_EQ(pool.add(c.second), second) << c.what;  // the first equal entry keeps winning
    }
}

TEST(BytecodeConstantPool, ManyConstantsKeepTheirIndices) {
    ConstantPool pool;
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(pool.add(Constant::val(I(i))), static_cast<std::uint32_t>(i));
    for (int i = 0; i < 5000; i += 7) ASSERT_EQ(pool.add(Constant::val(I(i))), static_cast<std::uint32_t>(i));
    EXPECT_EQ(pool.size(), 5000u);
    EXPECT_EQ(pool.find(Constant::val(I(4999))), 4999u);
    EXPECT_EQ(pool.find(Constant::val(I(5000))), std::nullopt);
    EXPECT_EQ(pool.get(5000), nullptr);

    // A copy keeps its index working and grows apart from its source.
    ConstantPool copy = pool;
    EXPECT_EQ(copy.add(Constant::val(I(17))), 17u);
    EXPECT_EQ(copy.add(Constant::string_ref("new")), 5000u);
    EXPECT_EQ(pool.size(), 5000u);
}

TEST(BytecodeConstantPool, Merge) {
    BytecodeProgram program;
    const auto a = program.add_constant(Constant::val(S("a")));
    const auto b = program.add_constant(Constant::string_ref("b"));
    EXPECT_EQ(program.merge_constants({Constant::string_ref("b"), Constant::val(S("a"))}),
              (std::vector<std::uint32_t>{b, a}));
    EXPECT_EQ(program.constants.size(), 2u);
    EXPECT_TRUE(program.merge_constants({}).empty());

    const auto table = program.merge_constants({Constant::val(I(1)), Constant::val(I(2)), Constant::val(I(1))});
    EXPECT_EQ(table, (std::vector<std::uint32_t>{2, 3, 2}));
    EXPECT_EQ(program.constants.size(), 4u);
}

TEST(BytecodeConstantPool, NamesAndLoadedValues) {
    const type_ref::TypeRef variants("::m/T", {{"A", std::nullopt}});
    struct Case {
        Constant constant;
        std::optional<std::string_view> name;
        std::optional<std::string_view> type_name;
    };
    const Case cases[] = {
        {Constant::val(S("x")), "x", "x"},
        {Constant::val(I(1)), std::nullopt, std::nullopt},
        {Constant::string_ref("s"), "s", "s"},
        {Constant::function_ref("f"), "f", "f"},
        {Constant::type_ref("::m/T"), std::nullopt, "::m/T"},
        {Constant::variant_type_ref(variants), std::nullopt, "::m/T"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.constant.name_text(), c.name) << constant_kind_name(c.constant.kind());
        EXPECT_EQ(c.constant.name_text(true), c.type_name) << constant_kind_name(c.constant.kind());
    }

    EXPECT_EQ(Constant::type_ref("::m/T").load(), S("::m/T"));
    EXPECT_EQ(Constant::string_ref("s").load(), S("s"));
    const Val function = Constant::function_ref("f").load();
    ASSERT_TRUE(function.is_box());
    ASSERT_NE(function.as_box().as<::kiv::val::BoxedText>(), nullptr);
    EXPECT_EQ(function.as_box().display(), "f");
    const Val type = Constant::variant_type_ref(variants).load();
    ASSERT_TRUE(type.is_box());
    EXPECT_NE(type.as_box().as<type_ref::TypeRef>(), nullptr);
}

}  // namespace
}  // namespace kiv::lang::bytecode
