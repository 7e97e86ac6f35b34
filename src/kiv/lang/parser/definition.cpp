// Variable definitions: `name [meta v] [.path] [meta v] [: Type] value` and
// the value forms that only follow a name (types, conversions, functions).

#include "kiv/lang/parser/parser.hpp"
#include "kiv/log.hpp"

namespace kiv::lang::parser {

namespace {

spdlog::logger& logger() {
    static spdlog::logger& target = ::kiv::log::target("kiv::lang::parser");
    return target;
}

std::optional<ast::FlowType> flow_of_keyword(Keyword keyword) {
    switch (keyword) {
        case Keyword::Serial: return ast::FlowType::Serial;
        case Keyword::Parallel: return ast::FlowType::Parallel;
        case Keyword::Cond: return ast::FlowType::Cond;
        case Keyword::CondAll: return ast::FlowType::CondAll;
        case Keyword::Match: return ast::FlowType::Match;
        case Keyword::MatchAll: return ast::FlowType::MatchAll;
        default: return std::nullopt;
    }
}

bool starts_meta_block(const Token* token) {
    if (token == nullptr) return false;
    switch (token->kind.tag()) {
        case TokenTag::Int:
        case TokenTag::String:
        case TokenTag::Bool:
        case TokenTag::Null:
        case TokenTag::LeftBrace:
        case TokenTag::LeftBracket: return true;
        default: return false;
    }
}

bool at_keyword(const Token* token, Keyword keyword) {
    return token != nullptr && token->kind.is(TokenTag::Keyword) && token->kind.as_keyword() == keyword;
}

}  // namespace

ParseResult<std::pair<ast::Var, ast::Value>> Parser::parse_variable_definition() {
    skip_newlines();
    const Token* name_token = peek();
    if (name_token == nullptr) return std::unexpected(error_at_current("Expected identifier, got EOF"));
    if (!name_token->kind.is(TokenTag::Identifier))
        return std::unexpected(error_at_current("Expected identifier, got " + engine::debug_text(name_token->kind)));
    const Token name = *name_token;
    advance();
    logger().trace("Parsing variable definition for '{}'", name.kind.text());

    ast::Var var = ast::Var::named(name.kind.text());
    var.src = token_source(name, name.length);

    skip_newlines();
    auto meta = parse_definition_meta();
    if (!meta) return std::unexpected(std::move(meta.error()));
    var.meta = std::move(*meta);

    skip_newlines();
    if (at_keyword(peek(), Keyword::Fn)) {
        advance();
        auto value = parse_fn_value();
        if (!value) return std::unexpected(std::move(value.error()));
        return std::pair{std::move(var), std::move(*value)};
    }

    auto deep_set = parse_target_path(name);
    if (!deep_set) return std::unexpected(std::move(deep_set.error()));
    var.deep_set = std::move(*deep_set);

    skip_newlines();
    auto later_meta = parse_definition_meta();
    if (!later_meta) return std::unexpected(std::move(later_meta.error()));
    if (*later_meta) var.meta = std::move(*later_meta);

    skip_newlines();
    if (at(TokenTag::Colon)) {
        advance();
        // The annotation is checked but has no place in the tree.
        auto type = parse_type();
        if (!type) return std::unexpected(std::move(type.error()));
    }

    auto value = parse_definition_value(var.sym.name);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::pair{std::move(var), std::move(*value)};
}

bool Parser::at_meta_block() const { return at_identifier("meta") && starts_meta_block(peek_nth(1)); }

ParseResult<std::optional<ast::Meta>> Parser::parse_definition_meta() {
    if (!at_meta_block()) return std::optional<ast::Meta>{};
    advance();
    auto block = parse_value();
    if (!block) return std::unexpected(std::move(block.error()));
    if (!block->is<ast::Value::Literal>()) return std::unexpected(error_at_current("Metadata must be a literal value"));
    return std::optional<ast::Meta>{ast::Meta{std::move(block->as<ast::Value::Literal>().val)}};
}

ParseResult<std::optional<ast::DeepPath>> Parser::parse_target_path(const Token& name_token) {
    std::vector<ast::PathStep> steps;
    std::uint64_t previous_end = name_token.position + name_token.length;
    while (const Token* token = peek()) {
        if (steps.size() >= max_nesting) return std::unexpected(error_at_current("Expression nested too deeply"));
        if (token->kind.is(TokenTag::Dot)) {
            advance();
            const Token* key = peek();
            if (key == nullptr) return std::unexpected(error_at_current("Expected identifier after dot"));
            advance();
            auto text = token_name_text(*key);
            if (!text)
                return std::unexpected(
                    error_at_current("Expected identifier after dot, got " + engine::debug_text(key->kind)));
            steps.push_back(ast::PathStep{ast::PathStep::Key{std::move(*text)}});
            previous_end = key->position + key->length;
            continue;
        }
        if (!token->kind.is(TokenTag::LeftBracket) || token->position != previous_end) break;
        // Only `[]` and `[n]` touching the name are steps; any other `[` starts the value.
        const Token* inside = peek_nth(1);
        const Token* after = peek_nth(2);
        if (inside != nullptr && inside->kind.is(TokenTag::RightBracket)) {
            steps.push_back(ast::PathStep{ast::PathStep::Append{}});
            previous_end = inside->position + inside->length;
            advance();
            advance();
        } else if (inside != nullptr && inside->kind.is(TokenTag::Int) && after != nullptr &&
                   after->kind.is(TokenTag::RightBracket)) {
            steps.push_back(ast::PathStep{ast::PathStep::Index{static_cast<std::uint64_t>(inside->kind.as_int())}});
            previous_end = after->position + after->length;
            advance();
            advance();
            advance();
        } else {
            break;
        }
    }
    if (steps.empty()) return std::optional<ast::DeepPath>{};
    return std::optional<ast::DeepPath>{ast::DeepPath::from_steps(std::move(steps))};
}

std::optional<ast::FlowType> Parser::flow_function_follows() const {
    const Token* token = peek();
    if (token == nullptr || !token->kind.is(TokenTag::Keyword)) return std::nullopt;
    auto flow = flow_of_keyword(token->kind.as_keyword());
    if (!flow) return std::nullopt;
    std::size_t n = 1;
    while (peek_nth(n) != nullptr && peek_nth(n)->kind.is(TokenTag::Newline)) ++n;
    return at_keyword(peek_nth(n), Keyword::Fn) ? flow : std::nullopt;
}

ParseResult<ast::Value> Parser::parse_definition_value(const std::string& name) {
    const Token* token = peek();
    if (at_keyword(token, Keyword::Type) || at_keyword(token, Keyword::Enum)) {
        const bool is_enum = at_keyword(token, Keyword::Enum);
        advance();
        auto def = is_enum ? parse_enum_definition(name) : parse_type_definition(name);
        if (!def) return std::unexpected(std::move(def.error()));
        return with_trailing_type_meta(std::move(*def));
    }
    if (at(TokenTag::Implements)) return parse_type_implementation(name);
    if (at_keyword(token, Keyword::Fn)) {
        advance();
        return parse_fn_value();
    }
    if (auto flow = flow_function_follows()) {
        advance();
        skip_newlines();
        if (auto fn = expect_keyword(Keyword::Fn); !fn) return std::unexpected(std::move(fn.error()));
        return parse_flow_function_list(*flow);
    }

    skip_newlines();
    if (peek() == nullptr) {
        logger().trace("No value provided for variable '{}', using null", name);
        return ast::Value::literal(::kiv::val::Val::null());
    }
    logger().trace("Parsing value for variable '{}'", name);
    auto value = parse_expression();
    // Values can hold secrets: the log shows the node's kind only.
    if (value) logger().trace("Parsed value for '{}': {}", name, ast::kind_name(value->kind()));
    return value;
}

ParseResult<ast::Value> Parser::with_trailing_type_meta(ast::TypeDef def) {
    skip_newlines();
    if (at_meta_block()) {
        advance();
        auto block = parse_value();
        if (!block) return std::unexpected(std::move(block.error()));
        // A block that is not a literal is dropped without an error.
        if (block->is<ast::Value::Literal>()) def.meta = ast::Meta{std::move(block->as<ast::Value::Literal>().val)};
    }
    return ast::Value{std::move(def)};
}

ParseResult<ast::Value> Parser::parse_type_implementation(std::string source_type) {
    advance();  // the `->`
    auto target = parse_conversion_target();
    if (!target) return std::unexpected(std::move(target.error()));
    if (!at_keyword(peek(), Keyword::Fn))
        return std::unexpected(error_at_current("Expected 'fn' after 'TypeName -> TargetType'"));
    advance();
    auto function = parse_fn_value();
    if (!function) return std::unexpected(std::move(function.error()));
    ast::Value implementation = complete_conversion_types(std::move(*function), source_type, *target);
    return ast::Value{ast::Box<ast::TypeImplementation>(ast::TypeImplementation{
        .source_type = std::move(source_type),
        .target_type = std::move(*target),
        .implementation = std::move(implementation),
    })};
}

ParseResult<std::string> Parser::parse_conversion_target() {
    if (!at(TokenTag::DoubleColon)) return expect_identifier();
    std::string text;
    do {
        advance();  // the `::`
        auto name = expect_name();
        if (!name) return std::unexpected(std::move(name.error()));
        text += "::" + *name;
    } while (at(TokenTag::DoubleColon));
    if (at(TokenTag::Slash)) {
        advance();
        auto name = expect_name();
        if (!name) return std::unexpected(std::move(name.error()));
        text += "/" + *name;
    }
    return text;
}

ParseResult<ast::Value> Parser::parse_flow_function_list(ast::FlowType flow_type) {
    ast::Value::Fn function;
    do {
        if (!function.defs.empty()) advance();  // the `,`
        auto def = parse_flow_function_definition(flow_type);
        if (!def) return std::unexpected(std::move(def.error()));
        function.defs.push_back(std::move(*def));
    } while (at(TokenTag::Comma));
    return ast::Value{std::move(function)};
}

ParseResult<std::optional<ast::DeepPath>> Parser::parse_result_path() { return parse_access_steps(); }

}  // namespace kiv::lang::parser
