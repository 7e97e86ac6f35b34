#pragma once
// Helpers of the parser tests: parse a source or one expression, and print
// a node as a compact shape without source locations, so that tables of
// cases stay readable.
//
// Shapes: literals as written (`1`, `"x"`, `{a: 1}`, `[1, 2]`), embedded
// nodes as `<...>`, references as `a.b[0][@i][]` or `::ns::x/f`, calls as
// `callee(arg, ...spread)` followed by their result path, flows as
// `Serial{a, b}`, `!x`, `do x`, `...xs`, templates as `tpl("x", a)`,
// function values as `fn/2` (the number of definitions), type definitions as
// `type(Name)`, conversions as `impl(A->B)`; other kinds by their kind name.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "kiv/lang/ast/ast_node.hpp"
#include "kiv/lang/engine/lexer.hpp"
#include "kiv/lang/parser/parser.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::parser::test {

inline std::string shape(const ast::Value& value);

inline std::string path_shape(const ast::DeepPath& path) {
    return std::visit(
        [](const auto& step) -> std::string {
            using S = std::decay_t<decltype(step)>;
            if constexpr (std::is_same_v<S, ast::DeepPath::Index>) return "[" + std::to_string(step.index) + "]";
            else if constexpr (std::is_same_v<S, ast::DeepPath::Key>) return "." + step.key;
            else if constexpr (std::is_same_v<S, ast::DeepPath::DynamicIndex>) return "[@" + step.name + "]";
            else if constexpr (std::is_same_v<S, ast::DeepPath::Chain>)
                return path_shape(*step.first) + path_shape(*step.second);
            else return "[]";
        },
        path.step);
}

inline std::string val_shape(const ::kiv::val::Val& val) {
    using ::kiv::val::Kind;
    switch (val.kind()) {
        case Kind::Str: {
            std::string out;
            ::kiv::val::write_debug_quoted(out, val.as_str());
            return out;
        }
        case Kind::Vec: {
            std::string out = "[";
            for (std::size_t i = 0; i < val.as_vec().size(); ++i)
                out += (i ? ", " : "") + val_shape(val.as_vec()[i]);
            return out + "]";
        }
        case Kind::Map: {
            std::string out = "{";
            bool first = true;
            for (const auto& [key, item] : val.as_map()) {
                out += (first ? "" : ", ") + std::string(key.as_str()) + ": " + val_shape(item);
                first = false;
            }
            return out + "}";
        }
        case Kind::Box:
            if (const auto* node = val.as_box().as<ast::AstNode>()) return "<" + shape(node->node()) + ">";
            return val.as_box().debug_string();
        default: return val.to_string();
    }
}

inline std::string ref_shape(const ast::Ref& ref) {
    if (const auto* var = std::get_if<ast::VarRef>(&ref.ref)) {
        std::string out = var->var.sym.name;
        if (var->var.deep_path) out += path_shape(*var->var.deep_path);
        return out;
    }
    const auto& ns = std::get<ast::NsRef>(ref.ref);
    std::string out = ns.ns.to_string();
    if (ns.function_name) out += "/" + *ns.function_name;
    return out;
}

