// Syntax-tree values evaluated at run time: literals that carry syntax
// nodes, variable references with their access paths, namespace
// references and call nodes.

#include <optional>

#include "kiv/lang/ast/ast_node.hpp"
#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/vm/call_value.hpp"
#include "kiv/lang/vm/deep_path.hpp"
#include "kiv/lang/vm/vm_internal.hpp"
#include "kiv/val/unicode.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::vm {

namespace {

using val::ValMap;
using val::ValVec;

// --- access paths of variable references --------------------------------------------------

// The character at `index` (in Unicode scalar values) as a Str, or Null.
Val character_at(std::string_view text, std::int64_t index) {
    if (index < 0) return Val();
    std::size_t pos = 0;
    for (std::int64_t k = 0; pos < text.size(); ++k) {
        const std::size_t start = pos;
        val::unicode::next_code_point(text, pos);
        if (k == index) return Val::str(text.substr(start, pos - start));
    }
    return Val();
}

Val element_at(const Val& sequence, std::int64_t index) {
    if (index < 0) return Val();
    const auto position = static_cast<std::uint64_t>(index);
    if (sequence.is_vec()) return position < sequence.as_vec().size() ? sequence.as_vec()[position] : Val();
    return position < sequence.as_bytes().size() ? Val::byte(sequence.as_bytes()[position]) : Val();
}

VmResult<Val> read_index(const Val& current, std::uint64_t index) {
    if (current.is_vec() || current.is_bytes()) {
        if (index > static_cast<std::uint64_t>(INT64_MAX)) return Val();
        return element_at(current, static_cast<std::int64_t>(index));
    }
    return fail("Cannot access index " + std::to_string(index) + " on non-vector/bytes value");
}

VmResult<Val> read_key(const Val& current, const std::string& key) {
    if (current.is_map()) {
        const Val* entry = current.as_map().get(std::string_view(key));
        return entry != nullptr ? *entry : Val();
    }
    if (current.is_null()) return Val();
    return fail("Cannot access key '" + key + "' on non-map value");
}

VmResult<Val> read_dynamic_index(const Val& current, const Val& index) {
    if (index.is_int()) {
        if (current.is_str()) return character_at(current.as_str(), index.as_int());
        if (current.is_vec() || current.is_bytes()) return element_at(current, index.as_int());
    }
    if (current.is_map()) {
        const Val* entry = current.as_map().get(index);
        return entry != nullptr ? *entry : Val();
    }
    return fail("Cannot access dynamic index " + debug(index) + " on " + debug(current));
}

VmResult<Val> walk_path(const VM& vm, Val current, const std::vector<DeepPathStep>& steps) {
    for (const DeepPathStep& step : steps) {
        VmResult<Val> next = std::visit(
            [&](const auto& s) -> VmResult<Val> {
                using Step = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<Step, DeepPathStep::Index>) {
                    return read_index(current, s.index);
                } else if constexpr (std::is_same_v<Step, DeepPathStep::Key>) {
                    return read_key(current, s.key);
                } else if constexpr (std::is_same_v<Step, DeepPathStep::DynamicIndex>) {
                    auto index = vm.lookup_variable(s.name);
                    if (!index) return index;
                    return read_dynamic_index(current, *index);
                } else {
                    return current;  // an append position reads nothing
                }
            },
            step.step);
        if (!next) return next;
        current = std::move(*next);
    }
    return current;
}

// --- syntax nodes inside values -------------------------------------------------------------

// Syntax nodes live only in literals, whose nesting the parser bounds far
// below this; deeper data holds none and is left as it is.
constexpr std::uint32_t kMaxResolveDepth = 256;

const ast::AstNode* syntax_node_of(const Val& value) {
    return value.is_box() ? value.as_box().as<ast::AstNode>() : nullptr;
}

// The value with its syntax nodes evaluated, or nothing when it holds none
// (the value itself stands, shared rather than rebuilt).
VmResult<std::optional<Val>> resolve_nested(VM& vm, const Val& value, std::uint32_t depth);

VmResult<std::optional<Val>> resolve_element(VM& vm, const Val& element, std::uint32_t depth) {
    if (const ast::AstNode* node = syntax_node_of(element)) {
        const ast::Value& syntax = node->node();
        auto result =
            syntax.is<ast::FnCall>() ? vm.call_boxed_fn_call(syntax.as<ast::FnCall>()) : vm.evaluate_ast_value(syntax);
        if (!result) return std::unexpected(std::move(result.error()));
        return std::optional<Val>(std::move(*result));
    }
    // Lambdas are values, never evaluated; other boxes are plain data.
    if (!element.is_vec() && !element.is_map()) return std::optional<Val>();
    return resolve_nested(vm, element, depth + 1);
}

// Scalars and texts are most of the data and never change here.
bool may_hold_syntax(const Val& value) { return value.is_box() || value.is_vec() || value.is_map(); }

