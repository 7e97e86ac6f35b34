#pragma once
// The compiler's diagnostics: one record per problem found, of 21 kinds,
// and the set a failed compilation returns together with the source texts
// the reports quote.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tsl/ordered_map.h>

#include "kiv/lang/ast/ast.hpp"

namespace kiv::lang::compiler {

struct CompileError {
    struct UnresolvedVariable {
        std::string name;
        std::string namespace_name;
        std::string message;
        friend bool operator==(const UnresolvedVariable&, const UnresolvedVariable&) = default;
    };
    struct UnresolvedFunction {
        std::string name;
        std::string namespace_name;
        std::string message;
        friend bool operator==(const UnresolvedFunction&, const UnresolvedFunction&) = default;
    };
    struct UnresolvedType {
        std::string name;
        std::string namespace_name;
        std::string message;
        friend bool operator==(const UnresolvedType&, const UnresolvedType&) = default;
    };
    struct TypeMismatch {
        std::string expected;
        std::string found;
        std::string message;
        std::optional<std::string> variable;
        friend bool operator==(const TypeMismatch&, const TypeMismatch&) = default;
    };
    struct ArityMismatch {
        std::string name;
        std::string message;
        std::uint64_t expected = 0;
        std::uint64_t actual = 0;
        friend bool operator==(const ArityMismatch&, const ArityMismatch&) = default;
    };
    struct InvalidFunctionCall {
        std::string name;
        std::string message;
        friend bool operator==(const InvalidFunctionCall&, const InvalidFunctionCall&) = default;
    };
    struct CallLibError {
        std::string name;
        std::string message;
        friend bool operator==(const CallLibError&, const CallLibError&) = default;
    };
    struct InvalidTypeAnnotation {
        std::string annotation;
        std::string message;
        friend bool operator==(const InvalidTypeAnnotation&, const InvalidTypeAnnotation&) = default;
    };
    struct CircularTypeReference {
        std::string name;
        std::vector<std::string> cycle;
        friend bool operator==(const CircularTypeReference&, const CircularTypeReference&) = default;
    };
    struct InvalidGenericArity {
        std::string name;
        std::uint64_t expected = 0;
        std::uint64_t actual = 0;
        friend bool operator==(const InvalidGenericArity&, const InvalidGenericArity&) = default;
    };
    struct InvalidUnionType {
        std::vector<std::string> members;
        std::string message;
        friend bool operator==(const InvalidUnionType&, const InvalidUnionType&) = default;
    };
    struct InvalidImplementation {
        std::string source_type;
        std::string target_type;
        std::string message;
        friend bool operator==(const InvalidImplementation&, const InvalidImplementation&) = default;
    };
    struct MissingImplementation {
        std::string source_type;
        std::string target_type;
        friend bool operator==(const MissingImplementation&, const MissingImplementation&) = default;
    };
    struct AmbiguousImplementation {
        std::string source_type;
        std::string target_type;
        std::vector<std::string> candidates;
        friend bool operator==(const AmbiguousImplementation&, const AmbiguousImplementation&) = default;
    };
    struct InvalidLazyUsage {
        std::string context;
        friend bool operator==(const InvalidLazyUsage&, const InvalidLazyUsage&) = default;
    };
    struct InvalidVariadicUsage {
        std::string context;
        friend bool operator==(const InvalidVariadicUsage&, const InvalidVariadicUsage&) = default;
    };
    struct InvalidFlowType {
        std::string flow_type;
        std::vector<std::string> expected;
        std::string actual;
        friend bool operator==(const InvalidFlowType&, const InvalidFlowType&) = default;
    };
    struct IncompatibleFlowBranchTypes {
        std::vector<std::string> branch_types;
        friend bool operator==(const IncompatibleFlowBranchTypes&, const IncompatibleFlowBranchTypes&) = default;
    };
    struct InvalidScheduledFunction {
        std::string name;
        std::string message;
        friend bool operator==(const InvalidScheduledFunction&, const InvalidScheduledFunction&) = default;
    };
    struct InvalidEventHandler {
        std::string handler_name;
        std::string event_type;
        std::string message;
        friend bool operator==(const InvalidEventHandler&, const InvalidEventHandler&) = default;
    };
    struct InvalidFunctionSyntax {
        std::string context;
        std::string function_name;
        std::string message;
        std::uint64_t argument_index = 0;
        friend bool operator==(const InvalidFunctionSyntax&, const InvalidFunctionSyntax&) = default;
    };

    // The alternatives in code order: alternative k is shown as E00(k+1).
    using Detail = std::variant<UnresolvedVariable, UnresolvedFunction, UnresolvedType, TypeMismatch, ArityMismatch,
                                InvalidFunctionCall, CallLibError, InvalidTypeAnnotation, CircularTypeReference,
                                InvalidGenericArity, InvalidUnionType, InvalidImplementation, MissingImplementation,
                                AmbiguousImplementation, InvalidLazyUsage, InvalidVariadicUsage, InvalidFlowType,
                                IncompatibleFlowBranchTypes, InvalidScheduledFunction, InvalidEventHandler,
                                InvalidFunctionSyntax>;

    Detail detail;
    std::optional<ast::Source> location;

    // "E001" .. "E021".
    std::string code() const;
    // The plain-text form, used where no report can be drawn; no final
    // line break.
    std::string to_string() const;

    template <class T>
    const T* if_is() const { return std::get_if<T>(&detail); }

    friend bool operator==(const CompileError&, const CompileError&) = default;
};

// Source name (a file path, or a pseudo-name such as "<eval>") to the full
// text; insertion order keeps searches over several files deterministic.
using SourceTexts = tsl::ordered_map<std::string, std::string>;

// The failure of a compilation step: every error found, in order, and the
// source texts the step was given.
struct CompileErrors {
    std::vector<CompileError> errors;
    SourceTexts sources;
};

// Lists inside messages: the cycle of a circular reference, union members
// and the other lists each have their own separator.
std::string join_texts(const std::vector<std::string>& texts, std::string_view separator);

}  // namespace kiv::lang::compiler
