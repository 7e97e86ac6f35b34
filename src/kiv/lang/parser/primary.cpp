// Primary values: literals, map literals and blocks, vector literals, `fn`
// values, `!` and `do`, and the dispatch to every other construct.

#include "kiv/lang/ast/ast_node.hpp"
#include "kiv/lang/parser/parser.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::parser {

namespace {

const std::string auto_type_name = "$__AUTO__";

// A vector element that the `Vec` constructor must evaluate at run time.
bool is_evaluated(const ast::Value& node) {
    // A spread only happens in a call, so it makes the vector a call too.
    return node.is<ast::Ref>() || node.is<ast::FnCall>() || node.is<ast::Flow>() ||
           node.is<ast::Value::VariadicExpansion>();
}

ast::Value var_reference(std::string name) {
    return ast::Value{ast::Ref{ast::VarRef{.var = ast::Var::named(std::move(name)), .data = {}, .src = {}}}};
}

}  // namespace

ParseResult<ast::Value> Parser::parse_value() {
    auto guard = enter_nesting();
    if (!guard) return std::unexpected(std::move(guard.error()));

    const Token* token = peek();
    if (token == nullptr) return std::unexpected(error_at_current("Unexpected end of input"));
    switch (token->kind.tag()) {
        case TokenTag::Int:
        case TokenTag::Dec:
        case TokenTag::String:
        case TokenTag::Bool:
        case TokenTag::Null: return take_literal();
        case TokenTag::Identifier: return parse_reference(token->kind.text());
        case TokenTag::DoubleColon: return parse_qualified_reference();
        case TokenTag::LeftParen: return parse_parenthesized();
        case TokenTag::LeftBrace: return parse_map_or_block();
        case TokenTag::LeftBracket: return parse_vector();
        case TokenTag::Not: {
            advance();
            auto inner = parse_value();
            if (!inner) return inner;
            return ast::Value{ast::Value::Raw{std::move(*inner)}};
        }
        case TokenTag::TemplateString: {
            const std::string text = token->kind.text();
            advance();
            auto parts = parse_template_parts(text, nesting_);
            if (!parts) return std::unexpected(std::move(parts.error()));
            return ast::Value{ast::TemplateLiteral{std::move(*parts)}};
        }
        case TokenTag::Keyword: break;
        default: return std::unexpected(error_at_current("Expected value"));
    }

    switch (token->kind.as_keyword()) {
        case Keyword::Serial:
        case Keyword::Parallel:
        case Keyword::Cond:
        case Keyword::CondAll: return parse_flow();
        case Keyword::Fn: advance(); return parse_fn_value();
        case Keyword::Type:
        case Keyword::Enum: {
            const bool is_enum = token->kind.as_keyword() == Keyword::Enum;
            advance();
            auto def = is_enum ? parse_enum_definition(auto_type_name) : parse_type_definition(auto_type_name);
            if (!def) return std::unexpected(std::move(def.error()));
            return ast::Value{std::move(*def)};
        }
        case Keyword::Do: {
            advance();
            auto inner = parse_value();
            if (!inner) return inner;
            return ast::Value{ast::Value::Do{std::move(*inner)}};
        }
        case Keyword::Match: return parse_match_expression(false);
        case Keyword::MatchAll: return parse_match_expression(true);
        case Keyword::Lazy: break;
    }
    return std::unexpected(error_at_current("Expected value"));
}

ast::Value Parser::take_literal() {
    const TokenKind& kind = peek()->kind;
    ast::Value node = [&] {
        switch (kind.tag()) {
            case TokenTag::Int: return ast::Value::literal(::kiv::val::Val::integer(kind.as_int()), "Int");
            case TokenTag::Dec: return ast::Value::literal(::kiv::val::Val::dec(kind.as_dec()), "Dec");
            case TokenTag::String: return ast::Value::literal(::kiv::val::Val::str(kind.text()), "Str");
            case TokenTag::Bool: return ast::Value::literal(::kiv::val::Val::boolean(kind.as_bool()), "Bool");
            default: return ast::Value::literal(::kiv::val::Val::null(), "Null");
        }
    }();
    advance();
    return node;
}

// --- maps and blocks ----------------------------------------------------------------------

ParseResult<ast::Value> Parser::parse_map_or_block() {
    if (auto brace = expect(TokenTag::LeftBrace); !brace) return std::unexpected(std::move(brace.error()));
    return map_follows() ? parse_map_entries() : parse_block_elements();
}

bool Parser::map_follows() const {
    std::size_t n = 0;
    auto next_non_newline = [&]() -> const Token* {
        while (peek_nth(n) != nullptr && peek_nth(n)->kind.is(TokenTag::Newline)) ++n;
        return peek_nth(n++);
    };
    const Token* first = next_non_newline();
    if (first == nullptr) return false;
    switch (first->kind.tag()) {
        case TokenTag::RightBrace: return true;
        case TokenTag::String:
        case TokenTag::Bool:
        case TokenTag::Null:
        case TokenTag::Identifier:
        case TokenTag::Keyword: {
            const Token* second = next_non_newline();
            return second != nullptr && second->kind.is(TokenTag::Colon);
        }
        default: return false;
    }
}

