// Variable resolution: before type checking, every plain variable reference
// must name a parameter, a name bound earlier in its flow, a namespace
// variable, a core definition, a native or a type. All unresolved
// references of a program are reported together.

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/kiv/registry.hpp"
#include "kiv/lang/resolution/resolution.hpp"
#include "kiv/val/unicode.hpp"

namespace kiv::lang::compiler {

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

std::uint64_t char_count(std::string_view text) {
    return static_cast<std::uint64_t>(std::ranges::count_if(text, [](char c) { return !is_continuation_byte(c); }));
}

bool starts_upper_case(std::string_view name) {
    if (name.empty()) return false;
    std::size_t pos = 0;
    return u_isupper(static_cast<UChar32>(::kiv::val::unicode::next_code_point(name, pos))) != 0;
}

const ast::VarRef* var_ref_of(const ast::Value& value) {
    const auto* ref = value.if_is<ast::Ref>();
    return ref == nullptr ? nullptr : std::get_if<ast::VarRef>(&ref->ref);
}

std::optional<ast::Source> own_source(const ast::VarRef& ref) {
    if (ref.src) return ref.src;
    return ref.var.src;
}

// The first occurrence of `name` in `text`, with its line and column.
std::optional<ast::Source> find_occurrence(std::string_view text, std::string_view name, const std::string& file) {
    const std::size_t at = name.empty() ? std::string_view::npos : text.find(name);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view before = text.substr(0, at);
    const std::size_t last_feed = before.rfind('\n');
    const std::string_view line_before = last_feed == std::string_view::npos ? before : before.substr(last_feed + 1);
    return ast::Source{.file = file,
                       .line = 1 + static_cast<std::uint64_t>(std::ranges::count(before, '\n')),
                       .column = 1 + char_count(line_before),
                       .position = char_count(before),
                       .length = char_count(name)};
}

class VariableResolver {
public:
    explicit VariableResolver(const LookupContext& context) : context_(context) {}

    void set_current_source(std::optional<std::string> file, std::optional<std::string> source) {
        current_file_ = std::move(file);
        current_source_ = std::move(source);
    }
    void add_source_file(std::string path, std::string source) {
        sources_by_path_.emplace_back(std::move(path), std::move(source));
    }

    std::expected<void, std::vector<CompileError>> resolve_namespaces(const ast::Program& program_tree) {
        register_namespace_variables(program_tree);
        for (const auto& [path, ns] : program_tree.namespaces) {
            current_namespace_ = path.to_string();
            for (const auto& [var, value] : ns.scope) check_value(value);
        }
        if (diagnostics_.empty()) return {};
        return std::unexpected(std::move(diagnostics_));
    }

private:
    using Locals = std::vector<std::string>;

    void register_namespace_variables(const ast::Program& program_tree) {
        for (const auto& [path, ns] : program_tree.namespaces) {
            const std::string namespace_path = path.to_string();
            for (const auto& [var, value] : ns.scope) {
                const bytecode::VarType type =
                    value.is<ast::Value::Fn>() ? bytecode::VarType::Function : bytecode::VarType::Value;
                registry_.register_function(namespace_path, bytecode::VariableInfo{var.sym.name, type, {}, {}});
            }
        }
    }

    resolution::SymbolState symbol_state() const {
        return resolution::SymbolState{.namespaces = &registry_,
                                       .current_namespace = current_namespace_,
                                       .native_names = &context_.native_names};
    }

    bool is_known_name(const std::string& name) const {
        if (std::ranges::find(locals_, name) != locals_.end()) return true;
        if (known_names_.contains(name)) return true;
        if (starts_upper_case(name)) return true;
        if (resolution::is_defined(symbol_state(), name)) return true;
        // Core definitions are known in every namespace.
        return context_.variables.contains(name) || context_.variable_kinds.contains(name);
    }

    void check_reference(const ast::VarRef& ref) {
        const std::string& name = ref.var.sym.name;
        if (is_known_name(name)) return;
        diagnostics_.push_back(CompileError{
            CompileError::UnresolvedVariable{name, current_namespace_, fmt::format("Variable '{}' cannot be resolved", name)},
            location_of(ref)});
    }

    std::optional<ast::Source> location_of(const ast::VarRef& ref) const {
        if (auto own = own_source(ref)) return own;
        const std::string& name = ref.var.sym.name;
        if (current_file_ && current_source_) {
            if (auto found = find_occurrence(*current_source_, name, *current_file_)) return found;
        }
        for (const auto& [path, source] : sources_by_path_) {
            if (current_file_ && path == *current_file_) continue;
            if (auto found = find_occurrence(source, name, path)) return found;
        }
        if (!current_file_) return std::nullopt;
        return ast::Source{.file = current_file_, .line = 1, .column = 1, .position = 0, .length = char_count(name)};
    }

