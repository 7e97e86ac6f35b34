// Reading and writing members: named and decimal-index properties, computed
// properties, appending, and text templates.

#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/type_ref.hpp"
#include "kiv/lang/vm/values_support.hpp"

namespace kiv::lang::vm::test::values {
namespace {

constexpr std::string_view kAlias = "::kiv::type/FunctionAlias";

Val shape_type() {
    return Val::boxed(std::make_unique<type_ref::TypeRef>(
        "Shape", type_ref::TypeRef::Variants{{"Circle", "Int"}, {"Empty", std::nullopt}}));
}

Val alias_to(std::string_view target) { return dict({{s("$type"), s(kAlias)}, {s("$target"), s(target)}}); }

std::string outcome(const VmResult<Val>& result) {
    return result ? debug_of(*result) : "error: " + result.error().to_string();
}

TEST(ValuesMemberAccess, DotAccessByKindOfObject) {
    const Val letters = list({s("a"), s("b"), s("c")});
    const Val typed_value =
        dict({{s("$type"), s("::app/T")}, {s("$val"), dict({{s("name"), s("inner")}})}, {s("name"), s("outer")}});
    struct Case {
        Val object;
        std::string name;
        std::string result;
    };
    const Case cases[] = {
        {s(""), "0", "Null"},
        {s("héllo"), "1", R"(Str("é"))"},
        {s("héllo"), "+4", R"(Str("o"))"},
        {s("héllo"), "5", "Null"},
        {s("abc"), "x", "Null"},
        {letters, "3", "Null"},
        {letters, "-1", "Null"},
        {letters, "+", "Null"},
        {letters, "", "Null"},
        {letters, "+2", R"(Str("c"))"},
        {letters, "01", R"(Str("b"))"},
        {letters, "1 ", "Null"},
        {letters, "18446744073709551616", "Null"},
        {Val::bytes({7, 255}), "1", "Int(255)"},
        {Val::bytes({7, 255}), "2", "Null"},
        {typed_value, "name", R"(Str("inner"))"},
        {typed_value, "$val", R"(Map({Str("name"): Str("inner")}))"},
        {typed_value, "$type", R"(Str("::app/T"))"},
        {typed_value, "missing", "Null"},
        {dict({{i(1), s("one")}}), "1", "Null"},
        {shape_type(), "Circle", debug_of(make_function_ref_value("Shape.Circle"))},
        {shape_type(), "Empty", R"(Map({Str("$type"): Str("Shape.Empty")}))"},
        {shape_type(), "Square", "error: Runtime error: Type 'Shape' does not have variant 'Square'"},
        {i(5), "0", "Null"},
        {Val(), "a", "Null"},
        {make_function_ref_value("f"), "name", "Null"},
        {alias_to("app/missing"), "x",
         "error: Runtime error: Function alias target '::app/missing' not found as variable"},
        // Without a text target the alias is an ordinary map.
        {dict({{s("$type"), s(kAlias)}, {s("$target"), i(1)}}), "$target", "Int(1)"},
    };
    Stepper t;
    for (const Case& c : cases) {
        SCOPED_TRACE(debug_of(c.object) + " ." + c.name);
        EXPECT_EQ(outcome(t.machine().dot_access(c.object, c.name)), c.result);
    }
}

TEST(ValuesMemberAccess, FunctionAliasesAreFollowed) {
    Stepper t;
    VM& vm = t.machine();
    vm.namespaces["::app"].insert_or_assign("config", dict({{s("port"), i(80)}}));
    vm.namespaces["::app"].insert_or_assign("again", alias_to("::app/config"));
    vm.namespaces["::app"].insert_or_assign("loop", alias_to("app/loop"));
    EXPECT_EQ(outcome(vm.dot_access(alias_to("app/config"), "port")), "Int(80)");
    EXPECT_EQ(outcome(vm.dot_access(alias_to("::app/again"), "port")), "Int(80)");
    // A cycle of aliases ends with an error, not a hang.
    EXPECT_EQ(outcome(vm.dot_access(alias_to("app/loop"), "port")).rfind("error: ", 0), 0U);
}

TEST(ValuesMemberAccess, SetPropertyByKindOfTarget) {
    struct Case {
        Val target;
        std::string name;
        std::string result;
    };
    const Case cases[] = {
        {Val(), "a", R"(Map({Str("a"): Int(9)}))"},
        {dict({{s("a"), i(1)}, {s("b"), i(2)}}), "a", R"(Map({Str("a"): Int(9), Str("b"): Int(2)}))"},
        {dict({{i(1), i(1)}}), "1", R"(Map({Int(1): Int(1), Str("1"): Int(9)}))"},
        {list({i(1), i(2), i(3)}), "+1", "Vec([Int(1), Int(9), Int(3)])"},
        {list({i(1), i(2), i(3)}), "3", "error: Runtime error: Vector index 3 out of bounds (length: 3)"},
        {list({}), "x", "error: Runtime error: Cannot set property 'x' on vector - property must be a valid index"},
        {i(5), "a", "error: Runtime error: Cannot set property 'a' on value of type Discriminant(0)"},
        {d("1"), "a", "error: Runtime error: Cannot set property 'a' on value of type Discriminant(1)"},
        {s("x"), "0", "error: Runtime error: Cannot set property '0' on value of type Discriminant(2)"},
        {Val::boolean(true), "a", "error: Runtime error: Cannot set property 'a' on value of type Discriminant(3)"},
        {make_function_ref_value("f"), "a",
         "error: Runtime error: Cannot set property 'a' on value of type Discriminant(6)"},
        {Val::byte(1), "a", "error: Runtime error: Cannot set property 'a' on value of type Discriminant(7)"},
        {Val::bytes({1}), "0", "error: Runtime error: Cannot set property '0' on value of type Discriminant(8)"},
    };
    Stepper t;
    for (const Case& c : cases) {
        SCOPED_TRACE(debug_of(c.target) + " ." + c.name);
        Val target = c.target;
        auto status = t.machine().set_property(target, c.name, i(9));
        EXPECT_EQ(status ? debug_of(target) : "error: " + status.error().to_string(), c.result);
        if (!status) {
            EXPECT_EQ(debug_of(target), debug_of(c.target));
        }
    }
}

TEST(ValuesMemberAccess, DotAccessInstructions) {
    Stepper t;
    const std::uint32_t name = t.builder.text("name");
    const std::uint32_t square = t.builder.text("Square");
    const std::uint32_t fallback = t.builder.constant(s("default"));
    const std::uint32_t not_a_name = t.builder.constant(i(3));
    t.start();
    t.put(1, dict({{s("name"), s("kiv")}}));
    t.put(2, shape_type());

    ASSERT_EQ(t.step(op::DotAccess{.dest = 3, .object = 1, .property = name}), "");
    EXPECT_EQ(t.at(3), R"(Str("kiv"))");
    EXPECT_EQ(t.step(op::DotAccess{.dest = 3, .object = 2, .property = square}),
              "Runtime error: Type 'Shape' does not have variant 'Square'");
    {
        VmLogCapture quiet(spdlog::level::critical);
        EXPECT_EQ(t.step(op::DotAccess{.dest = 3, .object = 1, .property = not_a_name}),
                  "Runtime error: Expected string constant");
    }
    EXPECT_EQ(t.step(op::DotAccess{.dest = 3, .object = 900, .property = name}), "Invalid register: r900");
    EXPECT_EQ(t.vm->pc, 1U);

    // The default stands in for a failed access only, not for a missing key.
    ASSERT_EQ(t.step(op::DotAccessOrDefault{.dest = 4, .object = 2, .property = square, .default_value = fallback}),
              "");
    EXPECT_EQ(t.at(4), R"(Str("default"))");
    t.put(5, dict({}));
    ASSERT_EQ(t.step(op::DotAccessOrDefault{.dest = 4, .object = 5, .property = name, .default_value = fallback}), "");
    EXPECT_EQ(t.at(4), "Null");
    EXPECT_EQ(t.step(op::DotAccessOrDefault{.dest = 4, .object = 2, .property = square, .default_value = 999}),
              "Invalid constant: c999");
}

TEST(ValuesMemberAccess, DynamicDotAccessByKindOfObject) {
    const Val keyed = dict({{i(1), s("int one")}, {s("1"), s("str one")}});
    struct Case {
        Val object;
        Val property;
        std::string result;
    };
    const Case cases[] = {
        {s("héllo"), i(1), R"(Str("é"))"},
        {s("héllo"), i(-1), "Null"},
        {s("héllo"), i(5), "Null"},
        {s("abc"), s("1"), R"(error: Runtime error: String index must be an integer, got Str("1"))"},
        {list({s("a"), s("b")}), i(1), R"(Str("b"))"},
        {list({s("a")}), i(-1), "Null"},
        {list({s("a")}), i(1), "Null"},
        {list({s("a")}), s("0"), R"(error: Runtime error: Vector index must be an integer, got Str("0"))"},
        {keyed, i(1), R"(Str("int one"))"},
        {keyed, s("1"), R"(Str("str one"))"},
        {keyed, i(2), "Null"},
        {dict({{s("$type"), s("::app/T")}, {s("$val"), dict({{s("a"), i(1)}})}}), s("a"), "Null"},
        {Val::bytes({7}), i(0), "Int(7)"},
        {Val::bytes({7}), i(1), "Null"},
        {Val::bytes({7}), d("0"), "error: Runtime error: Bytes index must be an integer, got " + debug_of(d("0"))},
        {i(5), i(0), "error: Runtime error: Cannot access property on Int(5)"},
        {Val(), s("a"), "error: Runtime error: Cannot access property on Null"},
        {make_function_ref_value("f"), i(0),
         "error: Runtime error: Cannot access property on " + debug_of(make_function_ref_value("f"))},
    };
    Stepper t;
    for (const Case& c : cases) {
        SCOPED_TRACE(debug_of(c.object) + "[" + debug_of(c.property) + "]");
        t.put(1, c.object);
        t.put(2, c.property);
        t.put(3, s("old"));
        const std::string error = t.step(op::DynamicDotAccess{.dest = 3, .object = 1, .property = 2});
        EXPECT_EQ(error.empty() ? t.at(3) : "error: " + error, c.result);
        if (!error.empty()) {
            EXPECT_EQ(t.at(3), R"(Str("old"))");
        }
    }
    EXPECT_EQ(t.step(op::DynamicDotAccess{.dest = 3, .object = 1, .property = 900}), "Invalid register: r900");
}

TEST(ValuesMemberAccess, DynamicDotSetAndDotSet) {
    struct Case {
        Val object;
        Val property;  // DynamicDotSet's key; DotSet's name is its text
        std::string dynamic;
        std::string named;
    };
    const Case cases[] = {
        {list({}), i(5), "Vec([Null, Null, Null, Null, Null, Str(\"v\")])",
         "error: Runtime error: Vector index 5 out of bounds (length: 0)"},
        {list({i(1), i(2)}), i(0), R"(Vec([Str("v"), Int(2)]))", R"(Vec([Str("v"), Int(2)]))"},
        {list({i(1)}), i(-1), "error: Runtime error: Vector index cannot be negative: -1",
         "error: Runtime error: Cannot set property '-1' on vector - property must be a valid index"},
        {list({i(1)}), s("0"), R"(error: Runtime error: Vector index must be an integer, got Str("0"))",
         R"(Vec([Str("v")]))"},
        {list({}), i(std::int64_t{1} << 40),
         "error: Runtime error: Vector index 1099511627776 exceeds the longest list "
         "allowed (67108864 elements)",
         "error: Runtime error: Vector index 1099511627776 out of bounds (length: 0)"},
        {dict({}), i(1), R"(Map({Int(1): Str("v")}))", R"(Map({Str("1"): Str("v")}))"},
        {Val(), s("a"), "error: Runtime error: Cannot set property on Null", R"(Map({Str("a"): Str("v")}))"},
        {i(3), s("a"), "error: Runtime error: Cannot set property on Int(3)",
         "error: Runtime error: Cannot set property 'a' on value of type Discriminant(0)"},
    };
    Stepper t;
    std::vector<std::uint32_t> names;
    for (const Case& c : cases)
        names.push_back(
            t.builder.text(c.property.is_str() ? std::string(c.property.as_str()) : c.property.to_string()));
    t.start();
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(debug_of(c.object) + "[" + debug_of(c.property) + "]");
        auto run = [&](const bytecode::Instruction& instruction) {
            t.put(1, c.object);
            t.put(2, c.property);
            t.put(3, s("v"));
            const std::string error = t.step(instruction);
            if (!error.empty()) {
                EXPECT_EQ(t.at(1), debug_of(c.object)) << "a failed set leaves the object";
            }
            return error.empty() ? t.at(1) : "error: " + error;
        };
        EXPECT_EQ(run(op::DynamicDotSet{.object = 1, .property = 2, .value = 3}), c.dynamic);
        EXPECT_EQ(run(op::DotSet{.object = 1, .property = names[k], .value = 3}), c.named);
    }
    EXPECT_EQ(t.step(op::DynamicDotSet{.object = 900, .property = 2, .value = 3}), "Invalid register: r900");
    EXPECT_EQ(t.step(op::DynamicDotSet{.object = 1, .property = 901, .value = 3}), "Invalid register: r901");
    EXPECT_EQ(t.step(op::DotSet{.object = 1, .property = names[0], .value = 902}), "Invalid register: r902");
    EXPECT_EQ(t.step(op::DotSet{.object = 1, .property = 999, .value = 3}), "Invalid constant: c999");
}

TEST(ValuesMemberAccess, VecAppend) {
    struct Case {
        Val target;
        std::string result;
    };
    const Case cases[] = {
        {Val(), "Vec([Int(7)])"},
        {list({i(1)}), "Vec([Int(1), Int(7)])"},
        {dict({}), "error: Runtime error: Cannot append to Map({}), expected a vector"},
        {s("ab"), R"(error: Runtime error: Cannot append to Str("ab"), expected a vector)"},
    };
    Stepper t;
    for (const Case& c : cases) {
        SCOPED_TRACE(debug_of(c.target));
        t.put(1, c.target);
        t.put(2, i(7));
        const std::string error = t.step(op::VecAppend{.vec = 1, .value = 2});
        EXPECT_EQ(error.empty() ? t.at(1) : "error: " + error, c.result);
    }
    EXPECT_EQ(t.step(op::VecAppend{.vec = 900, .value = 2}), "Invalid register: r900");
    EXPECT_EQ(t.step(op::VecAppend{.vec = 1, .value = 901}), "Invalid register: r901");
}

// --- templates -----------------------------------------------------------------------------

struct Template {
    Stepper t;
    std::string run(std::vector<Val> parts) {
        for (std::size_t k = 0; k < parts.size(); ++k) t.put(10 + static_cast<std::uint32_t>(k), parts[k]);
        const std::string error = t.step(op::TemplateInterpolate{
            .dest = 1, .parts_start = 10, .parts_count = static_cast<std::uint8_t>(parts.size())});
        return error.empty() ? t.at(1) : "error: " + error;
    }
};

TEST(ValuesTemplates, PartsAreJoinedAsText) {
    struct Case {
        std::vector<Val> parts;
        std::string result;
    };
    const std::vector<Case> cases = {
        {{}, R"(Str(""))"},
        {{s("a"), i(5), s("b")}, R"(Str("a5b"))"},
        {{Val::result_ok(s("ok")), s("!")}, R"(Str("ok!"))"},
        {{s("héllo"), Val::boolean(true)}, R"(Str("héllotrue"))"},
    };
    for (const Case& c : cases) {
        Template tpl;
        EXPECT_EQ(tpl.run(c.parts), c.result);
        EXPECT_EQ(tpl.t.vm->template_depth, 0U);
        EXPECT_EQ(tpl.t.vm->pc, 1U);
    }
}

TEST(ValuesTemplates, FailingPartFailsTheStepAndRecordsTheRunFailure) {
    Template tpl;
    EXPECT_EQ(tpl.run({s("a"), Val::result_err(s("bad input"))}), "error: Runtime error: Result error: bad input");
    ASSERT_TRUE(tpl.t.vm->get_failure().has_value());
    EXPECT_EQ(tpl.t.vm->get_failure()->message, "bad input");
    EXPECT_EQ(tpl.t.vm->template_depth, 0U);
    EXPECT_EQ(tpl.t.vm->pc, 0U);
    // The next template of the same machine is built as usual.
    EXPECT_EQ(tpl.run({s("again")}), R"(Str("again"))");

    const std::string missing =
        tpl.t.step(op::TemplateInterpolate{.dest = 1, .parts_start = 1'000'000, .parts_count = 2});
    EXPECT_EQ(missing, "Invalid register: r1000000");
    EXPECT_EQ(tpl.t.vm->template_depth, 0U);
}

TEST(ValuesTemplates, NestingDepthIsBounded) {
    Template tpl;
    tpl.t.machine().template_depth = kTemplateDepthLimit - 1;
    EXPECT_EQ(tpl.run({s("deep")}), R"(Str("deep"))");
    EXPECT_EQ(tpl.t.vm->template_depth, kTemplateDepthLimit - 1);

    tpl.t.vm->template_depth = kTemplateDepthLimit;
    VmLogCapture log(spdlog::level::warn);
    EXPECT_EQ(tpl.run({Val::result_err(s("never read"))}), R"(Str("<template-recursion>"))");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"warning Template recursion limit hit at depth 16"});
    EXPECT_FALSE(tpl.t.vm->get_failure().has_value());
    EXPECT_EQ(tpl.t.vm->template_depth, kTemplateDepthLimit);
}

}  // namespace
}  // namespace kiv::lang::vm::test::values