inline std::string shape(const ast::Value& value) {
    using V = ast::Value;
    if (const auto* lit = value.if_is<V::Literal>()) return val_shape(lit->val);
    if (const auto* ref = value.if_is<ast::Ref>()) return ref_shape(*ref);
    if (const auto* call = value.if_is<ast::FnCall>()) {
        std::string out = shape(*call->function) + "(";
        for (std::size_t i = 0; i < call->args.size(); ++i)
            out += (i ? ", " : "") + std::string(call->args[i].spread && !call->args[i].value.is<V::VariadicExpansion>() ? "..." : "") + shape(call->args[i].value);
        out += ")";
        if (call->result_path) out += path_shape(*call->result_path);
        return out;
    }
    if (const auto* flow = value.if_is<ast::Flow>()) {
        std::string out(ast::flow_type_name(flow->flow_type));
        if (flow->result_modifier) out += "|" + std::string(ast::result_modifier_name(*flow->result_modifier));
        out += "{";
        for (std::size_t i = 0; i < flow->expressions.size(); ++i)
            out += (i ? ", " : "") + shape(flow->expressions[i]);
        return out + "}";
    }
    if (const auto* fn = value.if_is<V::Fn>()) return "fn/" + std::to_string(fn->defs.size());
    if (const auto* def = value.if_is<ast::TypeDef>()) return "type(" + def->name.name + ")";
    if (const auto* impl = value.if_is<ast::Box<ast::TypeImplementation>>())
        return "impl(" + (*impl)->source_type + "->" + (*impl)->target_type + ")";
    if (const auto* raw = value.if_is<V::Raw>()) return "!" + shape(*raw->value);
    if (const auto* d = value.if_is<V::Do>()) return "do " + shape(*d->value);
    if (const auto* spread = value.if_is<V::VariadicExpansion>()) return "..." + spread->name;
    if (const auto* tpl = value.if_is<ast::TemplateLiteral>()) {
        std::string out = "tpl(";
        for (std::size_t i = 0; i < tpl->parts.size(); ++i) {
            out += i ? ", " : "";
            if (const auto* text = std::get_if<ast::TemplatePart::Text>(&tpl->parts[i].part)) {
                ::kiv::val::write_debug_quoted(out, text->text);
            } else {
                out += shape(*std::get<ast::TemplatePart::Expression>(tpl->parts[i].part).value);
            }
        }
        return out + ")";
    }
    return std::string(ast::kind_name(value.kind()));
}

// The error of a result that must have failed; a success is reported as a
// test failure (reading error() of a success would be undefined).
template <class T>
ParseError failure(const ParseResult<T>& result) {
    if (result) {
        ADD_FAILURE() << "parsed where an error was expected";
        return ParseError{.message = "<parsed>", .file = std::nullopt, .source = std::nullopt};
    }
    return result.error();
}

// The tokens without the final Eof: the cursor runs out as it does once a
// rule has consumed the Eof.
inline std::vector<Token> tokens_without_eof(std::string_view source) {
    auto tokens = engine::tokenize_source(source).tokens;
    tokens.pop_back();
    return tokens;
}

// One expression from a parser without file or source, like a template's.
inline ParseResult<ast::Value> parse_one(std::string_view source) {
    auto tokenized = engine::tokenize_source(source);
    EXPECT_TRUE(tokenized.errors.empty()) << source;
    std::erase_if(tokenized.tokens, [](const Token& token) {
        return token.kind.is(TokenTag::LineComment) || token.kind.is(TokenTag::BlockComment);
    });
    Parser parser(std::move(tokenized.tokens));
    return parser.parse_expression();
}

inline std::string shape_of(std::string_view source) {
    auto value = parse_one(source);
    if (!value) return "error: " + value.error().message;
    return shape(*value);
}

inline std::string error_of(std::string_view source) {
    auto value = parse_one(source);
    if (value) return "parsed: " + shape(*value);
    return value.error().message;
}

// A whole source as the engine parses a file.
inline ParseResult<ast::Program> parse_file(std::string_view source) { return parse_source(source, "main.kiv"); }

// The definitions of the namespace that is current at the end, as (Var, Value).
inline std::vector<std::pair<ast::Var, ast::Value>> definitions(const ast::Program& program) {
    const ast::Namespace& ns = program.namespaces.at(program.current);
    return {ns.scope.begin(), ns.scope.end()};
}

// The single definition of a one-statement source.
inline std::pair<ast::Var, ast::Value> definition_of(std::string_view source) {
    auto program = parse_file(source);
    if (!program) {
        ADD_FAILURE() << source << ": " << program.error().to_string();
        return {ast::Var::named("<error>"), ast::Value::literal({})};
    }
    auto defs = definitions(*program);
    EXPECT_EQ(defs.size(), 1u) << source;
    if (defs.empty()) return {ast::Var::named("<none>"), ast::Value::literal({})};
    return defs.front();
}

inline std::string file_error_of(std::string_view source) {
    auto program = parse_file(source);
    return program ? "parsed" : program.error().message;
}

}  // namespace kiv::lang::parser::test
