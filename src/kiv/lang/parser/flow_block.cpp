// The braced block of a flow function or flow-based lambda: match arms,
// conditional branches or named steps, by the flow's kind.

#include <string>
#include <utility>

#include "kiv/lang/parser/parser.hpp"

namespace kiv::lang::parser {

namespace {

// Tokens after a leading name that keep the name in expression position.
bool keeps_name_in_expression(const Token* next) {
    if (next == nullptr) return false;
    switch (next->kind.tag()) {
        case TokenTag::Dot:
        case TokenTag::Comma:
        case TokenTag::LeftParen:
        case TokenTag::RightBrace:
        case TokenTag::Pipe:
        case TokenTag::Newline: return true;
        default: return false;
    }
}

}  // namespace

ParseResult<ast::Value> Parser::parse_flow_block(ast::FlowType kind) {
    if (auto opened = expect(TokenTag::LeftBrace); !opened) return std::unexpected(std::move(opened.error()));
    std::vector<ast::Value> elements;
    for (;;) {
        skip_newlines();
        if (at(TokenTag::RightBrace)) break;
        if (auto element = parse_flow_element(kind, elements); !element) {
            return std::unexpected(std::move(element.error()));
        }
        skip_element_separator();
    }
    advance();
    return ast::Value{ast::Flow{kind, std::move(elements), std::nullopt, std::nullopt}};
}

// Reads one element by the kind and appends what it yields.
ParseResult<void> Parser::parse_flow_element(ast::FlowType kind, std::vector<ast::Value>& elements) {
    switch (kind) {
        case ast::FlowType::Match:
        case ast::FlowType::MatchAll: {
            auto arm = parse_flow_match_arm();
            if (!arm) return std::unexpected(std::move(arm.error()));
            elements.push_back(std::move(*arm));
            return {};
        }
        case ast::FlowType::Cond:
        case ast::FlowType::CondAll: {
            auto branch = parse_conditional_item();
            if (!branch) return std::unexpected(std::move(branch.error()));
            elements.push_back(std::move(*branch));
            return {};
        }
        default: return parse_flow_step(elements);
    }
}

// A match arm that carries the place of its first token.
ParseResult<ast::Value> Parser::parse_flow_match_arm() {
    const Token* token = peek();
    if (token == nullptr) {
        return std::unexpected(error_in_place("Unexpected end of file in match arm", ErrorSpot{0, 0, 0}, false));
    }
    const ErrorSpot start{token->line, token->column, token->position};
    if (!token->kind.is(TokenTag::Identifier) && !token->kind.is(TokenTag::DoubleColon) &&
        !token->kind.is(TokenTag::Arrow)) {
        return std::unexpected(error_in_place("Expected type or variant name in match arm", start, false));
    }
    auto arm = parse_match_arm(start);
    if (!arm) return std::unexpected(std::move(arm.error()));
    arm->src = ast::Source{file_, start.line, start.column, start.position, 0};
    return ast::Value{ast::Box<ast::MatchArm>(std::move(*arm))};
}

// `name value` or an unnamed `value`: two elements, the step's name and value.
ParseResult<void> Parser::parse_flow_step(std::vector<ast::Value>& elements) {
    std::optional<std::string> name;
    if (at(TokenTag::Identifier) && !keeps_name_in_expression(peek_nth(1))) {
        name = peek()->kind.text();
        advance();
    }
    auto value = parse_expression();
    if (!value) return std::unexpected(std::move(value.error()));
    append_step(elements, std::move(name), std::move(*value));
    return {};
}

void Parser::append_step(std::vector<ast::Value>& elements, std::optional<std::string> name, ast::Value value) {
    // An unnamed step is named after its value, so steps nested inside the
    // value take lower numbers.
    if (!name) name = "$var_" + std::to_string(next_counter());
    elements.push_back(var_ref_node(std::move(*name)));
    elements.push_back(std::move(value));
}

}  // namespace kiv::lang::parser
