#pragma once
// The hand-written recursive-descent parser of Kiv source.
//
// One Parser is made per source text (or per template expression) and used
// by one thread for one parse. Every operation returns its result or
// exactly one ParseError; there is no error recovery. Look-ahead works on
// a saved cursor and consumes nothing.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/lang/ast/program.hpp"
#include "kiv/lang/engine/token.hpp"
#include "kiv/lang/parser/parse_error.hpp"

namespace kiv::lang::parser {

using engine::Keyword;
using engine::Token;
using engine::TokenKind;
using engine::TokenTag;

template <class T>
using ParseResult = std::expected<T, ParseError>;

// Reads a whole source text. `file` is the path reports name.
ParseResult<ast::Program> parse_source(std::string_view source, std::string_view file);

class Parser {
public:
    // A parser for a source text, with its file and a copy of the text.
    Parser(std::optional<std::string> file, std::optional<std::string> source);
    // A parser over tokens already made (a template expression), without
    // file or source.
    explicit Parser(std::vector<Token> tokens);
    // The same, continuing the nesting count of the construct that holds the
    // tokens, so nested templates stay bounded too.
    Parser(std::vector<Token> tokens, std::size_t nesting);

    // --- cursor --------------------------------------------------------------------
    struct Cursor {
        std::size_t position = 0;
    };

    // The current token, or nullptr when no token is left.
    const Token* peek() const;
    // The token n places after the current one, or nullptr.
    const Token* peek_nth(std::size_t n) const;
    bool at(TokenTag tag) const;
    bool at_identifier(std::string_view text) const;
    void advance();
    void skip_newlines();
    Cursor save() const { return cursor_; }
    void restore(Cursor saved) { cursor_ = saved; }

    ParseResult<void> expect(TokenTag tag);
    // For the Keyword kind: the message names `keyword`, any keyword passes.
    ParseResult<void> expect_keyword(Keyword keyword);
    ParseResult<std::string> expect_identifier();
    // An identifier, or a keyword as its source word.
    ParseResult<std::string> expect_name();
    ParseError error_at_current(std::string message) const;

    // --- nesting bound -------------------------------------------------------------
    // Deeper nesting fails with "Expression nested too deeply" instead of
    // exhausting the stack.
    // Deep enough for any real program; shallow enough for small thread stacks.
    static constexpr std::size_t max_nesting = 128;

    // Holds one level of nesting while alive.
    class NestingGuard {
    public:
        explicit NestingGuard(std::size_t& depth) : depth_(&depth) { ++*depth_; }
        NestingGuard(NestingGuard&& other) noexcept : depth_(std::exchange(other.depth_, nullptr)) {}
        NestingGuard(const NestingGuard&) = delete;
        NestingGuard& operator=(const NestingGuard&) = delete;
        NestingGuard& operator=(NestingGuard&&) = delete;
        ~NestingGuard() {
            if (depth_ != nullptr) --*depth_;
        }

    private:
        std::size_t* depth_;
    };

    // Enters one nested construct, or fails at the current token past max_nesting.
    // Usage: `auto guard = enter_nesting(); if (!guard) return std::unexpected(guard.error());`
    ParseResult<NestingGuard> enter_nesting();
    std::size_t nesting() const { return nesting_; }

    // Takes the next generated-name number.
    std::uint64_t next_counter() { return counter_++; }

    const std::optional<std::string>& file() const { return file_; }
    const ast::NsPath& namespace_path() const { return namespace_path_; }

    // --- grammar -------------------------------------------------------------------
    // One source file per concern; free helpers (token_name_text,
    // parse_template_parts) are declared after the class.

    // --- program (program.cpp) ------------------------------------------------------
    // Tokenizes `source` and reads all top-level statements.
    ParseResult<ast::Program> parse_program(std::string_view source);

    // --- definitions (definition.cpp) -----------------------------------------------
    // `name [meta ...] [.path|[n]|[]] [meta ...] [: Type] value`; skips leading newlines.
    ParseResult<std::pair<ast::Var, ast::Value>> parse_variable_definition();
    // After `fn` of `name serial fn ...`: comma-separated flow function definitions.
    ParseResult<ast::Value> parse_flow_function_list(ast::FlowType flow_type);
    // The `.a[0]["k"][i][]` steps directly after a call's `)`; nothing when none follows.
    ParseResult<std::optional<ast::DeepPath>> parse_result_path();

