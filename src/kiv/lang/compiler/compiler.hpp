#pragma once
// The state of one compilation and the operations that drive it: the
// four-phase driver, the two-pass program compile, instruction emission
// and the code generators built so far. One compiler serves one
// compilation on one thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kiv/lang/ast/program.hpp"
#include "kiv/lang/bytecode/program.hpp"
#include "kiv/lang/bytecode/text_map.hpp"
#include "kiv/lang/compiler/compile_error.hpp"
#include "kiv/lang/compiler/type_implementations.hpp"
#include "kiv/lang/resolution/resolution.hpp"

namespace kiv::lang::core_registry {
class CoreRegistry;
}

namespace kiv::lang::compiler {

// What a code generator returns: the register holding the result, or the
// error text that ends the compilation.
using CompileResult = std::expected<std::uint32_t, std::string>;
using CompileStatus = std::expected<void, std::string>;

// A core definition collected before code generation.
struct GlobalEntry {
    enum class Kind : std::uint8_t { Function = 0, Type = 1, Value = 2 };
    ast::Value value;
    std::string namespace_path;
    Kind kind = Kind::Value;
};

struct GlobalTypes {
    // Bare name to entry, in collection order.
    bytecode::TextOrderedMap<GlobalEntry> entries;
    std::unordered_set<std::string> namespaces;
};

struct LazyParams {
    std::vector<bool> lazy_params;
    bool is_variadic = false;
    friend bool operator==(const LazyParams&, const LazyParams&) = default;
};


using NamespaceAliases = ast::OrderedMap<ast::NsPath, ast::NsPath>;

// What variable resolution knows beyond the program's own namespaces: the
// core definitions of phase 0 and the natives (resolution_check.cpp).
struct LookupContext {
    // Qualified name ("::ns/name") to its definition.
    bytecode::TextOrderedMap<ast::Value> variables;
    std::string path_separator;
    // Not filled by any caller yet.
    std::vector<std::string> extra_paths;
    // Bare name to the kind of definition.
    bytecode::TextOrderedMap<GlobalEntry::Kind> variable_kinds;
    std::unordered_set<std::string> native_names;
};

// Copies both tables and takes the native names of this moment.
LookupContext combine_lookup_context(const bytecode::TextOrderedMap<ast::Value>& variables,
                                     const bytecode::TextOrderedMap<GlobalEntry::Kind>& variable_kinds);

class Compiler {
public:
    Compiler() = default;

    // --- state ------------------------------------------------------------------------
    bytecode::BytecodeProgram program;
    // Function keys and signatures to function ids.
    bytecode::TextOrderedMap<std::uint32_t> function_mapping;
    TypeImplementations type_implementations;
    // Bare and qualified names of core functions and core type constructors;
    // 0 until the real id is known.
    bytecode::TextOrderedMap<std::uint32_t> core_functions;
    GlobalTypes global_types;
    // Rendered path of the namespace being compiled; the initial value has
    // no leading "::".
    std::string current_namespace = "kiv::main";
    std::vector<std::string> current_function_params;
    // Function aliases: alias key to target.
    bytecode::TextOrderedMap<std::string> symbol_table;
    // Compile-time error texts of call validation, reported after success.
    std::vector<std::string> errors;
    bytecode::TextOrderedMap<::kiv::val::Val> event_handlers;
    bytecode::TextOrderedMap<::kiv::val::Val> scheduled_functions;
    bytecode::TextOrderedMap<::kiv::val::Val> mcp_tools;
    NamespaceAliases current_aliases;
    // Structured errors of the extractions.
    std::vector<CompileError> compile_errors;
    bytecode::TextOrderedMap<LazyParams> pre_extracted_lazy_params;
    std::optional<std::string> current_file;
    std::optional<std::string> current_function;
    std::optional<bytecode::SourceLocation> current_location;
    std::optional<std::uint32_t> current_function_id;
    std::unordered_map<std::string, std::string> source_files;
    // Module name of each file to its path.
    std::unordered_map<std::string, std::string> namespace_files;
    std::unordered_set<std::string> known_functions;
    std::uint32_t next_register = 0;
    // Cond and match branch ids, unique within the program.
    std::uint32_t next_branch_id = 0;
    // Lexical scopes in force while code is generated, innermost last: a
    // function body's parameters for now.
    std::vector<resolution::Scope> scopes;
    // Every name a definition bound so far, as written and as "<namespace>/<name>".
    std::unordered_set<std::string> declared_names;
    bool in_function_body = false;
    // True while the value compiled is in tail position of a function body.
    bool tail_position = false;
    // The namespace the emitted entry code leaves a machine in: where its
    // stores land. Starts as the machine's own starting namespace.
    std::string runtime_namespace = "::kiv::main";

