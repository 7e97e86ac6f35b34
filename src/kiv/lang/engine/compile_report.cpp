#include "kiv/lang/engine/compile_report.hpp"

#include <fmt/format.h>

namespace kiv::lang::engine {
namespace {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

using compiler::CompileError;
using E = CompileError;

// What a report says about an error: everything but the excerpt.
struct Wording {
    std::string title;
    std::string label;
    std::optional<std::string> help;
};

Wording wording(const CompileError::Detail& detail) {
    using compiler::join_texts;
    return std::visit(
        Overloaded{
            [](const E::UnresolvedVariable& e) {
                return Wording{fmt::format("Unresolved variable '{}'", e.name), e.message, {}};
            },
            [](const E::UnresolvedFunction& e) {
                return Wording{fmt::format("Unresolved function '{}'", e.name), e.message, {}};
            },
            [](const E::UnresolvedType& e) {
                return Wording{fmt::format("Unresolved type '{}'", e.name), e.message, {}};
            },
            [](const E::TypeMismatch& e) {
                return Wording{"Type mismatch", fmt::format("Expected '{}', got '{}'\n{}", e.expected, e.found, e.message),
                               {}};
            },
            [](const E::ArityMismatch& e) {
                return Wording{fmt::format("Arity mismatch for function '{}'", e.name),
                               fmt::format("Expected {} arguments, got {}\n{}", e.expected, e.actual, e.message), {}};
            },
            [](const E::InvalidFunctionCall& e) {
                return Wording{fmt::format("Invalid function call '{}'", e.name), e.message, {}};
            },
            [](const E::CallLibError& e) {
                return Wording{fmt::format("call-lib error for function '{}'", e.name), e.message, {}};
            },
            [](const E::InvalidTypeAnnotation& e) {
                return Wording{fmt::format("Invalid type annotation '{}'", e.annotation), e.message, {}};
            },
            [](const E::CircularTypeReference& e) {
                return Wording{fmt::format("Circular type reference in '{}'", e.name),
                               "Cycle: " + join_texts(e.cycle, " -> "), {}};
            },
            [](const E::InvalidGenericArity& e) {
                return Wording{fmt::format("Invalid generic arity for '{}'", e.name),
                               fmt::format("Expected {} parameters, got {}", e.expected, e.actual), {}};
            },
            [](const E::InvalidUnionType& e) {
                return Wording{fmt::format("Invalid union type '{}'", join_texts(e.members, " | ")), e.message, {}};
            },
            [](const E::InvalidImplementation& e) {
                return Wording{fmt::format("Invalid implementation: '{}' -> '{}'", e.source_type, e.target_type),
                               e.message, {}};
            },
            [](const E::MissingImplementation& e) {
                return Wording{
                    fmt::format("Missing implementation: '{}' -> '{}' not defined", e.source_type, e.target_type),
                    "Implementation required here", {}};
            },
            [](const E::AmbiguousImplementation& e) {
                return Wording{fmt::format("Ambiguous implementation: '{}' -> '{}'", e.source_type, e.target_type),
                               "Multiple candidates: " + join_texts(e.candidates, ", "), {}};
            },
            [](const E::InvalidLazyUsage& e) {
                return Wording{"Invalid lazy usage", "Cannot use lazy in context: " + e.context, {}};
            },
            [](const E::InvalidVariadicUsage& e) {
                return Wording{"Invalid variadic usage", "Cannot use variadic in context: " + e.context, {}};
            },
            [](const E::InvalidFlowType& e) {
                return Wording{fmt::format("Invalid flow type '{}'", e.flow_type),
                               fmt::format("Expected one of [{}], got '{}'", join_texts(e.expected, ", "), e.actual),
                               {}};
            },
            [](const E::IncompatibleFlowBranchTypes& e) {
                return Wording{"Incompatible flow branch types", "Branch types: " + join_texts(e.branch_types, ", "),
                               {}};
            },
            [](const E::InvalidScheduledFunction& e) {
                return Wording{fmt::format("Invalid scheduled function '{}'", e.name), e.message,
                               "Scheduled functions must accept an event parameter: fn (event) { ... }"};
            },
            [](const E::InvalidEventHandler& e) {
                return Wording{fmt::format("Invalid event handler '{}' for event '{}'", e.handler_name, e.event_type),
                               e.message, "Event handlers must accept an event parameter: fn (event) { ... }"};
            },
            [](const E::InvalidFunctionSyntax& e) {
                return Wording{
                    fmt::format("Invalid function syntax in argument {} of '{}'", e.argument_index, e.function_name),
                    e.message,
                    fmt::format("Use lambda syntax `(args) {{ body }}` instead of `fn (args) {{ body }}`\n"
                                "when passing functions as arguments in {}",
                                e.context)};
            },
        },
        detail);
}

// The text under the error's own name, else under the pseudo-names of
// unnamed sources.
const std::string* source_text_for(const compiler::SourceTexts& sources, const std::string& name) {
    for (const std::string& key : {name, std::string("<source>"), std::string("<input>")}) {
        if (auto it = sources.find(key); it != sources.end()) return &it->second;
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> render_diagnostic(const compiler::CompileErrors& errors,
                                             const compiler::CompileError& error, Colours colours) {
    if (!error.location || errors.sources.empty()) return std::nullopt;
    const ast::Source& location = *error.location;
    std::string source_name = location.file.value_or("<source>");
    const std::string* text = source_text_for(errors.sources, source_name);
    if (text == nullptr) return std::nullopt;
    Wording words = wording(error.detail);
    const Report report{
        .code = error.code(),
        .title = std::move(words.title),
        .source_name = std::move(source_name),
        .position = static_cast<std::size_t>(location.position),
        .length = static_cast<std::size_t>(location.length),
        .label = std::move(words.label),
        .help = std::move(words.help),
    };
    return render_report(report, *text, colours);
}

std::string format_compile_errors(const compiler::CompileErrors& errors, Colours colours) {
    if (errors.errors.empty()) return "No errors";
    std::string out;
    for (std::size_t i = 0; i < errors.errors.size(); ++i) {
        if (i > 0) out += "\n\n";
        const compiler::CompileError& error = errors.errors[i];
        out += render_diagnostic(errors, error, colours).value_or(error.to_string());
    }
    return out;
}

}  // namespace kiv::lang::engine