    // --- primary values (primary.cpp) -----------------------------------------------
    // One primary value at the current token; skips no newlines. Bounds nesting.
    ParseResult<ast::Value> parse_value();
    // At `{`: a map literal or a block.
    ParseResult<ast::Value> parse_map_or_block();
    // At `[`: a literal list, or a call of `Vec` when an element must be evaluated.
    ParseResult<ast::Value> parse_vector();
    // After a consumed `fn`: the definitions that follow, as one `Fn` node.
    ParseResult<ast::Value> parse_fn_value();

    // --- references and calls (reference.cpp) --------------------------------------
    // At the identifier `name`: a reference with its access path, or a call.
    ParseResult<ast::Value> parse_reference(std::string name);
    // At `::`: `::a::b/name`, and a call when `(` follows.
    ParseResult<ast::Value> parse_qualified_reference();
    // At `(`: the arguments, `)` and the result path of a call of `callee`.
    ParseResult<ast::Value> parse_call_on(ast::Value callee);
    // At `(`: the comma-separated arguments through `)` (no result path). Shared
    // by parse_call_on and parse_direct_call.
    ParseResult<std::vector<ast::FnCallArg>> parse_call_arguments();
    // A `::a::b` path written without gaps; consumes what it reads even when it
    // yields nothing.
    std::optional<std::vector<std::string>> parse_adjacent_ns_path();

private:
    // --- helpers of the first group ----------------------------------------------------
    // program.cpp
    ParseResult<void> parse_namespace_statement(ast::Program& program);
    // The declaration form `::a::b ns [meta v]` / `::a::b meta v ns`: false
    // when the tokens are not a declaration (nothing is then consumed for good).
    ParseResult<bool> parse_namespace_declaration(ast::Program& program);
    // `::alias ::target`: false when the tokens are not an alias.
    bool parse_namespace_alias(ast::Program& program);
    ParseResult<::kiv::val::Val> parse_namespace_meta();
    ParseResult<void> parse_ordinary_statement(ast::Program& program);
    ParseResult<void> parse_implementation_statement(ast::Program& program);
    ParseResult<void> parse_definition_or_expression(ast::Program& program);
    bool misused_if_else_follows() const;
    bool direct_expression_follows() const;
    void switch_namespace(ast::Program& program, ast::NsPath path, std::optional<::kiv::val::Val> meta);
    void store_definition(ast::Program& program, ast::Var var, ast::Value value);
    ast::Var generated_var();

    // definition.cpp
    // `meta` followed by a literal-starting token.
    bool at_meta_block() const;
    ParseResult<std::optional<ast::Meta>> parse_definition_meta();
    ParseResult<std::optional<ast::DeepPath>> parse_target_path(const Token& name_token);
    ParseResult<ast::Value> parse_definition_value(const std::string& name);
    ParseResult<ast::Value> with_trailing_type_meta(ast::TypeDef def);
    // The flow kind of `serial fn`, `match-all fn`, ... at the current token.
    std::optional<ast::FlowType> flow_function_follows() const;
    // At `->`: `-> Target fn ...` with the types completed.
    ParseResult<ast::Value> parse_type_implementation(std::string source_type);
    ParseResult<std::string> parse_conversion_target();

    // primary.cpp
    ast::Value take_literal();
    bool map_follows() const;
    ParseResult<ast::Value> parse_map_entries();
    ParseResult<ast::Value> parse_block_elements();
    ParseResult<ast::Value> parse_flow_fn_definitions();
    // A comma with the newlines after it, or newlines and then a comma: true
    // when one was consumed and the list goes on.
    bool skip_list_separator();
    // A literal node's value, or the node boxed for a literal map or list.
    static ::kiv::val::Val literal_or_box(ast::Value node);
    // The location a reference or call carries itself.
    static std::optional<ast::Source> own_source(const ast::Value& node);

    // reference.cpp
    // `.name` or `[...]`; the token after `.` or `[` is consumed whatever it is.
    ParseResult<ast::PathStep> parse_access_step();
    // Steps while `.` or `[` is current.
    ParseResult<std::optional<ast::DeepPath>> parse_access_steps();
    ast::Source token_source(const Token& token, std::uint64_t length) const;
    // The hint for `if {` / `else {`.
    static std::string if_else_hint(std::string_view word);

public:
    // Flows, pipes, functions, lambdas, types, matches and blocks.

