#pragma once
// Helpers of the flow, function, type, match and block parser tests: parsers
// over short texts and a compact shape of a tree that leaves out source
// positions, so that tables stay readable.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/lang/ast/ast.hpp"
#include "kiv/lang/engine/lexer.hpp"
#include "kiv/lang/parser/parser.hpp"

namespace kiv_parser_b_test {

namespace ast = ::kiv::lang::ast;
namespace engine = ::kiv::lang::engine;
using ::kiv::lang::parser::ParseError;
using ::kiv::lang::parser::Parser;
using ::kiv::lang::parser::ParseResult;

// Whether the token vector keeps its final Eof. Without it the parser runs
// out of tokens, which is how the end-of-file messages are reached.
enum class Ending { Eof, Exhausted };

inline std::vector<engine::Token> tokens_of(std::string_view text, Ending ending = Ending::Eof) {
    auto tokenized = engine::tokenize_source(text);
    EXPECT_TRUE(tokenized.errors.empty()) << text;
    std::erase_if(tokenized.tokens, [](const engine::Token& token) {
        return token.kind.is(engine::TokenTag::LineComment) || token.kind.is(engine::TokenTag::BlockComment);
    });
    if (ending == Ending::Exhausted) tokenized.tokens.pop_back();
    return std::move(tokenized.tokens);
}

inline std::string path_text(const ast::DeepPath& path) {
    return std::visit(
        [](const auto& step) -> std::string {
            using T = std::decay_t<decltype(step)>;
            if constexpr (std::is_same_v<T, ast::DeepPath::Index>) return "[" + std::to_string(step.index) + "]";
            else if constexpr (std::is_same_v<T, ast::DeepPath::Key>) return "." + step.key;
            else if constexpr (std::is_same_v<T, ast::DeepPath::DynamicIndex>) return "[" + step.name + "]";
            else if constexpr (std::is_same_v<T, ast::DeepPath::Chain>) return path_text(*step.first) + path_text(*step.second);
            else return "[]";
        },
        path.step);
}

inline std::string shape(const ast::Value& value);

inline std::string shapes(const std::vector<ast::Value>& values) {
    std::string text;
    for (const auto& value : values) text += (text.empty() ? "" : ", ") + shape(value);
    return text;
}

inline std::string modifier_text(const std::optional<ast::ResultModifier>& modifier) {
    return modifier ? "|" + std::string(ast::result_modifier_name(*modifier)) : "";
}

inline std::string parameters_text(const ast::FnArgs& args) {
    std::string text = "(";
    for (std::size_t i = 0; i < args.args.size(); ++i) {
        const auto& arg = args.args[i];
        if (i > 0) text += ", ";
        if (arg.lazy) text += "lazy ";
        if (args.variadic && i + 1 == args.args.size()) text += "...";
        text += arg.var.sym.name;
        if (arg.type_annotation) text += ": " + *arg.type_annotation;
    }
    return text + ")";
}

inline std::string arm_text(const ast::MatchArm& arm) {
    std::string text = arm.type_name.value_or("");
    if (arm.variant) text += "." + *arm.variant;
    if (arm.binding) text += "(" + *arm.binding + ")";
    return text + (text.empty() ? "=> " : " => ") + shape(arm.body);
}

// Literals as their display text, references as written, calls as name(args),
// flows as Kind[items]|Modifier, branches as cond(label: c => body),
// assignments as {name = value}.
inline std::string shape(const ast::Value& value) {
    using V = ast::Value;
    switch (value.kind()) {
        case V::Kind::Val: return value.as<V::Literal>().val.to_string();
        case V::Kind::Ref: {
            const auto& ref = value.as<ast::Ref>().ref;
            if (const auto* var = std::get_if<ast::VarRef>(&ref)) {
                return var->var.sym.name + (var->var.deep_path ? path_text(*var->var.deep_path) : "");
            }
            const auto& ns = std::get<ast::NsRef>(ref);
            return ns.ns.to_string() + (ns.function_name ? "/" + *ns.function_name : "");
        }
        case V::Kind::FnCall: {
            const auto& call = value.as<ast::FnCall>();
            std::string text = shape(*call.function) + "(";
            for (std::size_t i = 0; i < call.args.size(); ++i) {
                text += (i > 0 ? ", " : "") + std::string(call.args[i].spread ? "..." : "") + shape(call.args[i].value);
            }
            return text + ")" + (call.result_path ? path_text(*call.result_path) : "");
        }
        case V::Kind::Flow: {
            const auto& flow = value.as<ast::Flow>();
            return std::string(ast::flow_type_name(flow.flow_type)) + "[" + shapes(flow.expressions) + "]" +
                   modifier_text(flow.result_modifier);
        }
        case V::Kind::Fn: {
            std::string text = "fn{";
            const auto& defs = value.as<V::Fn>().defs;
            for (std::size_t i = 0; i < defs.size(); ++i) {
                text += (i > 0 ? "; " : "") + parameters_text(defs[i].args) +
                        (defs[i].return_type ? ": " + *defs[i].return_type : "") + " " + shape(defs[i].body);
            }
            return text + "}";
        }
        case V::Kind::Lambda: {
            const auto& lambda = value.as<ast::Lambda>();
            std::string kind = lambda.flow_type ? "<" + std::string(ast::flow_type_name(*lambda.flow_type)) + ">" : "";
            return "lambda" + kind + parameters_text(lambda.args) + " " + shape(*lambda.body);
        }
        case V::Kind::Cond: {
            const auto& cond = value.as<V::Cond>();
            const bool plain = cond.flow.flow_type == ast::FlowType::Serial && cond.flow.expressions.size() == 1 &&
                               !cond.flow.result_modifier && !cond.flow.src;
            return "cond(" + (cond.label ? *cond.label + ": " : std::string()) + shape(*cond.condition) + " => " +
                   (plain ? shape(cond.flow.expressions.front()) : "?" + shape(ast::Value{cond.flow})) + ")";
        }
        case V::Kind::MultipleValues: {
            const auto& values = value.as<V::MultipleValues>().values;
            std::string text = "{";
            for (std::size_t i = 0; i < values.size(); ++i) text += (i > 0 ? " = " : "") + shape(values[i]);
            return text + "}";
        }
        case V::Kind::Match: {
            const auto& match = value.as<ast::MatchExpr>();
            std::string text = std::string(match.match_all ? "match-all" : "match") +
                               modifier_text(match.result_modifier) + " " + shape(*match.value) + " {";
            for (std::size_t i = 0; i < match.arms.size(); ++i) text += (i > 0 ? ", " : "") + arm_text(match.arms[i]);
            return text + "}";
        }
        case V::Kind::MatchArm: return "arm(" + arm_text(*value.as<ast::Box<ast::MatchArm>>()) + ")";
        case V::Kind::TypeDef: return "type " + value.as<ast::TypeDef>().name.name;
        case V::Kind::Raw: return "!" + shape(*value.as<V::Raw>().value);
        case V::Kind::Do: return "do " + shape(*value.as<V::Do>().value);
        case V::Kind::VariadicExpansion: return "..." + value.as<V::VariadicExpansion>().name;
        default: return std::string(ast::kind_name(value.kind()));
    }
}

// The shape of a parsed value, or "error: " and the message.
inline std::string shape_or_error(const ParseResult<ast::Value>& result) {
    return result ? shape(*result) : "error: " + result.error().message;
}

inline std::string expression_shape(std::string_view text, Ending ending = Ending::Eof) {
    Parser parser(tokens_of(text, ending));
    return shape_or_error(parser.parse_expression());
}

// The error of parsing an expression; fails the test when it parses.
inline ParseError expression_error(std::string_view text, Ending ending = Ending::Eof) {
    Parser parser(tokens_of(text, ending));
    auto result = parser.parse_expression();
    EXPECT_FALSE(result) << text << " parsed as " << (result ? shape(*result) : "");
    return result ? ParseError{} : result.error();
}

}  // namespace kiv_parser_b_test
