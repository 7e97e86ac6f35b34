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
    // Implementation key to the id of the function that implements it.
    bytecode::TextOrderedMap<std::uint32_t> type_implementations;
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
    bool in_function_body = false;
    // True while the value compiled is in tail position of a function body.
    bool tail_position = false;

    // --- driver (driver.cpp, two_pass.cpp) ------------------------------------------
    // Core variable extraction, variable resolution, type checking and code
    // generation, in this order; each phase runs only after the previous
    // one succeeded.
    std::expected<void, CompileErrors> compile_with_validation(const ast::Program& program_tree);
    CompileStatus compile_two_pass(const ast::Program& program_tree);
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
    // The instruction list being filled: the entry code at namespace level.
    const std::vector<bytecode::Instruction>& current_instructions() const { return program.entry_point; }

    // --- state helpers (compiler.cpp) ------------------------------------------------
    std::uint32_t take_register() { return next_register++; }
    bool knows_function(std::string_view name) const;
    bool is_known_function(std::string_view name) const;
    std::shared_ptr<bytecode::BytecodeProgram> shared_program() const;

    // --- artefacts for virtual machines (artefacts.cpp) ------------------------------
    std::shared_ptr<bytecode::TextOrderedMap<std::uint32_t>> shared_function_mapping() const;
    std::shared_ptr<bytecode::TextOrderedMap<std::uint32_t>> shared_core_functions() const;
    std::shared_ptr<bytecode::TextOrderedMap<std::uint32_t>> shared_type_implementations() const;
    std::shared_ptr<GlobalTypes> shared_global_types() const;

    // --- code generation --------------------------------------------------------------
    // One namespace-level definition (namespace_var.cpp).
    CompileResult compile_namespace_var(const ast::Var& var, const ast::Value& value);
    void emit_store_var(std::string_view name, std::uint32_t value_register,
                        const std::optional<::kiv::val::Val>& metadata);
    // The reference with its namespace replaced when the whole path is an alias.
    ast::NsRef resolve_namespace_alias(const ast::NsRef& reference) const;
    // One expression (value.cpp).
    CompileResult compile_value(const ast::Value& value);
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
    CompileResult bind_definition(const ast::Var& var, std::uint32_t value_register, std::string_view kind_word);
    CompileResult compile_vector_of_values(const std::vector<ast::Value>& values);
    CompileResult compile_element(const ::kiv::val::Val& element, bool* is_spread);
    void extract_core_variables(const ast::Program& program_tree);

    std::size_t value_depth_ = 0;
};

// Whether metadata marks a core definition; a type definition's own
// metadata does not accept the JSON array form.
bool has_core_metadata(const std::optional<::kiv::val::Val>& metadata, bool accept_json_array = true);
// "::" + the path without trailing ".kiv", with "/" and "\" as "::".
std::string module_name_of(std::string_view path);
// True when the literal holds syntax-tree nodes at any depth.
bool contains_syntax_nodes(const ::kiv::val::Val& value);
// "compiling <construct> is not available yet".
std::string not_available(std::string_view construct);

}  // namespace kiv::lang::compiler
