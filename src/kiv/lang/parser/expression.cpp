// Expressions with pipe stages and result modifiers, and the keyword flows
// `serial`, `parallel`, `cond` and `cond-all`.

#include <utility>

#include "kiv/lang/parser/parser.hpp"

namespace kiv::lang::parser {

namespace {

bool is_pipe_flow(const ast::Value& value) {
    const auto* flow = value.if_is<ast::Flow>();
    return flow != nullptr && flow->flow_type == ast::FlowType::Pipe;
}

// Appends a stage: a pipe flow grows, anything else becomes the first stage.
ast::Value add_pipe_stage(ast::Value expression, ast::Value stage) {
    if (is_pipe_flow(expression)) {
        expression.as<ast::Flow>().expressions.push_back(std::move(stage));
        return expression;
    }
    ast::Flow flow{ast::FlowType::Pipe, {}, std::nullopt, std::nullopt};
    flow.expressions.push_back(std::move(expression));
    flow.expressions.push_back(std::move(stage));
    return ast::Value{std::move(flow)};
}

}  // namespace

// --- shared helpers of the second grammar group ------------------------------------

std::optional<ast::FlowType> Parser::flow_keyword_kind(const Token* token) {
    if (token == nullptr || !token->kind.is(TokenTag::Keyword)) return std::nullopt;
    switch (token->kind.as_keyword()) {
        case Keyword::Serial: return ast::FlowType::Serial;
        case Keyword::Parallel: return ast::FlowType::Parallel;
        case Keyword::Cond: return ast::FlowType::Cond;
        case Keyword::CondAll: return ast::FlowType::CondAll;
        default: return std::nullopt;
    }
}

bool Parser::is_keyword(const Token* token, Keyword keyword) {
    return token != nullptr && token->kind.is(TokenTag::Keyword) && token->kind.as_keyword() == keyword;
}

ast::Value Parser::var_ref_node(std::string name) {
    return ast::Value{ast::Ref{ast::VarRef{ast::Var::named(std::move(name)), std::nullopt, std::nullopt}}};
}

ast::Value Parser::cond_branch(std::optional<std::string> label, ast::Value condition, ast::Value body) {
    ast::Flow flow{ast::FlowType::Serial, {}, std::nullopt, std::nullopt};
    flow.expressions.push_back(std::move(body));
    return ast::Value{ast::Value::Cond{std::move(label), ast::Box<ast::Value>(std::move(condition)), std::move(flow)}};
}

Parser::ErrorSpot Parser::current_spot() const {
    const Token* token = peek();
    if (token == nullptr) return ErrorSpot{};
    return ErrorSpot{token->line, token->column, token->position};
}

ParseError Parser::error_in_place(std::string message, ErrorSpot spot, bool with_source) const {
    ParseError error;
    error.message = std::move(message);
    error.file = file_;
    error.line = spot.line;
    error.column = spot.column;
    error.position = spot.position;
    error.length = 1;
    if (with_source) error.source = source_;
    return error;
}

void Parser::skip_element_separator() {
    if (at(TokenTag::Comma)) {
        advance();
        skip_newlines();
        return;
    }
    if (!at(TokenTag::Newline)) return;
    skip_newlines();
    if (at(TokenTag::Comma)) {
        advance();
        skip_newlines();
    }
}

// --- expressions ---------------------------------------------------------------------

ParseResult<ast::Value> Parser::parse_expression() {
    auto first = parse_value();
    if (!first) return first;
    return extend_expression(std::move(*first));
}

// The pipe stages and the result modifier after a primary value. Kept out of
// parse_expression so that the frame every nesting level passes through
// stays small.
ParseResult<ast::Value> Parser::extend_expression(ast::Value value) {
    auto expression = parse_pipe_continuation(std::move(value));
    if (!expression || !at(TokenTag::Pipe) || !is_pipe_flow(*expression)) return expression;
    auto modifier = parse_result_modifier();
    if (!modifier) return std::unexpected(std::move(modifier.error()));
    expression->as<ast::Flow>().result_modifier = *modifier;
    return expression;
}

ParseResult<ast::Value> Parser::parse_pipe_continuation(ast::Value node) {
    for (;;) {
        skip_newlines();
        if (!at(TokenTag::PipeOp)) return node;
        auto stage = parse_pipe_stage();
        if (!stage) return stage;
        node = add_pipe_stage(std::move(node), std::move(*stage));
    }
}

// At `|>`: the stage after it, a primary value that may start on a later line.
ParseResult<ast::Value> Parser::parse_pipe_stage() {
    advance();
    skip_newlines();
    return parse_value();
}

ParseResult<ast::ResultModifier> Parser::parse_result_modifier() {
    advance();  // the `|`
    const Token* token = peek();
    if (token == nullptr || !token->kind.is(TokenTag::Identifier)) {
        return std::unexpected(error_at_current("Expected result modifier after |"));
    }
    std::string name = token->kind.text();
    advance();
    if (name == "one") return ast::ResultModifier::One;
    if (name == "map") return ast::ResultModifier::Map;
    if (name == "vec") return ast::ResultModifier::Vec;
    return std::unexpected(error_at_current("Unknown result modifier: " + name));
}

// --- keyword flows ----------------------------------------------------------------------

ParseResult<ast::Value> Parser::parse_flow() {
    auto kind = flow_keyword_kind(peek());
    if (!kind) return std::unexpected(error_at_current("Expected flow keyword"));
    advance();
    if (at(TokenTag::LeftParen) && lambda_follows_paren()) return parse_flow_lambda(*kind);

    ast::Flow flow{*kind, {}, std::nullopt, std::nullopt};
    if (at(TokenTag::Pipe)) {
        auto modifier = parse_result_modifier();
        if (!modifier) return std::unexpected(std::move(modifier.error()));
        flow.result_modifier = *modifier;
    }
    if (at(TokenTag::LeftParen)) return parse_flow_list_form(std::move(flow));
    if (at(TokenTag::LeftBrace)) return parse_flow_block_form(std::move(flow));
    auto item = parse_expression();
    if (!item) return item;
    flow.expressions.push_back(std::move(*item));
    return ast::Value{std::move(flow)};
}

// `(a, b, c)`: no newline may follow the `(` or a comma.
ParseResult<ast::Value> Parser::parse_flow_list_form(ast::Flow flow) {
    advance();
    while (!at(TokenTag::RightParen)) {
        auto item = parse_expression();
        if (!item) return item;
        flow.expressions.push_back(std::move(*item));
        if (!at(TokenTag::Comma)) break;
        advance();
    }
    if (auto closed = expect(TokenTag::RightParen); !closed) return std::unexpected(std::move(closed.error()));
    return ast::Value{std::move(flow)};
}

// `{ ... }`: items and conditional branches, with or without separators.
ParseResult<ast::Value> Parser::parse_flow_block_form(ast::Flow flow) {
    advance();
    for (;;) {
        skip_newlines();
        if (at(TokenTag::RightBrace)) break;
        auto item = parse_conditional_item();
        if (!item) return item;
        flow.expressions.push_back(std::move(*item));
        skip_element_separator();
    }
    advance();
    return ast::Value{std::move(flow)};
}

// `=> body`, `condition => body`, or an expression standing alone: an item of
// a braced keyword flow or an element of a conditional flow block.
ParseResult<ast::Value> Parser::parse_conditional_item() {
    if (at(TokenTag::Arrow)) return parse_branch_after(true_literal());
    auto expression = parse_expression();
    if (!expression || !at(TokenTag::Arrow)) return expression;
    return parse_branch_after(std::move(*expression));
}

// At the `=>` after `condition`.
ParseResult<ast::Value> Parser::parse_branch_after(ast::Value condition) {
    advance();
    auto branch = parse_branch_body();
    if (!branch) return std::unexpected(std::move(branch.error()));
    return cond_branch(std::move(branch->label), std::move(condition), std::move(branch->body));
}

ast::Value Parser::true_literal() { return ast::Value::literal(::kiv::val::Val::boolean(true)); }

// --- branch bodies ----------------------------------------------------------------------

ParseResult<Parser::BranchBody> Parser::parse_branch_body() {
    std::optional<std::string> label;
    if (const Token* token = peek(); token != nullptr && token->kind.is(TokenTag::Identifier)) {
        std::size_t offset = 1;
        while (peek_nth(offset) != nullptr && peek_nth(offset)->kind.is(TokenTag::Newline)) ++offset;
        const Token* next = peek_nth(offset);
        if (next != nullptr && (next->kind.is(TokenTag::LeftBrace) || flow_keyword_kind(next))) {
            label = token->kind.text();
            advance();
            skip_newlines();
        }
    }
    auto body = parse_expression();
    if (!body) return std::unexpected(std::move(body.error()));
    return BranchBody{std::move(label), std::move(*body)};
}

// --- flow-based and parenthesised lambda test --------------------------------------------

const Parser::TokenStructure& Parser::token_structure() const {
    if (structure_.built && structure_.token_count == tokens_.size()) return structure_;
    structure_ = TokenStructure{};
    structure_.closing_paren.assign(tokens_.size(), TokenStructure::none);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
        switch (tokens_[i].kind.tag()) {
            case TokenTag::LeftParen: open.push_back(i); break;
            case TokenTag::RightParen:
                if (!open.empty()) {
                    structure_.closing_paren[open.back()] = i;
                    open.pop_back();
                }
                break;
            case TokenTag::LeftBrace: structure_.last_left_brace = i; break;
            default: break;
        }
    }
    structure_.token_count = tokens_.size();
    structure_.built = true;
    return structure_;
}

// The current `(` opens a lambda: its `)` is followed (newlines aside) by `{`,
// or by `:` with a `{` somewhere after it. Answered from a table built once,
// so the test never rescans the tokens.
bool Parser::lambda_follows_paren() const {
    const TokenStructure& structure = token_structure();
    std::size_t open = cursor_.position;
    if (open >= structure.closing_paren.size()) return false;
    std::size_t close = structure.closing_paren[open];
    if (close == TokenStructure::none) return false;
    std::size_t next = close + 1;
    while (next < tokens_.size() && tokens_[next].kind.is(TokenTag::Newline)) ++next;
    if (next >= tokens_.size()) return false;
    if (tokens_[next].kind.is(TokenTag::LeftBrace)) return true;
    return tokens_[next].kind.is(TokenTag::Colon) && structure.last_left_brace != TokenStructure::none &&
           structure.last_left_brace > next;
}

}  // namespace kiv::lang::parser
