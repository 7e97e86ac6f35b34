// The top level of a source: namespace statements, definitions and bare
// expressions, stored into the namespaces of a Program.

#include <filesystem>

#include "kiv/lang/engine/lexer.hpp"
#include "kiv/lang/parser/parser.hpp"
#include "kiv/log.hpp"

namespace kiv::lang::parser {

namespace {

spdlog::logger& logger() {
    static spdlog::logger& target = ::kiv::log::target("kiv::lang::parser");
    return target;
}

ast::Namespace new_namespace(const ast::NsPath& path, const std::optional<std::string>& file,
                             std::optional<::kiv::val::Val> meta) {
    return ast::Namespace{.path = path, .scope = {}, .aliases = {}, .source_file = file, .meta = std::move(meta)};
}

ast::Namespace& current_namespace(ast::Program& program) {
    return program.namespaces.find(program.current).value();
}

bool is_comment(const Token& token) {
    return token.kind.is(TokenTag::LineComment) || token.kind.is(TokenTag::BlockComment);
}

}  // namespace

ParseResult<ast::Program> Parser::parse_program(std::string_view source) {
    // Sources can hold secrets: the log names the file and the size only.
    logger().trace("Parsing source: {} ({} bytes)", file_.value_or("<source>"), source.size());

    std::optional<std::filesystem::path> file_path;
    if (file_) file_path = std::filesystem::path(*file_);
    auto tokenized = engine::tokenize_source(source, file_path);
    if (!tokenized.errors.empty()) {
        const engine::LexError& first = tokenized.errors.front();
        return std::unexpected(ParseError{.message = "Lexer error: " + first.message(),
                                          .file = file_,
                                          .line = first.line,
                                          .column = first.column,
                                          .position = first.position,
                                          .length = 1,
                                          .source = std::string(source)});
    }
    std::erase_if(tokenized.tokens, is_comment);
    tokens_ = std::move(tokenized.tokens);
    cursor_ = Cursor{};

    ast::Program program;
    program.current = namespace_path_;
    program.namespaces.emplace(namespace_path_, new_namespace(namespace_path_, file_, std::nullopt));

    while (true) {
        skip_newlines();
        if (peek() == nullptr || at(TokenTag::Eof)) return program;
        auto statement = at(TokenTag::DoubleColon) ? parse_namespace_statement(program)
                                                   : parse_ordinary_statement(program);
        if (!statement) return std::unexpected(std::move(statement.error()));
    }
}

// --- namespace statements --------------------------------------------------------------

ParseResult<void> Parser::parse_namespace_statement(ast::Program& program) {
    const Cursor start = save();
    auto declared = parse_namespace_declaration(program);
    if (!declared) return std::unexpected(std::move(declared.error()));
    if (*declared) return {};

    restore(start);
    if (parse_namespace_alias(program)) return {};

    restore(start);
    auto value = parse_expression();
    if (!value) return std::unexpected(std::move(value.error()));
    ast::store(current_namespace(program).scope, generated_var(), std::move(*value));
    return {};
}

ParseResult<bool> Parser::parse_namespace_declaration(ast::Program& program) {
    std::vector<std::string> segments;
    do {
        advance();  // the `::`
        auto name = expect_name();
        if (!name) return std::unexpected(std::move(name.error()));
        segments.push_back(std::move(*name));
    } while (at(TokenTag::DoubleColon));
    skip_newlines();

    std::optional<::kiv::val::Val> meta;
    if (at_identifier("ns")) {
        advance();
        skip_newlines();
        if (at_meta_block()) {
            advance();
            auto value = parse_namespace_meta();
            if (!value) return std::unexpected(std::move(value.error()));
            meta = std::move(*value);
        }
    } else if (at_meta_block()) {
        advance();
        auto value = parse_namespace_meta();
        if (!value) return std::unexpected(std::move(value.error()));
        meta = std::move(*value);
        skip_newlines();
        if (!at_identifier("ns")) return false;
        advance();
    } else {
        return false;
    }

    ast::NsPath path = ast::NsPath::from_segments(segments);
    switch_namespace(program, path, meta);
    ast::Var var = ast::Var::named("ns");
    if (meta) var.meta = ast::Meta{*meta};
    ast::Value reference{ast::Ref{ast::NsRef{.ns = path, .src = std::nullopt, .function_name = std::nullopt}}};
    ast::store(current_namespace(program).scope, std::move(var), std::move(reference));
    logger().trace("Parser: Namespace declaration switching to '{}'", path.to_string());
    return true;
}

ParseResult<::kiv::val::Val> Parser::parse_namespace_meta() {
    auto value = parse_value();
    if (!value) return std::unexpected(std::move(value.error()));
    if (!value->is<ast::Value::Literal>())
        return std::unexpected(error_at_current("Namespace metadata must be a literal value"));
    return std::move(value->as<ast::Value::Literal>().val);
}

bool Parser::parse_namespace_alias(ast::Program& program) {
    auto alias = parse_adjacent_ns_path();
    if (!alias) return false;
    skip_newlines();
    if (!at(TokenTag::DoubleColon)) return false;
    auto target = parse_adjacent_ns_path();
    if (!target) return false;

    ast::NsPath alias_path = ast::NsPath::from_segments(*alias);
    ast::NsPath target_path = ast::NsPath::from_segments(*target);
    logger().trace("Parser: Adding namespace alias {} -> {} in namespace {}", alias_path.to_string(),
                   target_path.to_string(), program.current.to_string());
    ast::store(current_namespace(program).aliases, std::move(alias_path), std::move(target_path));
    return true;
}

// --- ordinary statements ------------------------------------------------------------------

ParseResult<void> Parser::parse_ordinary_statement(ast::Program& program) {
    const Token* next = peek_nth(1);
    if (at(TokenTag::Identifier) && next != nullptr && next->kind.is(TokenTag::Implements))
        return parse_implementation_statement(program);
    if (misused_if_else_follows()) return std::unexpected(error_at_current(if_else_hint(peek()->kind.text())));
    if (direct_expression_follows()) {
        auto value = parse_expression();
        if (!value) return std::unexpected(std::move(value.error()));
        store_definition(program, generated_var(), std::move(*value));
        return {};
    }
    return parse_definition_or_expression(program);
}

ParseResult<void> Parser::parse_implementation_statement(ast::Program& program) {
    std::string source_type = peek()->kind.text();
    advance();
    auto value = parse_type_implementation(std::move(source_type));
    if (!value) return std::unexpected(std::move(value.error()));
    const auto& implementation = *value->as<ast::Box<ast::TypeImplementation>>();
    ast::Var var = ast::Var::named("$impl_" + implementation.source_type + "_" + implementation.target_type);
    ast::store(current_namespace(program).scope, std::move(var), std::move(*value));
    return {};
}

ParseResult<void> Parser::parse_definition_or_expression(ast::Program& program) {
    const Cursor start = save();
    // The failure of this attempt only selects the other reading.
    errors_carry_source_ = false;
    auto definition = parse_variable_definition();
    errors_carry_source_ = true;
    if (definition) {
        logger().trace("Successfully parsed as variable definition: '{}' ({})", definition->first.sym.name,
                       ast::kind_name(definition->second.kind()));
        store_definition(program, std::move(definition->first), std::move(definition->second));
        return {};
    }

    restore(start);
    // The message can quote literals of the source; the location is enough here.
    logger().trace("Failed to parse as variable definition (line {}, column {}), treating as bare expression",
                   definition.error().line, definition.error().column);
    auto value = parse_expression();
    if (!value) return std::unexpected(std::move(value.error()));
    ast::Var var = generated_var();
    logger().trace("Created auto-named variable '{}' for bare expression ({})", var.sym.name,
                   ast::kind_name(value->kind()));
    store_definition(program, std::move(var), std::move(*value));
    return {};
}

bool Parser::misused_if_else_follows() const {
    if (!at_identifier("if") && !at_identifier("else")) return false;
    std::size_t n = 1;
    while (const Token* token = peek_nth(n)) {
        if (!token->kind.is(TokenTag::Newline)) return token->kind.is(TokenTag::LeftBrace);
        ++n;
    }
    return false;
}

bool Parser::direct_expression_follows() const {
    const Token* name = peek();
    const Token* next = peek_nth(1);
    if (name == nullptr || next == nullptr || !name->kind.is(TokenTag::Identifier)) return false;
    // Columns and lengths count characters, like all positions.
    const bool touching = next->column <= name->column + name->length;
    switch (next->kind.tag()) {
        case TokenTag::Comma:
        case TokenTag::RightBrace: return true;
        case TokenTag::LeftParen: return touching;
        case TokenTag::LeftBracket: {
            const Token* after = peek_nth(2);
            return touching && (after == nullptr || !after->kind.is(TokenTag::RightBracket));
        }
        default: return false;
    }
}

// --- storing ------------------------------------------------------------------------------

void Parser::switch_namespace(ast::Program& program, ast::NsPath path, std::optional<::kiv::val::Val> meta) {
    namespace_path_ = path;
    program.current = path;
    if (auto it = program.namespaces.find(path); it != program.namespaces.end()) {
        if (meta) it.value().meta = std::move(meta);
        return;
    }
    program.namespaces.emplace(path, new_namespace(path, file_, std::move(meta)));
}

void Parser::store_definition(ast::Program& program, ast::Var var, ast::Value value) {
    if (var.sym.name == "ns") {
        if (const auto* ref = value.if_is<ast::Ref>()) {
            if (const auto* ns = std::get_if<ast::NsRef>(&ref->ref)) {
                std::optional<::kiv::val::Val> meta;
                if (var.meta) meta = var.meta->val;
                switch_namespace(program, ns->ns, std::move(meta));
            }
        }
    }
    logger().trace("Adding variable '{}' to namespace '{}' ({})", var.sym.name, program.current.to_string(),
                   ast::kind_name(value.kind()));
    ast::store(current_namespace(program).scope, std::move(var), std::move(value));
}

ast::Var Parser::generated_var() { return ast::Var::named("$var_" + std::to_string(next_counter())); }

}  // namespace kiv::lang::parser