    void append_params(const ast::FnArgs& args) {
        for (const ast::FnArg& arg : args.args) locals_.push_back(arg.var.sym.name);
    }

    // Runs `body` in a nested scope: locals and known names it adds are
    // dropped afterwards.
    template <class F>
    void in_nested_scope(F body) {
        const Locals saved_locals = locals_;
        const auto saved_known = known_names_;
        body();
        locals_ = saved_locals;
        known_names_ = saved_known;
    }

    // Deeper nesting is left to code generation, which refuses it.
    bool enter() {
        if (depth_ >= Compiler::max_value_depth) return false;
        ++depth_;
        return true;
    }

    void check_value(const ast::Value& value) {
        if (!enter()) return;
        check_node(value);
        --depth_;
    }

    void check_node(const ast::Value& value) {
        if (const auto* ref = var_ref_of(value)) return check_reference(*ref);
        if (const auto* call = value.if_is<ast::FnCall>()) {
            check_value(*call->function);
            for (const ast::FnCallArg& arg : call->args) check_value(arg.value);
        } else if (const auto* flow = value.if_is<ast::Flow>()) {
            check_flow(flow->expressions);
        } else if (const auto* fn = value.if_is<ast::Value::Fn>()) {
            check_function(*fn);
        } else if (const auto* multiple = value.if_is<ast::Value::MultipleValues>()) {
            check_multiple(multiple->values);
        } else if (const auto* lambda = value.if_is<ast::Lambda>()) {
            in_nested_scope([&] {
                append_params(lambda->args);
                check_value(*lambda->body);
            });
        }
        // Literals never hold unresolved names; the other kinds are not walked.
    }

    void check_function(const ast::Value::Fn& fn) {
        in_nested_scope([&] {
            for (const ast::FnDef& def : fn.defs) {
                append_params(def.args);
                collect_definitions(def.body);
                check_value(def.body);
            }
        });
    }

    void check_lambda_body(const ast::Lambda& lambda) {
        const Locals saved = locals_;
        append_params(lambda.args);
        check_value(*lambda.body);
        locals_ = saved;
    }

    static const ast::Lambda* sole_lambda_argument(const ast::FnCall& call) {
        if (call.args.size() != 1) return nullptr;
        return call.args[0].value.if_is<ast::Lambda>();
    }

    void check_multiple(const std::vector<ast::Value>& values) {
        const ast::VarRef* bound = values.size() >= 2 ? var_ref_of(values[0]) : nullptr;
        if (bound == nullptr) {
            for (const ast::Value& element : values) check_value(element);
            return;
        }
        const ast::Value& bound_value = values[1];
        const ast::Lambda* lambda = bound_value.if_is<ast::Lambda>();
        if (const auto* call = bound_value.if_is<ast::FnCall>(); lambda == nullptr && call != nullptr)
            lambda = sole_lambda_argument(*call);
        if (lambda != nullptr) check_lambda_body(*lambda);
        else check_value(bound_value);
        known_names_.insert(bound->var.sym.name);
        for (std::size_t i = 2; i < values.size(); ++i) check_value(values[i]);
    }

    void check_bound_value(const ast::Value& value) {
        if (const auto* fn = value.if_is<ast::Value::Fn>()) {
            for (const ast::FnDef& def : fn->defs) {
                const Locals saved = locals_;
                append_params(def.args);
                collect_definitions(def.body);
                check_value(def.body);
                locals_ = saved;
            }
        } else if (const auto* lambda = value.if_is<ast::Lambda>()) {
            check_lambda_body(*lambda);
        } else {
            check_value(value);
        }
    }

    static bool defines_local_function(const ast::FnCall& call) {
        return std::ranges::all_of(call.args, [](const ast::FnCallArg& arg) { return var_ref_of(arg.value) != nullptr; });
    }

    void check_local_function(const ast::FnCall& call, const ast::Value& body) {
        const Locals saved = locals_;
        for (const ast::FnCallArg& arg : call.args) locals_.push_back(var_ref_of(arg.value)->var.sym.name);
        if (const auto* flow = body.if_is<ast::Flow>()) {
            if (enter()) {
                check_flow(flow->expressions);
                --depth_;
            }
        } else {
            check_value(body);
        }
        locals_ = saved;
    }

