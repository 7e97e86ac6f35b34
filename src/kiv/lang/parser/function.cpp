// Function definitions, parameter lists, lambdas, parenthesised values,
// direct calls and the type completion of conversion functions.

#include <utility>

#include "kiv/lang/parser/parser.hpp"

namespace kiv::lang::parser {

namespace {

constexpr std::string_view lambda_parameter_message = "Expected parameter name in lambda";
constexpr std::string_view flow_lambda_parameter_message = "Expected parameter name in flow-based lambda";

// Characters (Unicode scalar values) of UTF-8 text.
std::uint64_t character_count(std::string_view text) {
    std::uint64_t count = 0;
    for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

ast::FnArg parameter(std::string name, bool lazy, std::optional<std::string> type_annotation) {
    return ast::FnArg{ast::Var::named(std::move(name)), lazy, std::move(type_annotation)};
}

}  // namespace

ParseResult<std::string> Parser::expect_parameter_name() {
    const Token* token = peek();
    if (token == nullptr) return std::unexpected(error_at_current("Expected parameter name, got EOF"));
    if (token->kind.is(TokenTag::Identifier)) {
        std::string name = token->kind.text();
        advance();
        return name;
    }
    if (token->kind.is(TokenTag::Keyword)) {
        return std::unexpected(error_at_current("'" + std::string(token->kind.as_keyword().word()) +
                                                "' is a reserved keyword and cannot be used as a parameter name"));
    }
    return std::unexpected(error_at_current("Expected parameter name, got: " + engine::debug_text(token->kind)));
}

// `: Type` after a parameter or parameter list, as its canonical text.
ParseResult<std::optional<std::string>> Parser::parse_optional_annotation() {
    if (!at(TokenTag::Colon)) return std::optional<std::string>{};
    advance();
    auto type = parse_type();
    if (!type) return std::unexpected(std::move(type.error()));
    return std::optional<std::string>{type->fmt()};
}

// The parameters after a consumed `(`, up to (not including) the `)`.
// No newline may stand inside the list.
ParseResult<ast::FnArgs> Parser::parse_function_parameters() {
    ast::FnArgs args;
    while (!at(TokenTag::RightParen)) {
        const bool lazy = is_keyword(peek(), Keyword::Lazy);
        if (lazy) advance();
        const bool variadic = at(TokenTag::DotDotDot);
        if (variadic) advance();
        auto name = expect_parameter_name();
        if (!name) return std::unexpected(std::move(name.error()));
        auto annotation = parse_optional_annotation();
        if (!annotation) return std::unexpected(std::move(annotation.error()));
        args.args.push_back(parameter(std::move(*name), lazy, std::move(*annotation)));
        if (variadic) {
            args.variadic = true;
            break;
        }
        if (!at(TokenTag::Comma)) break;
        advance();
    }
    return args;
}

ParseResult<ast::FnDef> Parser::parse_function_definition() {
    if (at(TokenTag::Newline)) skip_newlines();
    if (auto kind = flow_keyword_kind(peek())) {
        advance();
        return parse_flow_function_definition(*kind);
    }
    auto signature = parse_signature();
    if (!signature) return std::unexpected(std::move(signature.error()));
    auto& [args, return_type] = *signature;
    // The body starts on the line of the `)` or the return type.
    auto body = at(TokenTag::LeftBrace) ? parse_function_body() : parse_expression();
    if (!body) return std::unexpected(std::move(body.error()));
    return ast::FnDef{std::move(args), std::move(*body), std::move(return_type)};
}

ParseResult<ast::FnDef> Parser::parse_flow_function_definition(ast::FlowType kind) {
    skip_newlines();
    auto signature = parse_signature();
    if (!signature) return std::unexpected(std::move(signature.error()));
    auto& [args, return_type] = *signature;
    if (at(TokenTag::LeftBrace)) {
        auto block = parse_flow_block(kind);
        if (!block) return std::unexpected(std::move(block.error()));
        return ast::FnDef{std::move(args), std::move(*block), std::move(return_type)};
    }
    auto expression = parse_expression();
    if (!expression) return std::unexpected(std::move(expression.error()));
    ast::Flow flow{kind, {}, std::nullopt, std::nullopt};
    flow.expressions.push_back(std::move(*expression));
    return ast::FnDef{std::move(args), ast::Value{std::move(flow)}, std::move(return_type)};
}

// --- lambdas ---------------------------------------------------------------------------

// The parameters after a consumed `(`: plain names with optional types, no
// trailing comma, no newline. A bad token is consumed before the error.
ParseResult<ast::FnArgs> Parser::parse_lambda_parameters(std::string_view message) {
    ast::FnArgs args;
    if (at(TokenTag::RightParen)) return args;
    for (;;) {
        const Token* token = peek();
        if (token == nullptr) return args;
        const bool is_name = token->kind.is(TokenTag::Identifier);
        std::string name = is_name ? token->kind.text() : std::string();
        advance();
        if (!is_name) return std::unexpected(error_at_current(std::string(message)));
        auto annotation = parse_optional_annotation();
        if (!annotation) return std::unexpected(std::move(annotation.error()));
        args.args.push_back(parameter(std::move(name), false, std::move(*annotation)));
        if (!at(TokenTag::Comma)) return args;
        advance();
    }
}

// `(params)` and an optional return type, which is checked and dropped.
ParseResult<ast::FnArgs> Parser::parse_lambda_head(std::string_view message) {
    if (auto opened = expect(TokenTag::LeftParen); !opened) return std::unexpected(std::move(opened.error()));
    auto args = parse_lambda_parameters(message);
    if (!args) return args;
    if (auto closed = expect(TokenTag::RightParen); !closed) return std::unexpected(std::move(closed.error()));
    if (auto return_type = parse_optional_annotation(); !return_type) {
        return std::unexpected(std::move(return_type.error()));
    }
    return args;
}

ParseResult<ast::Value> Parser::parse_parenthesized() {
    if (at(TokenTag::LeftParen) && lambda_follows_paren()) {
        auto args = parse_lambda_head(lambda_parameter_message);
        if (!args) return std::unexpected(std::move(args.error()));
        auto body = at(TokenTag::LeftBrace) ? parse_function_body() : parse_expression();
        if (!body) return body;
        return ast::Value{ast::Lambda{std::move(*args), ast::Box<ast::Value>(std::move(*body)), std::nullopt}};
    }
    if (auto opened = expect(TokenTag::LeftParen); !opened) return std::unexpected(std::move(opened.error()));
    auto first = parse_expression();
    if (!first) return first;
    if (!at(TokenTag::Comma)) {
        if (auto closed = expect(TokenTag::RightParen); !closed) return std::unexpected(std::move(closed.error()));
        return first;
    }
    ast::Flow list{ast::FlowType::Serial, {}, std::nullopt, std::nullopt};
    list.expressions.push_back(std::move(*first));
    while (at(TokenTag::Comma)) {
        advance();
        auto next = parse_expression();
        if (!next) return next;
        list.expressions.push_back(std::move(*next));
    }
    if (auto closed = expect(TokenTag::RightParen); !closed) return std::unexpected(std::move(closed.error()));
    return ast::Value{std::move(list)};
}

ParseResult<ast::Value> Parser::parse_flow_lambda(ast::FlowType kind) {
    auto args = parse_lambda_head(flow_lambda_parameter_message);
    if (!args) return std::unexpected(std::move(args.error()));
    auto body = parse_flow_block(kind);
    if (!body) return body;
    return ast::Value{ast::Lambda{std::move(*args), ast::Box<ast::Value>(std::move(*body)), kind}};
}

// --- direct calls ------------------------------------------------------------------------

ParseResult<ast::Value> Parser::parse_direct_call(std::string name) {
    std::optional<ast::Source> src;
    if (const Token* paren = peek()) src = token_source(*paren, character_count(name));
    auto args = parse_call_arguments();
    if (!args) return std::unexpected(std::move(args.error()));
    auto result_path = parse_result_path();
    if (!result_path) return std::unexpected(std::move(result_path.error()));
    return ast::Value{ast::FnCall{ast::Box<ast::Value>(var_ref_node(std::move(name))), std::move(*args),
                                  std::move(*result_path), std::move(src)}};
}

// --- conversion functions ------------------------------------------------------------------

ast::Value Parser::complete_conversion_types(ast::Value node, std::string_view source_type,
                                             std::string_view target_type) {
    auto* fn = std::get_if<ast::Value::Fn>(&node.node);
    if (fn == nullptr) return node;
    for (ast::FnDef& def : fn->defs) {
        if (!def.args.args.empty() && !def.args.args.front().type_annotation) {
            def.args.args.front().type_annotation = std::string(source_type);
        }
        if (!def.return_type) def.return_type = std::string(target_type);
    }
    return node;
}

// `(parameters)` and the optional return type.
ParseResult<std::pair<ast::FnArgs, std::optional<std::string>>> Parser::parse_signature() {
    if (auto opened = expect(TokenTag::LeftParen); !opened) return std::unexpected(std::move(opened.error()));
    auto args = parse_function_parameters();
    if (!args) return std::unexpected(std::move(args.error()));
    if (auto closed = expect(TokenTag::RightParen); !closed) return std::unexpected(std::move(closed.error()));
    auto return_type = parse_optional_annotation();
    if (!return_type) return std::unexpected(std::move(return_type.error()));
    return std::pair{std::move(*args), std::move(*return_type)};
}

}  // namespace kiv::lang::parser
