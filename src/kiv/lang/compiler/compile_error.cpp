#include "kiv/lang/compiler/compile_error.hpp"

#include <fmt/format.h>

namespace kiv::lang::compiler {
namespace {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

using E = CompileError;

// The form without location.
std::string bare_form(const CompileError::Detail& detail) {
    return std::visit(
        Overloaded{
            [](const E::UnresolvedVariable& e) {
                return fmt::format("Unresolved variable '{}' in namespace '{}': {}", e.name, e.namespace_name,
                                   e.message);
            },
            [](const E::UnresolvedFunction& e) {
                return fmt::format("Unresolved function '{}' in namespace '{}': {}", e.name, e.namespace_name,
                                   e.message);
            },
            [](const E::UnresolvedType& e) {
                return fmt::format("Unresolved type '{}' in namespace '{}': {}", e.name, e.namespace_name, e.message);
            },
            [](const E::TypeMismatch& e) {
                if (e.variable)
                    return fmt::format("Type mismatch for variable '{}': expected '{}', got '{}'. {}", *e.variable,
                                       e.expected, e.found, e.message);
                return fmt::format("Type mismatch: expected '{}', got '{}'. {}", e.expected, e.found, e.message);
            },
            [](const E::ArityMismatch& e) {
                return fmt::format("Arity mismatch for function '{}': expected {} arguments, got {}. {}", e.name,
                                   e.expected, e.actual, e.message);
            },
            [](const E::InvalidFunctionCall& e) {
                return fmt::format("Invalid function call '{}': {}", e.name, e.message);
            },
            [](const E::CallLibError& e) {
                return fmt::format("call-lib error for function '{}': {}", e.name, e.message);
            },
            [](const E::InvalidTypeAnnotation& e) {
                return fmt::format("Invalid type annotation '{}': {}", e.annotation, e.message);
            },
            [](const E::CircularTypeReference& e) {
                return fmt::format("Circular type reference in '{}': {}", e.name, join_texts(e.cycle, " -> "));
            },
            [](const E::InvalidGenericArity& e) {
                return fmt::format("Invalid generic arity for '{}': expected {} parameters, got {}", e.name,
                                   e.expected, e.actual);
            },
            [](const E::InvalidUnionType& e) {
                return fmt::format("Invalid union type '{}': {}", join_texts(e.members, " | "), e.message);
            },
            [](const E::InvalidImplementation& e) {
                return fmt::format("Invalid implementation '{}' -> '{}': {}", e.source_type, e.target_type,
                                   e.message);
            },
            [](const E::MissingImplementation& e) {
                return fmt::format("Missing implementation: '{}' -> '{}' not defined", e.source_type,
                                   e.target_type);
            },
            [](const E::AmbiguousImplementation& e) {
                return fmt::format("Ambiguous implementation: '{}' -> '{}' has multiple candidates: {}",
                                   e.source_type, e.target_type, join_texts(e.candidates, ", "));
            },
            [](const E::InvalidLazyUsage& e) { return fmt::format("Invalid lazy usage in context: {}", e.context); },
            [](const E::InvalidVariadicUsage& e) {
                return fmt::format("Invalid variadic usage in context: {}", e.context);
            },
            [](const E::InvalidFlowType& e) {
                return fmt::format("Invalid flow type '{}': expected one of [{}], got '{}'", e.flow_type,
                                   join_texts(e.expected, ", "), e.actual);
            },
            [](const E::IncompatibleFlowBranchTypes& e) {
                return fmt::format("Incompatible flow branch types: {}", join_texts(e.branch_types, ", "));
            },
            [](const E::InvalidScheduledFunction& e) {
                return fmt::format("Invalid scheduled function '{}': {}", e.name, e.message);
            },
            [](const E::InvalidEventHandler& e) {
                return fmt::format("Invalid event handler '{}' for event '{}': {}", e.handler_name, e.event_type,
                                   e.message);
            },
            [](const E::InvalidFunctionSyntax& e) {
                return fmt::format("Invalid function syntax in {} (argument {} of '{}'): {}", e.context,
                                   e.argument_index, e.function_name, e.message);
            },
        },
        detail);
}

// The kinds whose located form shows their message alone.
const std::string* located_message(const CompileError::Detail& detail) {
    return std::visit(
        [](const auto& e) -> const std::string* {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, E::UnresolvedVariable> || std::is_same_v<T, E::UnresolvedFunction> ||
                          std::is_same_v<T, E::UnresolvedType> || std::is_same_v<T, E::TypeMismatch> ||
                          std::is_same_v<T, E::ArityMismatch> || std::is_same_v<T, E::InvalidFunctionCall> ||
                          std::is_same_v<T, E::CallLibError> || std::is_same_v<T, E::InvalidScheduledFunction> ||
                          std::is_same_v<T, E::InvalidEventHandler> || std::is_same_v<T, E::InvalidFunctionSyntax>) {
                return &e.message;
            } else {
                return nullptr;
            }
        },
        detail);
}

}  // namespace

std::string join_texts(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += separator;
        out += texts[i];
    }
    return out;
}

std::string CompileError::code() const { return fmt::format("E{:03}", detail.index() + 1); }

std::string CompileError::to_string() const {
    if (!location) return bare_form(detail);
    const std::string prefix = fmt::format("{}:{}:{}: ", location->file.value_or("<source>"), location->line,
                                           location->column);
    if (const std::string* message = located_message(detail)) return prefix + *message;
    return prefix + bare_form(detail);
}

}  // namespace kiv::lang::compiler