    // --- expressions and keyword flows (expression.cpp) ----------------------------
    // A label read before a branch body, and the body itself.
    struct BranchBody {
        std::optional<std::string> label;
        ast::Value body;
    };

    // A primary value with its pipe stages and an optional result modifier;
    // consumes the newlines that follow (not after a result modifier).
    ParseResult<ast::Value> parse_expression();
    // Extends `node` by the `|>` stages that follow; reads no result modifier.
    ParseResult<ast::Value> parse_pipe_continuation(ast::Value node);
    // At `serial`, `parallel`, `cond` or `cond-all` (still current): a keyword
    // flow, or the Lambda of a flow-based lambda.
    ParseResult<ast::Value> parse_flow();
    // After a consumed `=>`: an optional label and the body expression.
    ParseResult<BranchBody> parse_branch_body();

    // --- functions, parameters and lambdas (function.cpp) --------------------------
    ParseResult<std::string> expect_parameter_name();
    // After `fn` or the comma between two definitions.
    ParseResult<ast::FnDef> parse_function_definition();
    // After the consumed flow keyword.
    ParseResult<ast::FnDef> parse_flow_function_definition(ast::FlowType kind);
    // At a `(` in value position: a lambda, a grouped expression or a comma list.
    ParseResult<ast::Value> parse_parenthesized();
    // At the `(` after a consumed flow keyword.
    ParseResult<ast::Value> parse_flow_lambda(ast::FlowType kind);
    // At the `(` after the consumed name.
    ParseResult<ast::Value> parse_direct_call(std::string name);
    // Gives a conversion function's untyped first parameters `source_type` and
    // its missing return types `target_type`; other nodes are returned as they are.
    static ast::Value complete_conversion_types(ast::Value node, std::string_view source_type,
                                                std::string_view target_type);

    // --- types (type.cpp) ------------------------------------------------------------
    ParseResult<ast::TypeExpr> parse_type();
    ParseResult<ast::TypeExpr> parse_primary_type();
    // At a `::`: "::a::b/c".
    ParseResult<std::string> parse_namespaced_type_name();
    // After the consumed `type` / `enum`.
    ParseResult<ast::TypeDef> parse_type_definition(std::string name);
    ParseResult<ast::TypeDef> parse_enum_definition(std::string name);

    // --- match expressions (match.cpp) -----------------------------------------------
    // At the `match` / `match-all` keyword (still current).
    ParseResult<ast::Value> parse_match_expression(bool match_all);

    // --- blocks (body.cpp, flow_block.cpp) -----------------------------------------
    // At the `{` of a function or lambda body: a Serial flow of statements.
    ParseResult<ast::Value> parse_function_body();
    // At the `{` of a flow function's or flow-based lambda's block.
    ParseResult<ast::Value> parse_flow_block(ast::FlowType kind);

private:
    // --- helpers of flows, functions and blocks ----------------------------------------------
    // Where an error built in place stands.
    struct ErrorSpot {
        std::uint64_t line = 1;
        std::uint64_t column = 1;
        std::uint64_t position = 0;
    };
    // Matching parentheses and the last `{`, found in one pass so that the
    // lambda tests never rescan the tokens.
    struct TokenStructure {
        static constexpr std::size_t none = static_cast<std::size_t>(-1);
        std::vector<std::size_t> closing_paren;  // per token index; none when unmatched
        std::size_t last_left_brace = none;
        std::size_t token_count = 0;
        bool built = false;
    };
    mutable TokenStructure structure_;

