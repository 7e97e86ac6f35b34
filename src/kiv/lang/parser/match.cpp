// Match expressions (`match x { Result.Ok(v) => v, => other }`) and the arm
// syntax they share with match flows.

#include <utility>

#include "kiv/lang/parser/parser.hpp"

namespace kiv::lang::parser {

namespace {

bool starts_match_arm(const Token& token) {
    return token.kind.is(TokenTag::Identifier) || token.kind.is(TokenTag::DoubleColon) ||
           token.kind.is(TokenTag::Arrow);
}

}  // namespace

ParseResult<ast::Value> Parser::parse_match_expression(bool match_all) {
    const ErrorSpot keyword = current_spot();
    advance();
    std::optional<ast::ResultModifier> modifier;
    if (at(TokenTag::Pipe)) {
        auto parsed = parse_match_result_modifier();
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        modifier = *parsed;
    }
    auto scrutinee = parse_expression();
    if (!scrutinee) return scrutinee;
    if (auto opened = expect(TokenTag::LeftBrace); !opened) return std::unexpected(std::move(opened.error()));
    skip_newlines();
    std::vector<ast::MatchArm> arms;
    for (;;) {
        const Token* token = peek();
        if (token == nullptr) {
            return std::unexpected(error_in_place("Unexpected end of file in match expression", keyword, false));
        }
        if (token->kind.is(TokenTag::RightBrace)) break;
        if (!starts_match_arm(*token)) {
            return std::unexpected(
                error_in_place("Expected type or variant name in match arm", current_spot(), false));
        }
        auto arm = parse_match_arm(keyword);
        if (!arm) return std::unexpected(std::move(arm.error()));
        arms.push_back(std::move(*arm));
        skip_element_separator();
    }
    advance();
    return ast::Value{ast::MatchExpr{ast::Box<ast::Value>(std::move(*scrutinee)), std::move(arms), match_all,
                                     modifier, ast::Source{file_, keyword.line, keyword.column, keyword.position, 0}}};
}

// At the `|` after the keyword: `one`, `map` or `vec`.
ParseResult<ast::ResultModifier> Parser::parse_match_result_modifier() {
    advance();
    const Token* token = peek();
    if (token == nullptr) return std::unexpected(error_at_current("Unexpected end of file after '|'"));
    if (!token->kind.is(TokenTag::Identifier)) {
        return std::unexpected(error_at_current("Expected result modifier after '|'"));
    }
    std::string name = token->kind.text();
    advance();
    if (name == "one") return ast::ResultModifier::One;
    if (name == "map") return ast::ResultModifier::Map;
    if (name == "vec") return ast::ResultModifier::Vec;
    return std::unexpected(error_at_current("Unknown result modifier: " + name + ". Expected 'map', 'vec', or 'one'"));
}

// At an identifier, `::` or `=>`: `Type.Variant(binding) => body`. Running out
// of tokens inside the pattern is reported at `eof_spot`.
ParseResult<ast::MatchArm> Parser::parse_match_arm(ErrorSpot eof_spot) {
    ast::MatchArm arm{std::nullopt, std::nullopt, std::nullopt, ast::Value::literal(::kiv::val::Val::null()),
                      std::nullopt};
    if (at(TokenTag::Identifier)) {
        arm.type_name = peek()->kind.text();
        advance();
    } else if (at(TokenTag::DoubleColon)) {
        auto name = parse_namespaced_type_name();
        if (!name) return std::unexpected(std::move(name.error()));
        arm.type_name = std::move(*name);
    }
    if (arm.type_name && at(TokenTag::Dot)) {
        advance();
        auto variant = expect_arm_name(eof_spot, "Unexpected end of file after '.' in match arm",
                                       "Expected variant name after '.' in match arm");
        if (!variant) return std::unexpected(std::move(variant.error()));
        arm.variant = std::move(*variant);
    }
    if (at(TokenTag::LeftParen)) {
        advance();
        auto binding = expect_arm_name(eof_spot, "Unexpected end of file in match arm binding",
                                       "Expected binding name in match arm");
        if (!binding) return std::unexpected(std::move(binding.error()));
        arm.binding = std::move(*binding);
        if (auto closed = expect(TokenTag::RightParen); !closed) return std::unexpected(std::move(closed.error()));
    }
    if (auto arrow = expect(TokenTag::Arrow); !arrow) return std::unexpected(std::move(arrow.error()));
    auto body = parse_expression();
    if (!body) return std::unexpected(std::move(body.error()));
    arm.body = std::move(*body);
    return arm;
}

// An identifier inside an arm pattern, with the arm's own two messages.
ParseResult<std::string> Parser::expect_arm_name(ErrorSpot eof_spot, std::string_view end_message,
                                                 std::string_view other_message) {
    const Token* token = peek();
    if (token == nullptr) return std::unexpected(error_in_place(std::string(end_message), eof_spot, false));
    if (!token->kind.is(TokenTag::Identifier)) {
        return std::unexpected(error_in_place(std::string(other_message), current_spot(), false));
    }
    std::string name = token->kind.text();
    advance();
    return name;
}

}  // namespace kiv::lang::parser