VmResult<std::optional<Val>> resolve_list(VM& vm, const ValVec& items, std::uint32_t depth) {
    std::optional<ValVec> rebuilt;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!may_hold_syntax(items[i])) {
            if (rebuilt) rebuilt->push_back(items[i]);
            continue;
        }
        auto resolved = resolve_element(vm, items[i], depth);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        if (*resolved && !rebuilt) rebuilt.emplace(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(i));
        if (rebuilt) rebuilt->push_back(*resolved ? std::move(**resolved) : items[i]);
    }
    if (!rebuilt) return std::optional<Val>();
    return std::optional<Val>(Val::vec(std::move(*rebuilt)));
}

VmResult<std::optional<Val>> resolve_map(VM& vm, const ValMap& entries, std::uint32_t depth) {
    std::optional<ValMap> rebuilt;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [key, entry] = entries.nth(i);
        if (!may_hold_syntax(entry)) {
            if (rebuilt) rebuilt->insert(key, entry);
            continue;
        }
        auto resolved = resolve_element(vm, entry, depth);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        if (*resolved && !rebuilt) {
            rebuilt.emplace();
            rebuilt->reserve(entries.size());
            for (std::size_t k = 0; k < i; ++k) rebuilt->insert(entries.nth(k).first, entries.nth(k).second);
        }
        if (rebuilt) rebuilt->insert(key, *resolved ? std::move(**resolved) : entry);
    }
    if (!rebuilt) return std::optional<Val>();
    return std::optional<Val>(Val::map(std::move(*rebuilt)));
}

VmResult<std::optional<Val>> resolve_nested(VM& vm, const Val& value, std::uint32_t depth) {
    if (depth > kMaxResolveDepth) return std::optional<Val>();
    if (value.is_vec()) return resolve_list(vm, value.as_vec(), depth);
    if (value.is_map()) return resolve_map(vm, value.as_map(), depth);
    return std::optional<Val>();
}

// --- references -----------------------------------------------------------------------------

// "::app::util/join": "::" before each segment, then "/" and the name.
std::string qualified_call_name(const ast::NsPath& path, const std::string& function) {
    std::string name;
    for (const ast::Sym& segment : path.parts) name += "::" + segment.name;
    return name + "/" + function;
}

VmResult<std::string> call_name_of(const ast::Value& function) {
    if (const auto* literal = function.if_is<ast::Value::Literal>(); literal != nullptr && literal->val.is_str())
        return std::string(literal->val.as_str());
    if (const auto* ref = function.if_is<ast::Ref>()) {
        if (const auto* variable = std::get_if<ast::VarRef>(&ref->ref)) return variable->var.sym.name;
        const auto& ns = std::get<ast::NsRef>(ref->ref);
        if (!ns.function_name) return fail("Qualified reference missing function name");
        return qualified_call_name(ns.ns, *ns.function_name);
    }
    return fail("Unsupported function spec in boxed FnCall: " + ast::debug_text(function));
}

}  // namespace

VmResult<Val> VM::resolve_deferred_values(const Val& value) {
    auto resolved = resolve_nested(*this, value, 0);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    return *resolved ? std::move(**resolved) : value;
}

VmResult<Val> VM::evaluate_ast_value(const ast::Value& value) {
    // Evaluation nests through references and calls; bound it like bodies.
    BodyDepthGuard guard(*this);
    if (!guard.ok()) return std::unexpected(guard.error());
    if (const auto* literal = value.if_is<ast::Value::Literal>()) return resolve_deferred_values(literal->val);
    if (const auto* call = value.if_is<ast::FnCall>()) return call_boxed_fn_call(*call);
    const auto* ref = value.if_is<ast::Ref>();
    if (ref == nullptr) return Val();
    if (const auto* variable = std::get_if<ast::VarRef>(&ref->ref)) {
        auto current = lookup_variable(variable->var.sym.name);
        if (!current || !variable->var.deep_path) return current;
        std::vector<DeepPathStep> steps;
        flatten_into(*variable->var.deep_path, steps);
        return walk_path(*this, std::move(*current), steps);
    }
    const auto& ns = std::get<ast::NsRef>(ref->ref);
    std::string text = ns.ns.to_string();
    if (!ns.function_name) return Val::str(text);
    text += "/" + *ns.function_name;
    auto resolved = resolve_qualified_reference(text);
    if (resolved) return resolved;
    KIV_VM_TRACE("VM: Reference '{}' not resolved ({}); using its text", text, resolved.error().to_string());
    return Val::str(text);
}

VmResult<Val> VM::call_boxed_fn_call(const ast::FnCall& node) {
    auto name = call_name_of(*node.function);
    if (!name) return std::unexpected(std::move(name.error()));
    std::vector<Val> args;
    args.reserve(node.args.size());
    // A spread flag is not honoured here: each argument is one value.
    for (const ast::FnCallArg& arg : node.args) {
        auto value = evaluate_ast_value(arg.value);
        if (!value) return value;
        args.push_back(std::move(*value));
    }
    KIV_VM_TRACE("AST FnCall dispatch: function='{}', args={}", *name, debug(Val::vec(args)));
    return call_by_name(*this, *name, args);
}

}  // namespace kiv::lang::vm
