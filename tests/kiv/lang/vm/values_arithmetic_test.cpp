// Addition, equality, the text tests, function references by id, and the
// three names of a value's type.

#include <algorithm>

#include "kiv/json/value.hpp"
#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/cache/namespace_ref.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/kiv/registry.hpp"
#include "kiv/lang/type_ref.hpp"
#include "kiv/lang/vm/type_names.hpp"
#include "kiv/lang/vm/values_support.hpp"

namespace kiv::lang::vm::test::values {
namespace {

bool native_built(std::string_view name) {
    const auto& unbuilt = ::kiv::lang::kiv::kivlib_registry().unbuilt_natives();
    return std::ranges::find(unbuilt, name) == unbuilt.end();
}

TEST(ValuesArithmetic, AddChecksLeftThenRight) {
    Stepper t;
    t.put(1, i(1));
    EXPECT_EQ(t.step(op::Add{.dest = 3, .left = 900, .right = 901}), "Invalid register: r900");
    EXPECT_EQ(t.step(op::Add{.dest = 3, .left = 1, .right = 901}), "Invalid register: r901");
    EXPECT_TRUE(t.vm->registers[3].is_null());
    EXPECT_EQ(t.vm->pc, 0U);
}

TEST(ValuesArithmetic, AddUsesTheNativeSum) {
    Stepper t;
    if (!native_built("::kiv::math/add")) {
        // Until the native exists its refusal is the step's failure.
        t.put(1, i(2));
        t.put(2, i(3));
        EXPECT_EQ(t.step(op::Add{.dest = 3, .left = 1, .right = 2}),
                  "Runtime error: Addition failed: ::kiv::math/add is not available yet");
        return;
    }
    struct Case {
        Val left;
        Val right;
        std::string result;  // debug form, or the error text
    };
    const Case cases[] = {
        {i(2), i(3), "Int(5)"},
        {i(1), d("0.5"), debug_of(d("1.5"))},
        {s("a"), i(1), "Runtime error: Addition failed: add requires numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        t.put(1, c.left);
        t.put(2, c.right);
        t.put(3, s("old"));
        const std::string error = t.step(op::Add{.dest = 3, .left = 1, .right = 2});
        EXPECT_EQ(error.empty() ? t.at(3) : error, c.result);
        if (!error.empty()) {
            EXPECT_EQ(t.at(3), R"(Str("old"))");
        }
    }
}

TEST(ValuesArithmetic, EqualityAndTextTests) {
    struct Case {
        Val left;
        Val right;
        bool equal;
        bool ends_with;
        bool starts_with;
    };
    const Case cases[] = {
        {i(1), d("1"), false, false, false},
        {i(1), i(1), true, false, false},
        {s("1"), i(1), false, false, false},
        {Val(), Val(), true, false, false},
        {list({i(1), dict({{s("k"), s("v")}})}), list({i(1), dict({{s("k"), s("v")}})}), true, false, false},
        {s("abc"), s("bc"), false, true, false},
        {s("abc"), s("ab"), false, false, true},
        {s("a"), s("abc"), false, false, false},
        {s("abc"), s(""), false, true, true},
        {s("abc"), s("abc"), true, true, true},
        {i(5), s("5"), false, false, false},
        {s("héllo"), s("llo"), false, true, false},
    };
    Stepper t;
    for (const Case& c : cases) {
        SCOPED_TRACE(debug_of(c.left) + " " + debug_of(c.right));
        t.put(1, c.left);
        t.put(2, c.right);
        ASSERT_EQ(t.step(op::Eq{.dest = 3, .left = 1, .right = 2}), "");
        ASSERT_EQ(t.step(op::StrEndsWith{.dest = 4, .string = 1, .suffix = 2}), "");
        ASSERT_EQ(t.step(op::StrStartsWith{.dest = 5, .string = 1, .prefix = 2}), "");
        EXPECT_EQ(t.vm->registers[3].as_bool(), c.equal);
        EXPECT_EQ(t.vm->registers[4].as_bool(), c.ends_with);
        EXPECT_EQ(t.vm->registers[5].as_bool(), c.starts_with);
    }
    EXPECT_EQ(t.step(op::StrEndsWith{.dest = 4, .string = 900, .suffix = 1}), "Invalid register: r900");
    EXPECT_EQ(t.step(op::StrStartsWith{.dest = 4, .string = 1, .prefix = 901}), "Invalid register: r901");
}

TEST(ValuesArithmetic, DefineFunctionNamesTheFunctionById) {
    Stepper t;
    for (std::uint32_t id : {0U, 12U}) {
        ASSERT_EQ(t.step(op::DefineFunction{.dest = 1, .function_id = id}), "");
        const auto* reference = t.vm->registers[1].as_box().as<function_ref::FunctionRef>();
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(reference->name(), std::to_string(id));
        EXPECT_FALSE(reference->arity().has_value());
    }
    EXPECT_EQ(t.vm->pc, 2U);
}

// Stands in for the iterator natives' box, known to the machine by name.
class FakeIteratorBox final : public val::BoxedBase<FakeIteratorBox> {
public:
    bool same_as(const FakeIteratorBox&) const { return true; }
    void fmt_debug(std::string& out) const override { out += "IteratorBox"; }
    std::string display() const override { return "iterator"; }
    std::expected<json::Value, std::string> to_json() const override { return std::unexpected("no JSON"); }
    std::string_view type_name() const override { return "IteratorBox"; }
};

TEST(ValuesTypeNames, ThreeNamesOfEveryKind) {
    auto lambda = Val::boxed(std::make_unique<bytecode::LambdaInfo>());
    struct Case {
        Val value;
        std::string type_name;
        std::string signature_name;
        std::string path;
    };
    const Case cases[] = {
        {i(1), "Int", "Int", "::kiv::type/Int"},
        {d("1.5"), "Dec", "Dec", "::kiv::type/Dec"},
        {s("x"), "Str", "Str", "::kiv::type/Str"},
        {Val::boolean(true), "Bool", "Bool", "::kiv::type/Bool"},
        {list({}), "Vec", "Vec", "::kiv::type/Vec"},
        {Val::byte(1), "Byte", "Byte", "::kiv::type/Byte"},
        {Val::bytes({1, 2}), "Bytes", "Bytes", "::kiv::type/Bytes"},
        {Val(), "Null", "Null", "::kiv::type/Null"},
        {dict({{s("a"), i(1)}}), "Map", "Map", "::kiv::type/Map"},
        {Val::result_err(i(1)), "Result.Err", "Result.Err", "::kiv::type/Result.Err"},
        {dict({{s("$type"), i(5)}}), "Map", "Map", "::kiv::type/Map"},
        {dict({{s("$type"), s("::app/")}}), "", "", "::app/"},
        {dict({{s("$type"), s("Plain")}}), "Plain", "Plain", "Plain"},
        {lambda, "Box", "Any", "::kiv::type/Fn"},
        {make_function_ref_value("f"), "Box", "Any", "::kiv::type/Fn"},
        {Val::boxed(std::make_unique<cache::NamespaceRef>("::app", std::nullopt)), "Box", "Any",
         "::kiv::type/Namespace"},
        {Val::boxed(std::make_unique<FakeIteratorBox>()), "Box", "Any", "::kiv::iter/Iter"},
        {Val::boxed(std::make_unique<val::BoxedText>("f")), "Box", "Any", "::kiv::type/Any"},
        {Val::boxed(std::make_unique<type_ref::TypeRef>("T", type_ref::TypeRef::Variants{})), "Box", "Any",
         "::kiv::type/Any"},
    };
    Stepper t;
    for (const Case& c : cases) {
        SCOPED_TRACE(debug_of(c.value));
        EXPECT_EQ(value_type_name(c.value), c.type_name);
        EXPECT_EQ(signature_type_name(c.value), c.signature_name);
        EXPECT_EQ(value_type_path(c.value), c.path);
        t.put(1, c.value);
        ASSERT_EQ(t.step(op::GetTypePath{.dest = 2, .value = 1}), "");
        EXPECT_EQ(t.at(2), debug_of(s(c.path)));
    }
    EXPECT_EQ(t.step(op::GetTypePath{.dest = 2, .value = 900}), "Invalid register: r900");
}

}  // namespace
}  // namespace kiv::lang::vm::test::values
