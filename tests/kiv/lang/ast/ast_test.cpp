#include <gtest/gtest.h>

#include <set>

#include "kiv/json/json.hpp"
#include "kiv/lang/ast/ast_node.hpp"
#include "kiv/lang/vm/ast_var_index.hpp"

namespace kiv::lang::ast {
namespace {

using ::kiv::val::Val;

PathStep key(std::string k) { return PathStep{PathStep::Key{std::move(k)}}; }
PathStep index(std::uint64_t i) { return PathStep{PathStep::Index{i}}; }

TEST(AstDeepPath, FromSteps) {
    EXPECT_EQ(DeepPath::from_steps({}), DeepPath{DeepPath::Key{""}});
    EXPECT_EQ(DeepPath::from_steps({index(3)}), DeepPath{DeepPath::Index{3}});
    const DeepPath three = DeepPath::from_steps({key("a"), index(0), PathStep{PathStep::Append{}}});
    const auto& outer = std::get<DeepPath::Chain>(three.step);
    EXPECT_EQ(*outer.second, DeepPath{DeepPath::Append{}});
    const auto& inner = std::get<DeepPath::Chain>(outer.first->step);
    EXPECT_EQ(*inner.first, DeepPath{DeepPath::Key{"a"}});
    EXPECT_EQ(*inner.second, DeepPath{DeepPath::Index{0}});
}

TEST(AstNsPath, SplitAndRender) {
    struct Case {
        const char* text;
        std::vector<std::string> segments;
    };
    const Case cases[] = {
        {"", {}}, {"::", {}}, {"::a::b", {"a", "b"}}, {"a::b", {"a", "b"}},
        {"::::a", {"a"}}, {"a::::b", {"a", "b"}}, {"a:b", {"a:b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_ns_path(c.text), c.segments) << c.text;
    EXPECT_EQ(ns_segments_to_string({}), "::");
    EXPECT_EQ(NsPath{}.to_string(), "::");
    EXPECT_EQ(NsPath::from_segments({"a", "b"}).to_string(), "::a::b");
    EXPECT_EQ(split_ns_path(NsPath::from_segments({"kiv", "main"}).to_string()),
              (std::vector<std::string>{"kiv", "main"}));
}

TEST(AstTypeExpr, CanonicalText) {
    using T = TypeExpr;
    const T map_of{T::Generic{"Map", {T{T::Builtin{BuiltinType::Str}}, T{T::Simple{"User"}}}}};
    struct Case {
        TypeExpr type;
        const char* text;
    };
    const Case cases[] = {
        {T{T::Simple{"User"}}, "User"},
        {T{T::Named{"::app/User"}}, "::app/User"},
        {map_of, "Map<Str, User>"},
        {T{T::Generic{"Vec", {}}}, "Vec<>"},
        {T{T::Union{{T{T::Builtin{BuiltinType::Int}}, T{T::Builtin{BuiltinType::Null}}}}}, "Int | Null"},
        {T{T::Optional{Box<T>(map_of)}}, "Map<Str, User>?"},
        {T{T::Literal{TypeLiteral{TypeLiteral::Str{"a\"b"}}}}, "\"a\"b\""},
        {T{T::Literal{TypeLiteral{TypeLiteral::Int{-4}}}}, "-4"},
        {T{T::Literal{TypeLiteral{TypeLiteral::Dec{"1.50"}}}}, "1.50"},
        {T{T::Literal{TypeLiteral{TypeLiteral::Bool{false}}}}, "false"},
        {T{T::Literal{TypeLiteral{TypeLiteral::Null{}}}}, "null"},
        {T{T::Any{}}, "Any"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.type.fmt(), c.text);
}

TEST(AstValue, CopiesAreDeepAndEqual) {
    Var var = Var::named("x");
    var.src = Source{std::nullopt, 1, 2, 3, 4};
    Value call{FnCall{Box<Value>(Value{Ref{VarRef{Var::named("f"), {}, {}}}}),
                      {FnCallArg{Value::literal(Val::integer(1)), false, false, {}}}, {}, {}}};
    Value copy = call;
    EXPECT_EQ(copy, call);
    copy.as<FnCall>().args[0].value = Value::literal(Val::integer(2));
    EXPECT_NE(copy, call);
    EXPECT_EQ(call.as<FnCall>().args[0].value, Value::literal(Val::integer(1)));
    EXPECT_EQ(call.kind(), Value::Kind::FnCall);

    Var same = var;
    EXPECT_FALSE(same.deep_set.has_value());
    EXPECT_FALSE(same.src->file.has_value());
    same.src->file = "";
    EXPECT_NE(same, var);  // an empty file is not an absent one
}

TEST(AstValue, DebugText) {
    const Value ref{Ref{VarRef{Var::named("x"), {}, {}}}};
    EXPECT_EQ(debug_text(ref),
              R"(Ref(Var(VarRef { var: Var { sym: String("x"), deep_set: None, deep_path: None, meta: None, src: None }, data: None, src: None })))");
    EXPECT_EQ(debug_text(Value::literal(Val::integer(5), "Int")), R"(Val(Int(5), Some("Int")))");
}

TEST(AstNodeBox, EqualUnorderedAndOpaqueInJson) {
    const Val a = Val::boxed(std::make_unique<AstNode>(Value::literal(Val::integer(1))));
    const Val b = Val::boxed(std::make_unique<AstNode>(Value::literal(Val::integer(1))));
    const Val c = Val::boxed(std::make_unique<AstNode>(Value{Unbound{"y"}}));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a.as_box().partial_cmp(b.as_box()), std::partial_ordering::unordered);
    EXPECT_EQ(a.as_box().display(), "<AstNode>");
    EXPECT_EQ(a.as_box().type_name(), "AstNode");
    EXPECT_EQ(json::write(a.to_json()), R"({"$box":{"$ast":"lang::Value"}})");
    EXPECT_EQ(a.as_box().debug_string(), R"(AstNode(Val(Int(1), None)))");
}

// --- variable index ------------------------------------------------------------------

FnDef fn_def(std::vector<std::string> params, Value body) {
    FnArgs args;
    for (auto& p : params) args.args.push_back(FnArg{Var::named(std::move(p)), false, {}});
    return FnDef{std::move(args), std::move(body), {}};
}

Value lambda(std::vector<std::string> params, Value body) {
    FnArgs args;
    for (auto& p : params) args.args.push_back(FnArg{Var::named(std::move(p)), false, {}});
    return Value{Lambda{std::move(args), Box<Value>(std::move(body)), {}}};
}

Program program_with(std::vector<std::pair<std::string, Value>> definitions) {
    Program program;
    Namespace ns;
    ns.path = NsPath::from_segments({"app"});
    std::uint64_t position = 0;
    for (auto& [name, value] : definitions) {
        Var var = Var::named(name);
        var.src = Source{std::nullopt, 1, 1, position++, 1};  // as parsed: every definition has its place
        store(ns.scope, std::move(var), std::move(value));
    }
    NsPath path = ns.path;
    store(program.namespaces, std::move(path), std::move(ns));
    Namespace empty;
    empty.path = NsPath::from_segments({"empty"});
    path = empty.path;
    store(program.namespaces, std::move(path), std::move(empty));
    return program;
}

TEST(AstVarIndex, ScopesOfNestedDefinitions) {
    const Value one = Value::literal(Val::integer(1));
    Value f{Value::Fn{{fn_def({"x"}, lambda({"y"}, one))}}};
    Value g{Value::Fn{{fn_def({"a"}, one), fn_def({"a", "b"}, one)}}};
    Value h{Flow{FlowType::Serial, {lambda({"z"}, one), one}, {}, {}}};
    const auto index = AstVarIndex::from_namespaces(program_with({{"f", f}, {"g", g}, {"h", h}, {"f", one}}));

    const std::set<std::string> scopes(index.scopes.begin(), index.scopes.end());
    const std::set<std::string> expected{"::app",      "::empty",     "::app/f",     "::app/f/lambda",
                                         "::app/g/0", "::app/g/1",   "::app/flow", "::app/flow/0/lambda"};
    EXPECT_EQ(scopes, expected);

    ASSERT_NE(index.find("::app", "f"), nullptr);
    EXPECT_EQ(index.find("::app", "f")->size(), 2u);  // two definitions, in order
    EXPECT_EQ(index.find("::app", "f")->at(1).value, one);
    EXPECT_NE(index.find("::app/f", "x"), nullptr);
    EXPECT_EQ(index.find("::app/f", "x")->front().value, Value::literal(Val::null()));
    EXPECT_NE(index.find("::app/f/lambda", "y"), nullptr);
    EXPECT_NE(index.find("::app/g/1", "b"), nullptr);
    EXPECT_NE(index.find("::app/flow/0/lambda", "z"), nullptr);
    EXPECT_EQ(index.find("::app", "nothing"), nullptr);
    EXPECT_EQ(index.namespaces.size(), 2u);
    EXPECT_EQ(index.program.namespaces.size(), 2u);
}

TEST(AstVarIndex, EmptyProgram) {
    const AstVarIndex index;
    EXPECT_TRUE(index.lookup.empty());
    EXPECT_TRUE(index.scopes.empty());
    EXPECT_EQ(index.find("::", "x"), nullptr);
}

}  // namespace
}  // namespace kiv::lang::ast