    // --- driver (driver.cpp, two_pass.cpp) ------------------------------------------
    // Core variable extraction, variable resolution, type checking and code
    // generation, in this order; each phase runs only after the previous
    // one succeeded.
    std::expected<void, CompileErrors> compile_with_validation(const ast::Program& program_tree);
    CompileStatus compile_two_pass(const ast::Program& program_tree);
    // Emits SetNamespace when the entry code is not already in `path`, so
    // every definition is stored in its own namespace whatever pass
    // compiles it.
    void switch_runtime_namespace(const std::string& path);
    // Phase 1: every plain variable reference names something that exists;
    // otherwise one E001 per unresolved reference (resolution_check.cpp).
    std::expected<void, CompileErrors> check_variable_resolution(const ast::Program& program_tree) const;

    // --- emission and sources (emission.cpp) ----------------------------------------
    void emit_instruction(bytecode::Instruction instruction);
    // The index of an equal constant, or of the one added.
    std::uint32_t find_constant(bytecode::Constant constant);
    std::uint32_t text_constant(std::string_view text);
    void set_current_file(std::string path, std::string source);
    void map_namespace_to_file(std::string path, std::string source);
    void set_current_location(std::uint64_t line, std::uint64_t column, std::uint64_t position, std::uint64_t length);
    std::optional<std::string> current_file_source() const;
    // The instruction list being filled: the entry code at namespace level,
    // a function's body while it is compiled.
    const std::vector<bytecode::Instruction>& current_instructions() const { return program.entry_point; }

    // --- state helpers (compiler.cpp) ------------------------------------------------
    std::uint32_t take_register() { return next_register++; }
    bool knows_function(std::string_view name) const;
    bool is_known_function(std::string_view name) const;
    std::shared_ptr<bytecode::BytecodeProgram> shared_program() const;
    // The view name lookups read; borrows from the compiler.
    resolution::SymbolState symbol_state() const;
    // Records a definition's name in the declared-name set.
    void declare(std::string_view name);

    // --- artefacts for virtual machines (artefacts.cpp) ------------------------------
    std::shared_ptr<bytecode::TextOrderedMap<std::uint32_t>> shared_function_mapping() const;
    std::shared_ptr<bytecode::TextOrderedMap<std::uint32_t>> shared_core_functions() const;
    std::shared_ptr<TypeImplementations> shared_type_implementations() const;
    std::shared_ptr<GlobalTypes> shared_global_types() const;
    // The core variables of phase 0, as virtual machines look them up.
    std::shared_ptr<core_registry::CoreRegistry> shared_core_registry() const;

