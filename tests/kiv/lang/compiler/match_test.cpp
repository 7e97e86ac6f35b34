// Match expressions and match flows: the test of each arm, bindings, the
// result register, and the subject of a match flow.

#include <gtest/gtest.h>

#include "support.hpp"

namespace {

using namespace kiv::lang;
using namespace kiv::lang::compiler::test;
using compiler::Compiler;
using Val = ::kiv::val::Val;

const std::string shapes = "::app ns\nShape enum {Circle(Int), Square}\n";

std::expected<void, compiler::CompileErrors> compile_with(Compiler& compiler, const std::string& definition,
                                                          std::size_t& before) {
    Compiler prefix;
    if (!compile(prefix, shapes)) throw std::runtime_error("shapes do not compile");
    before = prefix.program.entry_point.size();
    return compile(compiler, shapes + definition);
}

ast::MatchArm arm(std::optional<std::string> type_name, std::optional<std::string> variant,
                  std::optional<std::string> binding = std::nullopt) {
    return ast::MatchArm{std::move(type_name), std::move(variant), std::move(binding), ast::Value::literal(Val::integer(1)),
                         std::nullopt};
}

ast::MatchExpr match_of(std::vector<ast::MatchArm> arms, bool match_all = false) {
    return ast::MatchExpr{ast::Value::literal(Val::integer(0)), std::move(arms), match_all, std::nullopt, std::nullopt};
}

TEST(CompilerMatch, ArmTests) {
    struct Case {
        std::string name;
        ast::MatchArm arm;
        Lines test;  // from the condition's operand on
    };
    const std::vector<Case> cases = {
        {"wildcard", arm(std::nullopt, std::nullopt), {"LoadConst 4 Bool(true)", "Move 3 4", "CondBranchStart StringRef(\"_#0\") 3 0"}},
        {"variant only", arm(std::nullopt, "Square"),
         {"LoadConst 4 Str(\".Square\")", "StrEndsWith 3 2 4", "CondBranchStart StringRef(\"Square#0\") 3 0"}},
        {"type and variant", arm("Shape", "Circle"),
         {"LoadConst 4 Str(\"::app/Shape.Circle\")", "Eq 3 2 4", "CondBranchStart StringRef(\"Shape.Circle#0\") 3 0"}},
        {"type only", arm("Shape", std::nullopt),
         {"LoadConst 4 Str(\"::app/Shape\")", "IsType 3 0 4", "CondBranchStart StringRef(\"Shape#0\") 3 0"}},
        {"a qualified type is used as written", arm("::lib/T", std::nullopt),
         {"LoadConst 4 Str(\"::lib/T\")", "IsType 3 0 4", "CondBranchStart StringRef(\"::lib/T#0\") 3 0"}},
    };
    for (const Case& c : cases) {
        Compiler compiler;
        std::size_t before = 0;
        ASSERT_TRUE(compile_with(compiler, "", before)) << c.name;
        compiler.program.entry_point.clear();
        compiler.next_register = 0;
        compiler.next_branch_id = 0;
        auto result = compiler.compile_match(match_of({c.arm}));
        ASSERT_TRUE(result) << c.name << ": " << result.error();
        Lines expected{"LoadConst 0 Int(0)", "BeginFlow", "LoadConst 1 Null", "GetTypePath 2 0"};
        expected.insert(expected.end(), c.test.begin(), c.test.end());
        const std::string name = c.test.back().substr(16, c.test.back().rfind(' ', c.test.back().rfind(' ') - 1) - 16);
        expected.insert(expected.end(), {"EnterScope", "LoadConst 5 Int(1)", "ExitScope", "CondBranchEnd " + name + " 5", "EndFlow 1"});
        EXPECT_EQ(entry_listing(compiler), expected) << c.name;
        EXPECT_EQ(*result, 1u) << c.name;
    }
}

TEST(CompilerMatch, FlowKindAndShape) {
    using bytecode::FlowKind;
    using ast::ResultModifier;
    struct Case {
        bool match_all;
        std::optional<ResultModifier> modifier;
        FlowKind kind;
        ResultModifier shape;
    };
    const std::vector<Case> cases = {
        {false, std::nullopt, FlowKind::Match, ResultModifier::One},
        {true, std::nullopt, FlowKind::MatchAll, ResultModifier::Map},
        {true, ResultModifier::Vec, FlowKind::MatchAll, ResultModifier::Vec},
        {false, ResultModifier::Map, FlowKind::Match, ResultModifier::Map},
    };
    for (const Case& c : cases) {
        Compiler compiler;
        auto match = match_of({arm(std::nullopt, std::nullopt)}, c.match_all);
        match.result_modifier = c.modifier;
        ASSERT_TRUE(compiler.compile_match(match));
        const auto* begin = compiler.program.entry_point.at(1).get_if<bytecode::op::BeginFlow>();
        ASSERT_NE(begin, nullptr);
        EXPECT_EQ(begin->flow_type, c.kind);
        EXPECT_EQ(begin->result_modifier, c.shape);
    }
}

TEST(CompilerMatch, BindingAndBranchNames) {
    Compiler compiler;
    // Two arms with the same label still get a branch constant each.
    auto result = compiler.compile_match(match_of({arm(std::nullopt, std::nullopt, "whole"), arm(std::nullopt, std::nullopt)}));
    ASSERT_TRUE(result);
    const Lines code = entry_listing(compiler);
    // The binding receives the whole subject, inside the arm's scope.
    EXPECT_EQ(Lines(code.begin() + 7, code.begin() + 11),
              (Lines{"EnterScope", "StoreVar Str(\"whole\") 0", "LoadConst 5 Int(1)", "ExitScope"}));
    EXPECT_EQ(code.at(6), "CondBranchStart StringRef(\"_#0\") 3 0");
    EXPECT_EQ(code.at(11), "CondBranchEnd StringRef(\"_#0\") 5");
    EXPECT_EQ(code.at(14), "CondBranchStart StringRef(\"_#1\") 6 0");
}

TEST(CompilerMatch, Errors) {
    struct Case {
        std::string name;
        ast::MatchExpr match;
        std::string error;
    };
    std::vector<Case> cases;
    cases.push_back({"unknown type", match_of({arm(std::nullopt, std::nullopt), arm("Nope", std::nullopt)}),
                     "Type 'Nope' in match pattern could not be resolved. Type aliases used in match patterns must be "
                     "defined at namespace level, not inside function bodies."});
    cases.push_back({"unknown type with a variant", match_of({arm("Nope", "V")}),
                     "Type 'Nope' in match pattern could not be resolved. Type aliases used in match patterns must be "
                     "defined at namespace level, not inside function bodies."});
    auto failing_body = match_of({arm(std::nullopt, std::nullopt)});
    failing_body.arms[0].body = ast::Value{ast::Unbound{"u"}};
    cases.push_back({"arm body", failing_body, "Unbound reference: u"});
    auto failing_subject = match_of({});
    failing_subject.value = ast::Value{ast::Unbound{"s"}};
    cases.push_back({"subject", failing_subject, "Unbound reference: s"});
    for (const Case& c : cases) {
        Compiler compiler;
        auto result = compiler.compile_match(c.match);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
}

TEST(CompilerMatch, MatchFlows) {
    std::size_t before = 0;
    {
        // The subject is the function's first parameter; short kinds compile the same.
        for (const std::string keyword : {"match", "match-all"}) {
            Compiler compiler;
            auto result = compile_with(compiler, "f " + keyword + " fn (s, t) { Shape.Circle => 1\n => 2 }", before);
            ASSERT_TRUE(result) << result.error().errors.front().to_string();
            const Lines body = function_listing(compiler, compiler.program.functions.size() - 1);
            EXPECT_TRUE(body.at(0).starts_with("LoadVar ") && body.at(0).ends_with(" Str(\"s\")")) << keyword << body.at(0);
            const auto* begin = compiler.program.functions.back().instructions.at(1).get_if<bytecode::op::BeginFlow>();
            ASSERT_NE(begin, nullptr);
            EXPECT_EQ(begin->flow_type, keyword == "match" ? bytecode::FlowKind::Match : bytecode::FlowKind::MatchAll);
        }
    }
    // No arms: Null, and no flow at all.
    Compiler compiler;
    compiler.current_function_params = {"s"};
    ast::Flow empty{ast::FlowType::MatchShort, {ast::Value::literal(Val::integer(5))}, std::nullopt, std::nullopt};
    auto result = compiler.compile_flow(empty);
    ASSERT_TRUE(result);
    EXPECT_EQ(entry_listing(compiler), (Lines{"LoadConst 0 Null"}));
    // Outside a function with parameters there is no subject.
    Compiler outside;
    ast::Flow flow{ast::FlowType::MatchAllShort, {}, std::nullopt, std::nullopt};
    auto failed = outside.compile_flow(flow);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Match flow requires at least one function parameter");
}

}  // namespace