ParseResult<ast::Value> Parser::parse_map_entries() {
    ::kiv::val::Val map = ::kiv::val::Val::new_map();
    skip_newlines();
    while (true) {
        skip_newlines();
        if (at(TokenTag::RightBrace)) break;
        const Token* key_token = peek();
        std::optional<std::string> key;
        if (key_token != nullptr) {
            switch (key_token->kind.tag()) {
                case TokenTag::String:
                case TokenTag::Identifier: key = key_token->kind.text(); break;
                case TokenTag::Bool: key = key_token->kind.as_bool() ? "true" : "false"; break;
                case TokenTag::Null: key = "null"; break;
                case TokenTag::Keyword: key = std::string(key_token->kind.as_keyword().word()); break;
                default: break;
            }
        }
        if (!key) return std::unexpected(error_at_current("Map key must be a string or identifier"));
        advance();
        if (auto colon = expect(TokenTag::Colon); !colon) return std::unexpected(std::move(colon.error()));
        auto value = parse_expression();
        if (!value) return std::unexpected(std::move(value.error()));
        // An equal key keeps its first place and takes the new value.
        map.map_mut().insert(::kiv::val::Val::from_string(std::move(*key)), literal_or_box(std::move(*value)));
        if (!skip_list_separator()) break;
    }
    if (auto brace = expect(TokenTag::RightBrace); !brace) return std::unexpected(std::move(brace.error()));
    return ast::Value::literal(std::move(map), "Map");
}

ParseResult<ast::Value> Parser::parse_block_elements() {
    std::vector<ast::Value> elements;
    skip_newlines();
    while (true) {
        skip_newlines();
        if (at(TokenTag::RightBrace)) break;
        auto element = parse_expression();
        if (!element) return std::unexpected(std::move(element.error()));
        elements.push_back(std::move(*element));
        skip_list_separator();  // optional: elements may also follow each other directly
    }
    advance();  // the `}` the loop stopped at
    if (elements.size() == 1) return std::move(elements.front());
    return ast::Value{ast::Flow{.flow_type = ast::FlowType::Serial,
                                .expressions = std::move(elements),
                                .result_modifier = std::nullopt,
                                .src = std::nullopt}};
}

bool Parser::skip_list_separator() {
    skip_newlines();
    if (!at(TokenTag::Comma)) return false;
    advance();
    skip_newlines();
    return true;
}

// --- vectors --------------------------------------------------------------------------------

ParseResult<ast::Value> Parser::parse_vector() {
    const Token* open = peek();
    const ast::Source location = open != nullptr ? token_source(*open, 3) : ast::Source{.file = file_};
    if (auto bracket = expect(TokenTag::LeftBracket); !bracket) return std::unexpected(std::move(bracket.error()));

    std::vector<ast::Value> nodes;
    bool evaluated = false;
    skip_newlines();
    while (!at(TokenTag::RightBracket)) {
        // The end of the input, consumed or not, leaves the list unfinished.
        if (peek() == nullptr || at(TokenTag::Eof))
            return std::unexpected(error_at_current("Expected element in vector"));
        if (at(TokenTag::DotDotDot)) {
            advance();
            auto name = expect_identifier();
            if (!name) return std::unexpected(std::move(name.error()));
            nodes.push_back(ast::Value{ast::Value::VariadicExpansion{std::move(*name)}});
        } else {
            auto element = parse_expression();
            if (!element) return std::unexpected(std::move(element.error()));
            nodes.push_back(std::move(*element));
        }
        evaluated = evaluated || is_evaluated(nodes.back());
        if (!skip_list_separator()) break;
    }
    if (auto bracket = expect(TokenTag::RightBracket); !bracket) return std::unexpected(std::move(bracket.error()));

    if (!evaluated) {
        ::kiv::val::ValVec values;
        values.reserve(nodes.size());
        for (ast::Value& node : nodes) values.push_back(literal_or_box(std::move(node)));
        return ast::Value::literal(::kiv::val::Val::vec(std::move(values)), "Vec");
    }
    ast::FnCall call{.function = var_reference("Vec"), .args = {}, .result_path = std::nullopt, .src = location};
    call.args.reserve(nodes.size());
    for (ast::Value& node : nodes) {
        const bool spread = node.is<ast::Value::VariadicExpansion>();
        std::optional<ast::Source> src = own_source(node);
        call.args.push_back(ast::FnCallArg{.value = std::move(node), .lazy = false, .spread = spread, .src = std::move(src)});
    }
    return ast::Value{std::move(call)};
}

::kiv::val::Val Parser::literal_or_box(ast::Value node) {
    if (auto* literal = std::get_if<ast::Value::Literal>(&node.node)) return std::move(literal->val);
    return ::kiv::val::Val::boxed(std::make_unique<ast::AstNode>(std::move(node)));
}

std::optional<ast::Source> Parser::own_source(const ast::Value& node) {
    if (const auto* ref = node.if_is<ast::Ref>())
        return std::visit([](const auto& r) { return r.src; }, ref->ref);
    if (const auto* call = node.if_is<ast::FnCall>()) return call->src;
    return std::nullopt;
}

// --- function values ------------------------------------------------------------------------

ParseResult<ast::Value> Parser::parse_fn_value() {
    skip_newlines();
    if (flow_keyword_kind(peek())) return parse_flow_fn_definitions();
    ast::Value::Fn function;
    do {
        if (!function.defs.empty()) advance();  // the `,`
        auto def = parse_function_definition();
        if (!def) return std::unexpected(std::move(def.error()));
        function.defs.push_back(std::move(*def));
    } while (at(TokenTag::Comma));
    return ast::Value{std::move(function)};
}

ParseResult<ast::Value> Parser::parse_flow_fn_definitions() {
    ast::Value::Fn function;
    while (auto flow = flow_keyword_kind(peek())) {
        advance();
        auto def = parse_flow_function_definition(*flow);
        if (!def) return std::unexpected(std::move(def.error()));
        function.defs.push_back(std::move(*def));
        if (!at(TokenTag::Comma)) break;
        advance();
        skip_newlines();
    }
    return ast::Value{std::move(function)};
}

}  // namespace kiv::lang::parser