    // expression.cpp
    static std::optional<ast::FlowType> flow_keyword_kind(const Token* token);
    static bool is_keyword(const Token* token, Keyword keyword);
    static ast::Value var_ref_node(std::string name);
    static ast::Value true_literal();
    static ast::Value cond_branch(std::optional<std::string> label, ast::Value condition, ast::Value body);
    ErrorSpot current_spot() const;
    // An error at `spot` with length 1 and no end-of-file prefix.
    ParseError error_in_place(std::string message, ErrorSpot spot, bool with_source) const;
    // A comma, newlines, both or nothing between elements.
    void skip_element_separator();
    ParseResult<ast::Value> parse_pipe_stage();
    ParseResult<ast::ResultModifier> parse_result_modifier();
    ParseResult<ast::Value> parse_flow_list_form(ast::Flow flow);
    ParseResult<ast::Value> parse_flow_block_form(ast::Flow flow);
    [[gnu::noinline]] ParseResult<ast::Value> extend_expression(ast::Value value);
    ParseResult<ast::Value> parse_conditional_item();
    [[gnu::noinline]] ParseResult<ast::Value> parse_branch_after(ast::Value condition);
    const TokenStructure& token_structure() const;
    bool lambda_follows_paren() const;

    // function.cpp
    ParseResult<std::optional<std::string>> parse_optional_annotation();
    ParseResult<std::pair<ast::FnArgs, std::optional<std::string>>> parse_signature();
    ParseResult<ast::FnArgs> parse_function_parameters();
    ParseResult<ast::FnArgs> parse_lambda_parameters(std::string_view message);
    ParseResult<ast::FnArgs> parse_lambda_head(std::string_view message);

    // type.cpp
    ParseResult<ast::TypeExpr> parse_type_base();
    ParseResult<std::vector<ast::TypeExpr>> parse_generic_arguments();
    ParseResult<ast::TypeExpr> make_generic(ast::TypeExpr base, std::vector<ast::TypeExpr> args);
    ParseResult<ast::TypeDef> parse_record_type(ast::TypeDef def);
    ParseResult<ast::TypeField> parse_type_field();
    ParseResult<std::vector<ast::FnDef>> parse_constructor_functions();
    ParseResult<ast::TypeDef> parse_constructors_into(ast::TypeDef def);
    ParseResult<std::vector<ast::VariantDef>> parse_variant_union();
    ParseResult<ast::VariantDef> parse_variant();

    // match.cpp
    ParseResult<ast::ResultModifier> parse_match_result_modifier();
    ParseResult<ast::MatchArm> parse_match_arm(ErrorSpot eof_spot);
    ParseResult<std::string> expect_arm_name(ErrorSpot eof_spot, std::string_view end_message,
                                             std::string_view other_message);

    // body.cpp
    ParseResult<ast::Value> parse_body_statement();
    [[gnu::noinline]] static ast::Value assignment_node(ast::Var var, ast::Value value);
    ParseResult<void> continue_last_statement(std::vector<ast::Value>& statements);
    bool assignment_follows() const;
    bool name_value_follows(std::size_t value_offset) const;
    bool assignment_path_follows(std::size_t dot_offset) const;

    // flow_block.cpp
    ParseResult<void> parse_flow_element(ast::FlowType kind, std::vector<ast::Value>& elements);
    ParseResult<ast::Value> parse_flow_match_arm();
    ParseResult<void> parse_flow_step(std::vector<ast::Value>& elements);
    [[gnu::noinline]] void append_step(std::vector<ast::Value>& elements, std::optional<std::string> name,
                                       ast::Value value);

public:
private:
    std::optional<std::string> file_;
    std::optional<std::string> source_;
    std::vector<Token> tokens_;
    Cursor cursor_;
    ast::NsPath namespace_path_;
    std::uint64_t counter_ = 0;
    std::size_t nesting_ = 0;
    // Off while an attempt whose failure is discarded runs, so that failed
    // attempts do not copy the whole source text each time.
    bool errors_carry_source_ = true;
    // Where an error after the last token stands: just past the last character.
    struct SourceEnd {
        std::uint64_t line = 1;
        std::uint64_t column = 1;
        std::uint64_t position = 0;
    };
    SourceEnd source_end() const;
    mutable std::optional<SourceEnd> source_end_;  // computed on first use
};

// The text of an identifier, or the source word of a keyword ("fn",
// "match-all"); nothing for any other token.
std::optional<std::string> token_name_text(const Token& token);

// Splits the text of a template token into text and `${...}` expression
// parts. `nesting` is the nesting level of the template itself.
ParseResult<std::vector<ast::TemplatePart>> parse_template_parts(std::string_view text, std::size_t nesting = 0);

}  // namespace kiv::lang::parser
