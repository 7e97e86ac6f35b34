// Function and lambda bodies: statements in braces, kept in order as a
// serial flow. A statement is an assignment (written like a definition) or
// an expression; a fixed look-ahead tells them apart.

#include <utility>

#include "kiv/lang/parser/parser.hpp"
#include "kiv/log.hpp"

namespace kiv::lang::parser {

namespace {

spdlog::logger& logger() {
    static spdlog::logger& target = ::kiv::log::target("kiv::lang::parser");
    return target;
}

bool is_tag(const Token* token, TokenTag tag) { return token != nullptr && token->kind.is(tag); }

// Keywords after a name that make the statement an assignment of that name.
bool is_assigned_keyword(Keyword keyword) {
    switch (keyword) {
        case Keyword::Serial:
        case Keyword::Parallel:
        case Keyword::Cond:
        case Keyword::CondAll:
        case Keyword::Match:
        case Keyword::MatchAll: return true;
        default: return false;
    }
}

}  // namespace

ParseResult<ast::Value> Parser::parse_function_body() {
    // Bodies nest through definitions (`a -> B fn () { ... }`) without
    // passing through parse_value.
    auto guard = enter_nesting();
    if (!guard) return std::unexpected(std::move(guard.error()));
    if (auto opened = expect(TokenTag::LeftBrace); !opened) return std::unexpected(std::move(opened.error()));
    std::vector<ast::Value> statements;
    for (;;) {
        skip_newlines();
        if (at(TokenTag::RightBrace)) break;
        if (at(TokenTag::PipeOp)) {
            if (auto continued = continue_last_statement(statements); !continued) {
                return std::unexpected(std::move(continued.error()));
            }
            continue;
        }
        auto statement = parse_body_statement();
        if (!statement) return statement;
        statements.push_back(std::move(*statement));
    }
    advance();
    return ast::Value{ast::Flow{ast::FlowType::Serial, std::move(statements), std::nullopt, std::nullopt}};
}

ParseResult<ast::Value> Parser::parse_body_statement() {
    if (!at(TokenTag::Identifier) || !assignment_follows()) return parse_expression();
    auto definition = parse_variable_definition();
    if (!definition) return std::unexpected(std::move(definition.error()));
    return assignment_node(std::move(definition->first), std::move(definition->second));
}

// A two-element MultipleValues: the variable, then its value.
ast::Value Parser::assignment_node(ast::Var var, ast::Value value) {
    // The value itself is not logged: it may hold secrets.
    logger().trace("Parser: Variable assignment - name: '{}', value: {}", var.sym.name, ast::kind_name(value.kind()));
    ast::Value::MultipleValues assignment;
    assignment.values.push_back(ast::Value{ast::Ref{ast::VarRef{std::move(var), std::nullopt, std::nullopt}}});
    assignment.values.push_back(std::move(value));
    return ast::Value{std::move(assignment)};
}

// A `|>` line continues the previous statement, or the value of a previous
// assignment.
ParseResult<void> Parser::continue_last_statement(std::vector<ast::Value>& statements) {
    logger().trace("Parser: Found pipe continuation in function body");
    if (statements.empty()) {
        return std::unexpected(error_at_current("Pipe operator at start of block with no previous expression"));
    }
    ast::Value* target = &statements.back();
    if (auto* assignment = std::get_if<ast::Value::MultipleValues>(&target->node);
        assignment != nullptr && assignment->values.size() >= 2) {
        target = &assignment->values[1];
    }
    auto continued = parse_pipe_continuation(std::move(*target));
    if (!continued) return std::unexpected(std::move(continued.error()));
    *target = std::move(*continued);
    return {};
}

// Whether the statement at the current identifier assigns to it. Decided on
// the tokens after the name; nothing is consumed.
bool Parser::assignment_follows() const {
    const Token* name = peek();
    std::size_t offset = 1;
    while (is_tag(peek_nth(offset), TokenTag::Newline)) ++offset;
    const Token* next = peek_nth(offset);
    if (next == nullptr) return false;
    switch (next->kind.tag()) {
        case TokenTag::Int:
        case TokenTag::String:
        case TokenTag::Bool:
        case TokenTag::Null:
        case TokenTag::Colon:
        case TokenTag::DoubleColon:
        case TokenTag::LeftBrace:
        case TokenTag::Implements: return true;
        case TokenTag::Keyword: return is_assigned_keyword(next->kind.as_keyword());
        case TokenTag::Identifier: return next->kind.text() == "meta" || name_value_follows(offset);
        case TokenTag::LeftBracket:
            // A gap before the bracket, or `name[]`; `name[0]` is an index access.
            return next->column > name->column + name->length || is_tag(peek_nth(offset + 1), TokenTag::RightBracket);
        case TokenTag::Dot: return assignment_path_follows(offset);
        default: return false;
    }
}

// After `name other`: whether `other` starts a value of the assignment
// (`a b.c`, `a f(1)`, `a b[0]`, `a T {...}`) rather than a statement of its own.
bool Parser::name_value_follows(std::size_t value_offset) const {
    const Token* value = peek_nth(value_offset);
    std::size_t offset = value_offset + 1;
    while (is_tag(peek_nth(offset), TokenTag::Newline)) ++offset;
    const Token* after = peek_nth(offset);
    if (after == nullptr) return true;
    switch (after->kind.tag()) {
        case TokenTag::Dot:
        case TokenTag::LeftParen:
        case TokenTag::LeftBrace: return true;
        case TokenTag::LeftBracket: return after->column <= value->column + value->length;
        default: return false;
    }
}

// `name.a.b v`, `name.a[0].b v`, `name.a[] v`: a target path followed by a
// value. A call or a bare path is an expression.
bool Parser::assignment_path_follows(std::size_t dot_offset) const {
    std::size_t dot = dot_offset;
    for (;;) {
        if (!is_tag(peek_nth(dot + 1), TokenTag::Identifier)) return false;
        const Token* after_key = peek_nth(dot + 2);
        if (after_key == nullptr) return false;
        switch (after_key->kind.tag()) {
            case TokenTag::Dot: dot += 2; continue;
            case TokenTag::LeftParen:
            case TokenTag::RightBrace:
            case TokenTag::Newline: return false;
            case TokenTag::LeftBracket: break;
            default: return true;
        }
        const Token* inside = peek_nth(dot + 3);
        if (is_tag(inside, TokenTag::RightBracket)) return true;
        if (!is_tag(inside, TokenTag::Int) || !is_tag(peek_nth(dot + 4), TokenTag::RightBracket)) return false;
        const Token* after_index = peek_nth(dot + 5);
        if (is_tag(after_index, TokenTag::Dot)) {
            dot += 5;
            continue;
        }
        return !is_tag(after_index, TokenTag::LeftParen);
    }
}

}  // namespace kiv::lang::parser