    // --- code generation --------------------------------------------------------------
    // One namespace-level definition (namespace_var.cpp).
    CompileResult compile_namespace_var(const ast::Var& var, const ast::Value& value);
    void emit_store_var(std::string_view name, std::uint32_t value_register,
                        const std::optional<::kiv::val::Val>& metadata);
    // The reference with its namespace replaced when the whole path is an alias.
    ast::NsRef resolve_namespace_alias(const ast::NsRef& reference) const;
    // One expression (value.cpp).
    CompileResult compile_value(const ast::Value& value);
    // Function bodies (function_body.cpp): appends the function and returns its id.
    std::expected<std::uint32_t, std::string> compile_function_body(std::string_view name, const ast::FnDef& def,
                                                                     const std::optional<ast::Source>& source);
    // The free variable names of a body, sorted, each once (captures.cpp).
    std::vector<std::string> find_captured_variables(const ast::Value& expression,
                                                     const std::vector<std::string>& bound) const;
    // Types (type_def.cpp).
    CompileResult compile_type_def(std::string_view name, const ast::TypeDef& type_def, bool is_core_type);
    std::uint32_t compile_default_constructor(std::string_view constructor_name, const ast::TypeDef& type_def);
    ::kiv::val::Val field_type_descriptor(std::string_view annotation) const;
    struct ResolvedTypeName {
        std::string path;
        bool found = false;
    };
    ResolvedTypeName resolve_type_name(std::string_view name) const;
    // Type implementations (type_implementation.cpp).
    CompileResult compile_type_implementation(const ast::TypeImplementation& implementation);
    // Stores (store.cpp).
    void compile_global_store(std::string_view namespace_path, std::string_view name, std::uint32_t value_register);
    CompileStatus compile_deep_set(std::string_view name, const ast::DeepPath& path, std::uint32_t value_register);
    CompileStatus compile_deep_set_recursive(std::uint32_t container, const ast::DeepPath& path,
                                             std::uint32_t value_register);
    CompileStatus compile_deep_write_back(std::uint32_t container, const ast::DeepPath& path,
                                          std::uint32_t value_register);
    // Leaves the container one step selects in dest, creating an empty list
    // (when an append follows) or map where the path leads nowhere yet.
    CompileStatus compile_deep_set_step(std::uint32_t object, const ast::DeepPath& step, std::uint32_t dest,
                                        bool next_is_append);
    // References and deep reads (reference.cpp).
    CompileResult compile_reference(const ast::Ref& reference);
    CompileResult compile_deep_path(std::uint32_t base, const ast::DeepPath& path);
    // Calls (call.cpp, lazy_params.cpp, call_lib.cpp, pipe.cpp).
    CompileResult compile_function_call(const ast::FnCall& call);
    LazyParams lookup_lazy_params(std::size_t arg_count, const ast::Value& callee) const;
    CompileResult compile_call_lib(const ast::FnCall& call, std::uint32_t dest);
    CompileResult compile_piped_function_call(const ast::FnCall& call, std::uint32_t piped);
    CompileResult compile_piped_lambda_call(const ast::Lambda& lambda, std::uint32_t piped);
    // Lambdas (lambda.cpp).
    CompileResult compile_lambda(const ast::Lambda& lambda, bool is_lazy_param);
    // Flows (flow.cpp, cond_flow.cpp, parallel_flow.cpp).
    CompileResult compile_flow(const ast::Flow& flow);
    std::optional<bytecode::SourceLocation> flow_source_location(const std::optional<ast::Source>& source) const;
    CompileResult compile_cond_flow(const ast::Flow& flow, bool is_cond);
    // Appends the names the expression's code reads from outside a parallel thunk.
    void collect_captured_variables(const ast::Value& expression, std::vector<std::string>& names) const;
    // Matches (match.cpp).
    CompileResult compile_match(const ast::MatchExpr& match);
    CompileResult compile_match_flow(const ast::Flow& flow, bool is_first_match);
    // Literals (literal.cpp).
    CompileStatus compile_collection_literal(const ::kiv::val::Val& literal, std::uint32_t dest);
    void emit_make_vec(std::uint32_t dest, std::uint32_t start, std::span<const std::uint32_t> registers,
                       std::uint16_t count, std::uint64_t spread_mask);
    CompileResult compile_template_literal(const ast::TemplateLiteral& templ);

