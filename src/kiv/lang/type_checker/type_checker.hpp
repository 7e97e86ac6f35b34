#pragma once
// Compile phase 2: infers a static type for every namespace variable, checks
// calls against the signatures it knows, type implementations against their
// declared types and annotations against the program's types, and collects
// every problem found instead of stopping at the first.
//
// Whatever it cannot classify is `Any`, which fits everything, so the
// checker only rejects what it can prove wrong.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kiv/lang/ast/program.hpp"
#include "kiv/lang/compiler/compile_error.hpp"
#include "kiv/lang/type_checker/checked_type.hpp"

namespace kiv::lang::type_checker {

// One definition of a function name.
struct FunctionSignature {
    std::vector<CheckedType> params;
    CheckedType return_type;
    bool variadic = false;  // the last parameter collects the remaining arguments

    friend bool operator==(const FunctionSignature&, const FunctionSignature&) = default;
};

class TypeChecker {
public:
    // Namespace "::", the built-in signatures and type names.
    TypeChecker();

    // --- inputs ----------------------------------------------------------------------
    void add_source_file(std::string path, std::string text);
    // Also adds the source text when both are given.
    void set_current_file(std::optional<std::string> path, std::optional<std::string> text);
    void register_variable_type(std::string name, CheckedType type);
    // Replaces every earlier signature of the name.
    void register_function_signatures(std::string name, std::vector<FunctionSignature> signatures);
    bool has_custom_type(std::string_view name) const;

    // --- annotations (annotation.cpp) ----------------------------------------------
    // An annotation text: optionals, unions (" | "), Vec<...>, Map<K, V>, and
    // other generic texts as one name. Unknown names record an unresolved
    // type and become `Any`.
    CheckedType parse_type_annotation(std::string_view text);
    // A text that is none of the forms above.
    CheckedType parse_simple_type(std::string_view text);

    // --- the walk (type_checker.cpp) ------------------------------------------------
    // Success, or every error found with the source texts the checker was given.
    std::expected<void, compiler::CompileErrors> check_program(const ast::Program& program);
    // Registers the signatures of the namespace's functions, then infers and
    // registers the type of every definition in order.
    void check_namespace(const ast::Namespace& ns);

    // --- inference (inference.cpp, calls.cpp) -------------------------------------
    CheckedType infer_type(const ast::Value& value);
    // The name a callee refers to: a variable's name, or "::a::b::name" for a
    // reference into a namespace; nothing for any other callee.
    static std::optional<std::string> called_function_name(const ast::Value& callee);
    CheckedType check_implementation(const ast::TypeImplementation& implementation);

    // --- locations (locations.cpp) ------------------------------------------------
    // The first occurrence of `text` in the source texts.
    std::optional<ast::Source> locate_text(std::string_view text) const;
    // A source's location, in the current file when it names none.
    std::optional<ast::Source> location_of(const std::optional<ast::Source>& source) const;
    // Where a function name is written followed by a blank or "(", looking
    // at the program's own files before packages.
    std::optional<ast::Source> locate_function_name(std::string_view name) const;

    // --- state ----------------------------------------------------------------------
    const std::vector<compiler::CompileError>& errors() const { return errors_; }
    const compiler::SourceTexts& source_texts() const { return source_texts_; }
    const std::string& current_namespace() const { return current_namespace_; }
    const CheckedType* variable_type(const std::string& name) const;
    const std::vector<FunctionSignature>* function_signatures(const std::string& name) const;

    // Deeper annotations and syntax trees are not analysed: they count as
    // `Any` (an annotation also as unresolved) instead of exhausting the stack.
    static constexpr std::size_t max_annotation_depth = 64;
    static constexpr std::size_t max_inference_depth = 256;

private:
    CheckedType parse_annotation(std::string_view text, std::size_t depth);
    CheckedType parse_generic_annotation(std::string_view text, std::size_t open, std::size_t close,
                                         std::size_t depth);
    void record_unresolved_type(std::string name);
    CheckedType parameter_type(const ast::FnArg& arg);
    std::vector<FunctionSignature> signatures_of(const ast::Value::Fn& fn);

    CheckedType infer_node(const ast::Value& value);
    CheckedType infer_reference(const ast::Ref& ref) const;
    CheckedType infer_flow(const ast::Flow& flow);
    CheckedType infer_pipe(const std::vector<ast::Value>& stages);
    CheckedType infer_function(const ast::Value::Fn& fn);
    CheckedType infer_type_definition(const ast::TypeDef& def);
    CheckedType check_conversion_function(const ast::TypeImplementation& implementation, const ast::FnDef& def);

    // calls.cpp
    struct CallShape {
        std::size_t count = 0;   // arguments, with the piped value
        std::size_t offset = 0;  // 1 when the piped value fills the first parameter
    };
    CheckedType infer_call(const ast::FnCall& call);
    CheckedType infer_constructor_call(const ast::FnCall& call, std::string_view type_name);
    const std::vector<FunctionSignature>* lookup_signatures(const std::string& name) const;
    const FunctionSignature* select_signature(const ast::FnCall& call, const std::vector<FunctionSignature>& signatures,
                                              CallShape shape);
    void report_call_mismatch(const ast::FnCall& call, const std::string& name,
                              const std::vector<FunctionSignature>& signatures, CallShape shape);
    void report_arity_mismatch(const ast::FnCall& call, const std::string& name,
                               const std::vector<FunctionSignature>& signatures, CallShape shape);

    std::string current_namespace_ = "::";
    std::unordered_map<std::string, CheckedType> variable_types_;
    std::unordered_map<std::string, std::vector<FunctionSignature>> function_signatures_;
    std::unordered_set<std::string> known_type_names_;
    std::vector<compiler::CompileError> errors_;
    compiler::SourceTexts source_texts_;
    std::optional<std::string> current_file_;
    std::unordered_set<std::string> custom_type_names_;
    // On while a later stage of a pipe is inferred: the piped value fills
    // the first parameter of the stage's call.
    bool in_pipe_ = false;
    std::size_t inference_depth_ = 0;
};

}  // namespace kiv::lang::type_checker