    // A name becomes known only after its own definition was checked.
    void check_flow(const std::vector<ast::Value>& expressions) {
        std::size_t i = 0;
        while (i < expressions.size()) {
            const ast::Value& expression = expressions[i];
            const bool has_successor = i + 1 < expressions.size();
            if (const auto* bound = var_ref_of(expression); bound != nullptr && has_successor) {
                check_bound_value(expressions[i + 1]);
                known_names_.insert(bound->var.sym.name);
                i += 2;
                continue;
            }
            const auto* call = expression.if_is<ast::FnCall>();
            const ast::VarRef* callee = call != nullptr ? var_ref_of(*call->function) : nullptr;
            if (callee != nullptr && has_successor && defines_local_function(*call)) {
                check_local_function(*call, expressions[i + 1]);
                known_names_.insert(callee->var.sym.name);
                i += 2;
                continue;
            }
            if (const ast::Lambda* lambda = callee != nullptr ? sole_lambda_argument(*call) : nullptr) {
                check_lambda_body(*lambda);
                known_names_.insert(callee->var.sym.name);
            } else {
                check_value(expression);
            }
            ++i;
        }
    }

    // Names bound anywhere in a function body count as known in all of it.
    void collect_definitions(const ast::Value& value) {
        if (!enter()) return;
        collect_node(value);
        --depth_;
    }

    void collect_node(const ast::Value& value) {
        if (const auto* call = value.if_is<ast::FnCall>()) {
            for (const ast::FnCallArg& arg : call->args) collect_definitions(arg.value);
        } else if (const auto* flow = value.if_is<ast::Flow>()) {
            const auto& expressions = flow->expressions;
            for (std::size_t i = 0; i < expressions.size(); ++i) {
                const ast::VarRef* bound = var_ref_of(expressions[i]);
                if (bound != nullptr && i + 1 < expressions.size()) {
                    known_names_.insert(bound->var.sym.name);
                    collect_definitions(expressions[++i]);
                } else {
                    collect_definitions(expressions[i]);
                }
            }
        } else if (const auto* multiple = value.if_is<ast::Value::MultipleValues>()) {
            const auto& values = multiple->values;
            if (values.size() == 2) {
                if (const ast::VarRef* bound = var_ref_of(values[0])) known_names_.insert(bound->var.sym.name);
            }
            for (const ast::Value& element : values) collect_definitions(element);
        } else if (const auto* lambda = value.if_is<ast::Lambda>()) {
            in_nested_scope([&] {
                append_params(lambda->args);
                collect_definitions(*lambda->body);
            });
        }
    }

    const LookupContext& context_;
    bytecode::NamespaceRegistry registry_;
    std::string current_namespace_;
    Locals locals_;
    std::unordered_set<std::string> known_names_;
    std::optional<std::string> current_file_;
    std::optional<std::string> current_source_;
    std::vector<std::pair<std::string, std::string>> sources_by_path_;
    std::vector<CompileError> diagnostics_;
    std::size_t depth_ = 0;
};

}  // namespace

LookupContext combine_lookup_context(const bytecode::TextOrderedMap<ast::Value>& variables,
                                     const bytecode::TextOrderedMap<GlobalEntry::Kind>& variable_kinds) {
    LookupContext context{variables, "::", {}, variable_kinds, {}};
    for (std::string& name : ::kiv::lang::kiv::kivlib_names()) context.native_names.insert(std::move(name));
    return context;
}

std::expected<void, CompileErrors> Compiler::check_variable_resolution(const ast::Program& program_tree) const {
    bytecode::TextOrderedMap<ast::Value> variables;
    bytecode::TextOrderedMap<GlobalEntry::Kind> kinds;
    for (const auto& [name, entry] : global_types.entries) {
        variables.insert_or_assign(entry.namespace_path + "/" + name, entry.value);
        kinds.insert_or_assign(name, entry.kind);
    }
    const LookupContext context = combine_lookup_context(variables, kinds);

    std::vector<std::pair<std::string, std::string>> files(source_files.begin(), source_files.end());
    std::ranges::sort(files);
    VariableResolver resolver(context);
    resolver.set_current_source(current_file, current_file_source());
    for (const auto& [path, source] : files) resolver.add_source_file(path, source);
    auto resolved = resolver.resolve_namespaces(program_tree);
    if (resolved) return {};

    CompileErrors failure{std::move(resolved.error()), {}};
    if (current_file) {
        if (auto source = current_file_source()) failure.sources.insert_or_assign(*current_file, std::move(*source));
    }
    for (const auto& [path, source] : files) failure.sources.insert_or_assign(path, source);
    return std::unexpected(std::move(failure));
}

}  // namespace kiv::lang::compiler