    // Nested expressions deeper than this are refused instead of exhausting the stack.
    static constexpr std::size_t max_value_depth = 256;

private:
    CompileResult compile_value_node(const ast::Value& value);
    CompileResult compile_namespace_declaration(const ast::Value& value);
    CompileResult compile_literal_definition(const ast::Var& var, const ast::Value::Literal& literal);
    CompileResult compile_reference_definition(const ast::Var& var, const ast::Value& value);
    CompileResult compile_function_definition(const ast::Var& var, const ast::Value::Fn& fn);
    CompileResult compile_type_definition(const ast::Var& var, const ast::TypeDef& type_def);
    CompileResult compile_union_type(std::string_view name, const ast::TypeDef& type_def);
    void register_constructor(const std::string& key, std::uint32_t id, bool only_if_absent = false);
    CompileStatus compile_explicit_constructors(const std::string& constructor_name, const std::vector<ast::FnDef>& defs);
    std::string qualified(std::string_view name) const { return current_namespace + "/" + std::string(name); }
    CompileResult bind_definition(const ast::Var& var, std::uint32_t value_register, std::string_view kind_word);
    CompileResult compile_anonymous_function(const ast::Value::Fn& fn);
    CompileResult compile_assignment(const ast::Var& target, const ast::Value& value);
    CompileResult compile_namespace_reference(const ast::NsRef& reference);
    // Calls (call.cpp): the result register and the argument window.
    struct CallWindow;
    CompileStatus compile_call_arguments(const ast::FnCall& call, CallWindow& window);
    CompileResult compile_lazy_argument(const ast::Value& value, std::size_t position);
    void emit_call_by_value(const CallWindow& window, std::uint32_t function);
    std::uint32_t emit_call_by_name(const CallWindow& window, std::string_view name);
    void emit_call_of_id(const CallWindow& window, std::uint32_t id);
    CompileStatus compile_method_call(const ast::VarRef& callee, const CallWindow& window);
    std::optional<std::pair<std::string, std::uint32_t>> find_called_function(const ast::FnCall& call,
                                                                              const std::string& name) const;
    CompileStatus compile_named_call(const ast::FnCall& call, const std::string& name, const CallWindow& window);
    void compile_qualified_call(const ast::NsRef& reference, const CallWindow& window);
    std::optional<LazyParams> lazy_params_of(const std::string& candidate) const;
    void check_call_lib_target(const ast::FnCall& call);
    std::uint32_t compile_piped_thunk(std::uint32_t piped);
    std::optional<std::uint32_t> find_piped_function(const std::string& name, std::size_t arity) const;
    CompileResult compile_vector_of_values(const std::vector<ast::Value>& values);
    CompileResult compile_element(const ::kiv::val::Val& element, bool* is_spread);
    void extract_core_variables(const ast::Program& program_tree);

    std::size_t value_depth_ = 0;
    // The code unit whose instructions are being emitted, for source locations.
    bytecode::CodeUnit current_unit_ = bytecode::CodeUnit::entry();
    // A lambda's unit is known only once its code is complete: its locations
    // are collected here meanwhile.
    bytecode::InstructionLocations* pending_locations_ = nullptr;
};

// Whether metadata marks a core definition; a type definition's own
// metadata does not accept the JSON array form.
bool has_core_metadata(const std::optional<::kiv::val::Val>& metadata, bool accept_json_array = true);
// Whether the bytes are well-formed UTF-8 (no overlong forms or surrogates).
bool is_valid_utf8(std::string_view text);
// "::" + the path without trailing ".kiv", with "/" and "\" as "::".
std::string module_name_of(std::string_view path);
// True when the literal holds syntax-tree nodes at any depth.
bool contains_syntax_nodes(const ::kiv::val::Val& value);
// The signature text of a function or constructor: name + "/" + n, with
// ":" + the annotations (unannotated as "Any") when any is not "Any".
std::string constructor_signature(std::string_view function_name, const ast::FnArgs& parameters);
// One parameter type text reduced to a plain type name.
std::string normalize_type_text(std::string_view text);
// Whether the instruction is of a kind that writes a destination register
// a lambda body may leave its value in (lambda.cpp).
bool has_destination_register(const bytecode::Instruction& instruction);
// The record, or "Missing compiled function info".
std::expected<bytecode::FunctionInfo, std::string> require_function_info(std::optional<bytecode::FunctionInfo> info);

}  // namespace kiv::lang::compiler
