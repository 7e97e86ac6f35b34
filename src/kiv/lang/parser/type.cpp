// Type expressions (`Int | Vec<Str>?`) and the bodies of `type` and `enum`
// definitions.

#include <array>
#include <utility>

#include "kiv/lang/parser/parser.hpp"

namespace kiv::lang::parser {

namespace {

constexpr std::array<std::pair<std::string_view, ast::BuiltinType>, 7> builtin_types{{
    {"Str", ast::BuiltinType::Str},
    {"Int", ast::BuiltinType::Int},
    {"Dec", ast::BuiltinType::Dec},
    {"Bool", ast::BuiltinType::Bool},
    {"Vec", ast::BuiltinType::Vec},
    {"Map", ast::BuiltinType::Map},
    {"Null", ast::BuiltinType::Null},
}};

std::string_view builtin_name(ast::BuiltinType type) {
    for (const auto& [name, builtin] : builtin_types) {
        if (builtin == type) return name;
    }
    return {};
}

ast::TypeExpr literal_type(ast::TypeLiteral literal) { return ast::TypeExpr{ast::TypeExpr::Literal{std::move(literal)}}; }

// The type a name stands for: a builtin, `Any`, a literal word or a named type.
ast::TypeExpr type_of_name(const std::string& name) {
    for (const auto& [builtin_word, builtin] : builtin_types) {
        if (name == builtin_word) return ast::TypeExpr{ast::TypeExpr::Builtin{builtin}};
    }
    if (name == "Any") return ast::TypeExpr{ast::TypeExpr::Any{}};
    if (name == "true" || name == "false") return literal_type({ast::TypeLiteral::Bool{name == "true"}});
    if (name == "null") return literal_type({ast::TypeLiteral::Null{}});
    return ast::TypeExpr{ast::TypeExpr::Named{name}};
}

// The type of a literal token, or nothing for other tokens.
std::optional<ast::TypeExpr> type_of_literal(const Token& token) {
    switch (token.kind.tag()) {
        case TokenTag::Int: return literal_type({ast::TypeLiteral::Int{token.kind.as_int()}});
        case TokenTag::Dec: return literal_type({ast::TypeLiteral::Dec{token.kind.as_dec().to_string()}});
        case TokenTag::String: return literal_type({ast::TypeLiteral::Str{token.kind.text()}});
        case TokenTag::Bool: return literal_type({ast::TypeLiteral::Bool{token.kind.as_bool()}});
        case TokenTag::Null: return literal_type({ast::TypeLiteral::Null{}});
        default: return std::nullopt;
    }
}

bool is_literal_token(const Token& token) {
    switch (token.kind.tag()) {
        case TokenTag::Int:
        case TokenTag::Dec:
        case TokenTag::String:
        case TokenTag::Bool:
        case TokenTag::Null: return true;
        default: return false;
    }
}

}  // namespace

// --- type expressions -------------------------------------------------------------------

ParseResult<ast::TypeExpr> Parser::parse_type() {
    // Generic arguments nest types without passing through parse_value.
    auto guard = enter_nesting();
    if (!guard) return std::unexpected(std::move(guard.error()));
    auto first = parse_primary_type();
    if (!first || !at(TokenTag::Pipe)) return first;
    ast::TypeExpr::Union type_union;
    type_union.members.push_back(std::move(*first));
    while (at(TokenTag::Pipe)) {
        advance();
        auto member = parse_primary_type();
        if (!member) return member;
        type_union.members.push_back(std::move(*member));
    }
    return ast::TypeExpr{std::move(type_union)};
}

ParseResult<ast::TypeExpr> Parser::parse_primary_type() {
    auto base = parse_type_base();
    if (!base) return base;
    ast::TypeExpr type = std::move(*base);
    if (at(TokenTag::AngleBracketOpen)) {
        auto args = parse_generic_arguments();
        if (!args) return std::unexpected(std::move(args.error()));
        auto generic = make_generic(std::move(type), std::move(*args));
        if (!generic) return generic;
        type = std::move(*generic);
    }
    if (at(TokenTag::QuestionMark)) {
        advance();
        type = ast::TypeExpr{ast::TypeExpr::Optional{ast::Box<ast::TypeExpr>(std::move(type))}};
    }
    return type;
}

// The name or literal a primary type starts with.
ParseResult<ast::TypeExpr> Parser::parse_type_base() {
    const Token* token = peek();
    if (token == nullptr) return std::unexpected(error_in_place("Expected type name", current_spot(), true));
    if (auto literal = type_of_literal(*token)) {
        advance();
        return std::move(*literal);
    }
    if (token->kind.is(TokenTag::Identifier)) {
        ast::TypeExpr type = type_of_name(token->kind.text());
        advance();
        return type;
    }
    if (token->kind.is(TokenTag::DoubleColon)) {
        auto name = parse_namespaced_type_name();
        if (!name) return std::unexpected(std::move(name.error()));
        return ast::TypeExpr{ast::TypeExpr::Named{std::move(*name)}};
    }
    return std::unexpected(error_in_place("Expected type name or literal, got " + engine::debug_text(token->kind),
                                          current_spot(), true));
}

// At `<`: the arguments through `>`; empty lists and a trailing comma are allowed.
ParseResult<std::vector<ast::TypeExpr>> Parser::parse_generic_arguments() {
    advance();
    std::vector<ast::TypeExpr> args;
    for (;;) {
        if (at(TokenTag::AngleBracketClose)) {
            advance();
            return args;
        }
        if (peek() == nullptr) {
            return std::unexpected(error_in_place("Unexpected end of input in generic type", current_spot(), true));
        }
        auto arg = parse_type();
        if (!arg) return std::unexpected(std::move(arg.error()));
        args.push_back(std::move(*arg));
        if (at(TokenTag::Comma)) {
            advance();
        } else if (peek() == nullptr) {
            return std::unexpected(error_in_place("Unexpected end of input in generic type", current_spot(), true));
        } else if (!at(TokenTag::AngleBracketClose)) {
            return std::unexpected(error_in_place("Expected ',' or '>' in generic type", current_spot(), true));
        }
    }
}

// Only named types, `Vec` and `Map` take arguments.
ParseResult<ast::TypeExpr> Parser::make_generic(ast::TypeExpr base, std::vector<ast::TypeExpr> args) {
    if (auto* named = std::get_if<ast::TypeExpr::Named>(&base.expr)) {
        return ast::TypeExpr{ast::TypeExpr::Generic{std::move(named->name), std::move(args)}};
    }
    if (const auto* builtin = std::get_if<ast::TypeExpr::Builtin>(&base.expr)) {
        const std::string name(builtin_name(builtin->type));
        if (builtin->type == ast::BuiltinType::Vec || builtin->type == ast::BuiltinType::Map) {
            return ast::TypeExpr{ast::TypeExpr::Generic{name, std::move(args)}};
        }
        return std::unexpected(error_at_current("Builtin type " + name + " cannot be generic"));
    }
    return std::unexpected(error_at_current("Only named types and certain builtin types (Vec, Map) can be generic"));
}

ParseResult<std::string> Parser::parse_namespaced_type_name() {
    advance();
    std::string text = "::";
    for (;;) {
        auto name = expect_name();
        if (!name) return name;
        text += *name;
        if (at(TokenTag::DoubleColon)) {
            text += "::";
        } else if (at(TokenTag::Slash)) {
            text += "/";
        } else {
            return text;
        }
        advance();
    }
}

// --- type definitions ---------------------------------------------------------------------

ParseResult<ast::TypeDef> Parser::parse_type_definition(std::string name) {
    ast::TypeDef def;
    def.name = ast::Sym{std::move(name)};
    const Token* token = peek();
    const bool meta_follows = at_identifier("meta");
    if (token != nullptr && !meta_follows &&
        (is_literal_token(*token) || token->kind.is(TokenTag::DoubleColon) || token->kind.is(TokenTag::Identifier))) {
        auto alias = parse_type();
        if (!alias) return std::unexpected(std::move(alias.error()));
        def.type_alias = std::move(*alias);
        return def;
    }
    if (meta_follows) return def;  // a marker; the metadata belongs to the definition
    skip_newlines();
    if (is_keyword(peek(), Keyword::Fn)) return parse_constructors_into(std::move(def));
    if (at(TokenTag::LeftBrace)) return parse_record_type(std::move(def));
    if (at(TokenTag::Pipe)) {
        auto variants = parse_variant_union();
        if (!variants) return std::unexpected(std::move(variants.error()));
        def.variants = std::move(*variants);
    }
    return def;
}

// At `{`: `name: Type` fields separated by commas, then optional constructors.
ParseResult<ast::TypeDef> Parser::parse_record_type(ast::TypeDef def) {
    advance();
    std::vector<ast::TypeField> fields;
    for (;;) {
        if (at(TokenTag::Newline)) {
            skip_newlines();
            if (at(TokenTag::RightBrace)) break;
        } else if (peek() == nullptr || at(TokenTag::RightBrace)) {
            break;
        }
        auto field = parse_type_field();
        if (!field) return std::unexpected(std::move(field.error()));
        fields.push_back(std::move(*field));
        if (at(TokenTag::Newline)) {
            skip_newlines();
            if (peek() == nullptr) continue;
            if (!at(TokenTag::Comma) && !at(TokenTag::RightBrace)) {
                return std::unexpected(error_at_current("Expected ',' or '}' in type definition"));
            }
        }
        if (at(TokenTag::Comma)) {
            advance();
            skip_newlines();
        } else if (peek() != nullptr && !at(TokenTag::RightBrace)) {
            return std::unexpected(error_at_current("Expected ',' or '}' in type definition"));
        }
    }
    if (!at(TokenTag::RightBrace)) return std::unexpected(error_at_current("Expected '}' to close type definition"));
    advance();
    skip_newlines();
    if (!fields.empty()) def.fields = std::move(fields);
    if (is_keyword(peek(), Keyword::Fn)) return parse_constructors_into(std::move(def));
    return def;
}

// `name: Type`; a keyword is accepted as a field name.
ParseResult<ast::TypeField> Parser::parse_type_field() {
    auto name = expect_name();
    if (!name) return std::unexpected(std::move(name.error()));
    if (!at(TokenTag::Colon)) {
        return std::unexpected(error_at_current("Expected ':' after field name in type definition"));
    }
    advance();
    auto type = parse_type();
    if (!type) return std::unexpected(std::move(type.error()));
    return ast::TypeField{ast::Sym{std::move(*name)}, type->fmt()};
}

// After a consumed `fn`: flow functions (`serial (x) {...}, ...`) or plain ones.
ParseResult<std::vector<ast::FnDef>> Parser::parse_constructor_functions() {
    skip_newlines();
    std::vector<ast::FnDef> defs;
    if (flow_keyword_kind(peek())) {
        while (auto kind = flow_keyword_kind(peek())) {
            advance();
            auto def = parse_flow_function_definition(*kind);
            if (!def) return std::unexpected(std::move(def.error()));
            defs.push_back(std::move(*def));
            if (!at(TokenTag::Comma)) break;
            advance();
            skip_newlines();
        }
        return defs;
    }
    for (;;) {
        auto def = parse_function_definition();
        if (!def) return std::unexpected(std::move(def.error()));
        defs.push_back(std::move(*def));
        if (!at(TokenTag::Comma)) return defs;
        advance();
    }
}

// At the first `|`: `| Name` or `| Name(TypeRef)`, one per line if wished.
ParseResult<std::vector<ast::VariantDef>> Parser::parse_variant_union() {
    std::vector<ast::VariantDef> variants;
    while (at(TokenTag::Pipe)) {
        advance();
        skip_newlines();
        auto variant = parse_variant();
        if (!variant) return std::unexpected(std::move(variant.error()));
        variants.push_back(std::move(*variant));
        skip_newlines();
    }
    return variants;
}

// `Name` with an optional `(TypeRef)`.
ParseResult<ast::VariantDef> Parser::parse_variant() {
    auto name = expect_identifier();
    if (!name) return std::unexpected(std::move(name.error()));
    ast::VariantDef variant{ast::Sym{std::move(*name)}, std::nullopt};
    if (!at(TokenTag::LeftParen)) return variant;
    advance();
    auto type_ref = expect_identifier();
    if (!type_ref) return std::unexpected(std::move(type_ref.error()));
    if (!at(TokenTag::RightParen)) return std::unexpected(error_at_current("Expected ')' after variant type reference"));
    advance();
    variant.type_ref = std::move(*type_ref);
    return variant;
}

ParseResult<ast::TypeDef> Parser::parse_enum_definition(std::string name) {
    ast::TypeDef def;
    def.name = ast::Sym{std::move(name)};
    skip_newlines();
    if (!at(TokenTag::LeftBrace)) return std::unexpected(error_at_current("Expected '{' after 'enum'"));
    advance();
    std::vector<ast::VariantDef> variants;
    for (;;) {
        skip_newlines();
        if (at(TokenTag::RightBrace)) {
            advance();
            if (variants.empty()) return std::unexpected(error_at_current("Expected at least one variant in enum"));
            def.variants = std::move(variants);
            return def;
        }
        auto variant = parse_variant();
        if (!variant) return std::unexpected(std::move(variant.error()));
        variants.push_back(std::move(*variant));
        if (at(TokenTag::Newline)) skip_newlines();
        if (at(TokenTag::Comma)) {
            advance();
        } else if (!at(TokenTag::RightBrace)) {
            return std::unexpected(error_at_current("Expected ',' or '}' after variant"));
        }
    }
}

// At `fn` after a type: the constructor functions that follow.
ParseResult<ast::TypeDef> Parser::parse_constructors_into(ast::TypeDef def) {
    advance();
    auto constructors = parse_constructor_functions();
    if (!constructors) return std::unexpected(std::move(constructors.error()));
    def.constructor_functions = std::move(*constructors);
    return def;
}

}  // namespace kiv::lang::parser
