// Values that start with a name: references with access paths, qualified
// references, calls and their arguments, and gap-free namespace paths.

#include "kiv/lang/parser/parser.hpp"

namespace kiv::lang::parser {

ParseResult<ast::Value> Parser::parse_reference(std::string name) {
    const Token name_token = *peek();
    advance();
    if ((name == "if" || name == "else") && at(TokenTag::LeftBrace))
        return std::unexpected(error_at_current(if_else_hint(name)));
    if (at(TokenTag::LeftParen)) return parse_direct_call(std::move(name));

    const Token* next = peek();
    // Located at the name itself, so reports about the reference point at it.
    ast::Source src = token_source(name_token, name_token.length);
    const bool bracket_touches = at(TokenTag::LeftBracket) && next->position == name_token.position + name_token.length;
    std::optional<ast::DeepPath> path;
    if (at(TokenTag::Dot) || bracket_touches) {
        auto steps = parse_access_steps();
        if (!steps) return std::unexpected(std::move(steps.error()));
        path = std::move(*steps);
    }

    ast::Var var = ast::Var::named(std::move(name));
    var.deep_path = std::move(path);
    ast::Value reference{ast::Ref{ast::VarRef{.var = std::move(var), .data = std::nullopt, .src = std::move(src)}}};
    if (at(TokenTag::LeftParen)) return parse_call_on(std::move(reference));
    return reference;
}

ParseResult<std::optional<ast::DeepPath>> Parser::parse_access_steps() {
    std::vector<ast::PathStep> steps;
    while (at(TokenTag::Dot) || at(TokenTag::LeftBracket)) {
        // Paths are walked recursively downstream; a step is one level.
        if (steps.size() >= max_nesting) return std::unexpected(error_at_current("Expression nested too deeply"));
        auto step = parse_access_step();
        if (!step) return std::unexpected(std::move(step.error()));
        steps.push_back(std::move(*step));
    }
    if (steps.empty()) return std::optional<ast::DeepPath>{};
    return std::optional<ast::DeepPath>{ast::DeepPath::from_steps(std::move(steps))};
}

ParseResult<ast::PathStep> Parser::parse_access_step() {
    const bool dot = at(TokenTag::Dot);
    advance();
    // The token after `.` or `[` is taken whatever it is, so the "got" errors
    // stand at the token after it.
    const Token* token = peek();
    if (token == nullptr)
        return std::unexpected(
            error_at_current(dot ? "Expected identifier after dot" : "Expected index or key in brackets"));
    advance();
    if (dot) {
        if (auto text = token_name_text(*token)) return ast::PathStep{ast::PathStep::Key{std::move(*text)}};
        return std::unexpected(error_at_current("Expected identifier after dot, got " + engine::debug_text(token->kind)));
    }

    ast::PathStep step;
    switch (token->kind.tag()) {
        case TokenTag::RightBracket: return ast::PathStep{ast::PathStep::Append{}};
        // A negative index keeps its 64 bits and selects nothing.
        case TokenTag::Int: step.step = ast::PathStep::Index{static_cast<std::uint64_t>(token->kind.as_int())}; break;
        case TokenTag::String: step.step = ast::PathStep::Key{token->kind.text()}; break;
        case TokenTag::Identifier: step.step = ast::PathStep::DynamicIndex{token->kind.text()}; break;
        default:
            return std::unexpected(error_at_current("Expected integer, identifier, or string in brackets, got " +
                                                    engine::debug_text(token->kind)));
    }
    if (auto bracket = expect(TokenTag::RightBracket); !bracket) return std::unexpected(std::move(bracket.error()));
    return step;
}

ParseResult<ast::Value> Parser::parse_qualified_reference() {
    if (auto colons = expect(TokenTag::DoubleColon); !colons) return std::unexpected(std::move(colons.error()));
    std::vector<std::string> segments;
    std::optional<std::string> function_name;
    while (true) {
        auto name = expect_name();
        if (!name) return std::unexpected(std::move(name.error()));
        segments.push_back(std::move(*name));
        if (at(TokenTag::DoubleColon)) {
            advance();
            continue;
        }
        if (at(TokenTag::Slash)) {
            advance();
            auto function = expect_name();
            if (!function) return std::unexpected(std::move(function.error()));
            function_name = std::move(*function);
        }
        break;
    }
    ast::Value reference{ast::Ref{ast::NsRef{
        .ns = ast::NsPath::from_segments(segments), .src = std::nullopt, .function_name = std::move(function_name)}}};
    if (at(TokenTag::LeftParen)) return parse_call_on(std::move(reference));
    return reference;
}

ParseResult<ast::Value> Parser::parse_call_on(ast::Value callee) {
    const Token* paren = peek();
    std::optional<ast::Source> src;
    if (paren != nullptr) src = token_source(*paren, 1);
    auto args = parse_call_arguments();
    if (!args) return std::unexpected(std::move(args.error()));
    auto result_path = parse_result_path();
    if (!result_path) return std::unexpected(std::move(result_path.error()));
    return ast::Value{ast::FnCall{
        .function = std::move(callee), .args = std::move(*args), .result_path = std::move(*result_path), .src = src}};
}

ParseResult<std::vector<ast::FnCallArg>> Parser::parse_call_arguments() {
    if (auto paren = expect(TokenTag::LeftParen); !paren) return std::unexpected(std::move(paren.error()));
    std::vector<ast::FnCallArg> args;
    skip_newlines();
    while (true) {
        skip_newlines();
        if (at(TokenTag::RightParen)) break;
        const bool spread = at(TokenTag::DotDotDot);
        if (spread) advance();
        const Token* first = peek();
        std::optional<ast::Source> first_src;
        if (first != nullptr) first_src = token_source(*first, first->length);
        auto value = parse_expression();
        if (!value) return std::unexpected(std::move(value.error()));
        std::optional<ast::Source> src = own_source(*value);
        if (!src) src = std::move(first_src);
        args.push_back(ast::FnCallArg{.value = std::move(*value), .lazy = false, .spread = spread, .src = std::move(src)});
        if (!skip_list_separator()) break;
    }
    if (auto paren = expect(TokenTag::RightParen); !paren) return std::unexpected(std::move(paren.error()));
    return args;
}

std::optional<std::vector<std::string>> Parser::parse_adjacent_ns_path() {
    const Token* colons = peek();
    if (colons == nullptr) return std::nullopt;
    advance();
    if (!colons->kind.is(TokenTag::DoubleColon)) return std::nullopt;

    std::vector<std::string> segments;
    std::uint64_t previous_end = colons->position + colons->length;
    while (const Token* name = peek()) {
        advance();
        if (!name->kind.is(TokenTag::Identifier) || name->position != previous_end) break;
        segments.push_back(name->kind.text());
        const std::uint64_t name_end = name->position + name->length;
        const Token* next = peek();
        if (next == nullptr || next->position != name_end) break;
        // `::a::b/c` names a function: a qualified reference, not a path.
        if (next->kind.is(TokenTag::Slash)) return std::nullopt;
        if (!next->kind.is(TokenTag::DoubleColon)) break;
        advance();
        previous_end = next->position + next->length;
    }
    if (segments.empty()) return std::nullopt;
    return segments;
}

ast::Source Parser::token_source(const Token& token, std::uint64_t length) const {
    return ast::Source{
        .file = file_, .line = token.line, .column = token.column, .position = token.position, .length = length};
}

std::string Parser::if_else_hint(std::string_view word) {
    if (word == "else")
        return "`else` is not a keyword in Kiv. Use the `if` function: if(pred, then, else)\n"
               "Or use `cond` for multiple branches: cond { pred1 => result1 => default }";
    return "In Kiv, `if` is a function: if(pred, then) or if(pred, then, else)\n"
           "For multiple branches, use `cond`: cond { pred1 => result1 pred2 => result2 => default }";
}

}  // namespace kiv::lang::parser
