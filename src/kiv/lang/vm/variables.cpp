// Variables, namespaces and scopes: where a store lands, how a name is
// found, and the instructions that move values between registers and these
// stores.

#include "kiv/lang/vm/variables.hpp"

#include <algorithm>

#include "kiv/lang/ast/ast.hpp"
#include "kiv/lang/cache/namespace_ref.hpp"
#include "kiv/lang/core_registry/core_registry.hpp"
#include "kiv/lang/vm/ast_var_index.hpp"
#include "kiv/lang/vm/vm_internal.hpp"

namespace kiv::lang::vm {

namespace op = bytecode::op;

namespace {

const Val* find_variable(const Variables& variables, std::string_view name) {
    auto it = variables.find(name);
    return it == variables.end() ? nullptr : &it->second;
}

const Val* find_namespace_variable(const bytecode::TextOrderedMap<Variables>& namespaces, std::string_view space,
                                   std::string_view name) {
    auto it = namespaces.find(space);
    return it == namespaces.end() ? nullptr : find_variable(it->second, name);
}

void insert_variable(Variables& variables, std::string_view name, Val value) {
    variables.insert_or_assign(std::string(name), std::move(value));
}

// "::" in front unless the name has it already.
std::string namespace_key(std::string_view name) {
    return name.starts_with("::") ? std::string(name) : "::" + std::string(name);
}

std::string_view strip_leading_colons(std::string_view name) {
    while (name.starts_with("::")) name.remove_prefix(2);
    return name;
}

// A qualified reference split at its last "/": the namespace key and the
// variable name; nothing without a "/".
struct QualifiedName {
    std::string namespace_key;
    std::string_view variable;
};

std::optional<QualifiedName> split_qualified(std::string_view reference) {
    const std::string_view rest = strip_leading_colons(reference);
    const auto slash = rest.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return QualifiedName{"::" + std::string(rest.substr(0, slash)), rest.substr(slash + 1)};
}

bool is_qualified_reference(std::string_view name) {
    return name.size() >= 2 && name.starts_with("::") && name.find('/') != std::string_view::npos;
}

// The debug form of a text, quoted and escaped.
std::string quoted(std::string_view text) {
    const std::string form = Val::str(text).debug_string();  // Str("...")
    return form.substr(4, form.size() - 5);
}

std::string debug_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += quoted(items[i]);
    }
    return out + "]";
}

// Each frame, innermost first, as "Scope: [names]".
std::string describe_scope_stack(const std::vector<ScopeFrame>& stack) {
    std::vector<std::string> frames;
    for (auto frame = stack.rbegin(); frame != stack.rend(); ++frame) {
        std::vector<std::string> names;
        for (const auto& entry : frame->variables) names.push_back(entry.first);
        frames.push_back("Scope: " + debug_list(names));
    }
    return debug_list(frames);
}

}  // namespace

Variables visible_variables_snapshot(const std::vector<ScopeFrame>& stack, const Variables* current_namespace) {
    Variables snapshot = current_namespace != nullptr ? *current_namespace : Variables{};
    // Innermost first, so the first frame holding a name decides its value.
    Variables from_frames;
    visit_visible_frames(stack, [&](const ScopeFrame& frame) {
        for (const auto& [name, value] : frame.variables) from_frames.try_emplace(name, value);
        return false;
    });
    for (const auto& [name, value] : from_frames) snapshot.insert_or_assign(name, value);
    return snapshot;
}

// --- namespaces ---------------------------------------------------------------------------

void VM::ensure_namespace(std::string_view name) {
    auto it = namespaces.find(name);
    if (it != namespaces.end() && find_variable(it->second, "ns") != nullptr) return;
    if (it == namespaces.end()) it = namespaces.try_emplace(std::string(name)).first;
    insert_variable(it.value(), "ns",
                    Val::boxed(std::make_unique<cache::NamespaceRef>(std::string(name), std::nullopt)));
}

const Variables* VM::get_namespace(std::optional<std::string_view> name) const {
    auto it = name ? namespaces.find(namespace_key(*name)) : namespaces.find(current_namespace);
    return it == namespaces.end() ? nullptr : &it->second;
}

std::optional<Val> VM::get_namespace_variable(std::optional<std::string_view> name, std::string_view variable) const {
    const Variables* variables = get_namespace(name);
    const Val* value = variables != nullptr ? find_variable(*variables, variable) : nullptr;
    if (value == nullptr) return std::nullopt;
    return *value;
}

void VM::store_namespace_variable(std::string_view name, Val value) {
    insert_variable(namespaces[current_namespace], name, std::move(value));
}

// --- stores -------------------------------------------------------------------------------

VmStatus VM::store_variable(std::string_view name, Val value) {
    KIV_VM_TRACE("store_variable called - name='{}', scope_stack.len()={}, current_namespace='{}'", name,
                 scope_stack.size(), current_namespace);
    if (scope_stack.empty()) {
        KIV_VM_TRACE("VM: No scope available; storing '{}' in namespace '{}' as fallback", name, current_namespace);
        store_namespace_variable(name, std::move(value));
        return {};
    }
    if (scope_stack.size() == 1) {
        KIV_VM_TRACE("VM: Storing namespace variable '{}' in namespace '{}'", name, current_namespace);
        store_namespace_variable(name, std::move(value));
        return {};
    }
    KIV_VM_TRACE("VM: Storing lexical variable '{}' in scope", name);
    // Locals of a function or lambda body stay local; a plain block also
    // publishes its assignments to the namespace.
    const bool inside_call = std::any_of(scope_stack.begin(), scope_stack.end(), [](const ScopeFrame& frame) {
        return frame.kind != ScopeFrame::Kind::Block;
    });
    if (!inside_call) store_namespace_variable(name, value);
    insert_variable(scope_stack.back().variables, name, std::move(value));
    return {};
}

// --- lookups ------------------------------------------------------------------------------

VmResult<Val> VM::lookup_variable(std::string_view name) const {
    if (is_qualified_reference(name)) {
        // Resolving may evaluate a definition, which runs code on this VM;
        // the VM itself is never const.
        return const_cast<VM*>(this)->resolve_qualified_reference(name);
    }
    const Val* found = nullptr;
    visit_visible_frames(scope_stack, [&](const ScopeFrame& frame) {
        found = find_variable(frame.variables, name);
        return found != nullptr;
    });
    if (found == nullptr) found = find_namespace_variable(namespaces, current_namespace, name);
    if (found != nullptr) return *found;

    const core_registry::CoreRegistry* core = artefacts_.core_registry.get();
    const std::size_t core_count = core != nullptr ? core->len() : 0;
    KIV_VM_TRACE("VM: Looking up core variable '{}' in registry with {} entries", name, core_count);
    const core_registry::CoreVariable* entry = core != nullptr ? core->get(name) : nullptr;
    if (entry == nullptr) {
        KIV_VM_TRACE("VM: Core variable '{}' not found. Registry has {} entries", name, core_count);
    } else {
        KIV_VM_TRACE("VM: Found core variable '{}' from namespace '{}': {}", name, entry->namespace_,
                     core_registry::core_variable_kind_name(entry->kind));
        if (const auto* literal = entry->value.if_is<ast::Value::Literal>()) return literal->val;
        if (entry->value.is<ast::Value::Fn>() || entry->value.is<ast::TypeDef>())
            return Val::from_string(entry->namespace_ + "/" + std::string(name));
        KIV_VM_TRACE("VM: Core variable '{}' has unsupported value type: {}", name, ast::debug_text(entry->value));
    }

    if (scope_stack.size() >= 2 && user_call_depth != 0) {
        KIV_VM_TRACE("VM: Variable '{}' not found in lambda context. Scope stack: {}", name,
                     describe_scope_stack(scope_stack));
    } else {
        KIV_VM_TRACE(
            "VM: Variable '{}' not found in unified lookup. Scope stack depth: {}, Current namespace: '{}', Function "
            "call depth: {}",
            name, scope_stack.size(), current_namespace, user_call_depth);
    }
    return fail(fmt::format("Variable '{}' not found (unified lookup)", name));
}

std::optional<Val> VM::lookup_qualified_variable(std::string_view name) const {
    const auto qualified = split_qualified(name);
    if (!qualified) return std::nullopt;
    const Val* value = find_namespace_variable(namespaces, qualified->namespace_key, qualified->variable);
    if (value == nullptr) return std::nullopt;
    return *value;
}

std::optional<Val> VM::load_scoped_variable(std::string_view name) const {
    if (scope_stack.empty()) return std::nullopt;
    const Val* value = find_variable(scope_stack.back().variables, name);
    if (value == nullptr) return std::nullopt;
    return *value;
}

VmResult<Val> VM::resolve_qualified_reference(std::string_view name) {
    const auto qualified = split_qualified(name);
    if (!qualified) return fail("Invalid qualified reference format: " + std::string(name));
    const auto& [key, variable] = *qualified;
    if (const Val* value = find_namespace_variable(namespaces, key, variable)) return *value;

    if (const ast::AstVarIndex* index = artefacts_.ast_var_index.get()) {
        const std::string scope = ast::ns_segments_to_string(ast::split_ns_path(key));
        if (const auto* definitions = index->find(scope, variable); definitions != nullptr && !definitions->empty()) {
            // A definition may refer to itself through its qualified name.
            BodyDepthGuard guard(*this);
            if (!guard.ok()) return std::unexpected(guard.error());
            return evaluate_ast_value(definitions->front().value);
        }
    }

    const auto has_key = [name](const std::shared_ptr<const FunctionMapping>& table) {
        return table != nullptr && table->find(name) != table->end();
    };
    if (has_key(artefacts_.core_functions) || has_key(artefacts_.function_mapping)) return make_function_ref_value(name);
    return fail(fmt::format("Namespace variable or function '{}/{}' not found", key, variable));
}

// --- instructions -------------------------------------------------------------------------

VmStatus VM::exec(const op::LoadVar& instruction) {
    auto name = get_string_constant(instruction.var_name);
    if (!name) return std::unexpected(std::move(name.error()));
    KIV_VM_TRACE("VM: LoadVar trying to load variable '{}' (constant ID {})", *name, instruction.var_name);
    auto value = lookup_variable(*name);
    if (!value) return std::unexpected(std::move(value.error()));
    if (auto set = set_register(instruction.dest, std::move(*value)); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::LoadVarOrDefault& instruction) {
    auto name = get_string_constant(instruction.var_name);
    if (!name) return std::unexpected(std::move(name.error()));
    KIV_VM_TRACE("VM: LoadVarOrDefault trying to load variable '{}' (constant ID {})", *name, instruction.var_name);
    auto value = lookup_variable(*name);
    if (!value) value = load_constant(instruction.default_value);
    if (!value) return std::unexpected(std::move(value.error()));
    if (auto set = set_register(instruction.dest, std::move(*value)); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::StoreVar& instruction) {
    auto name = get_string_constant(instruction.var_name);
    if (!name) return std::unexpected(std::move(name.error()));
    auto value = read_register(instruction.value);
    if (!value) return std::unexpected(std::move(value.error()));
    KIV_VM_TRACE("VM StoreVar - storing '{}' = {}", *name, debug(*value));
    if (!flow_stack.empty()) {
        FlowContext& flow = flow_stack.back();
        if (flow.flow_type == bytecode::FlowKind::Serial || flow.flow_type == bytecode::FlowKind::Parallel) {
            KIV_VM_TRACE("VM: Tracking variable assignment '{}' = {} in flow", *name, debug(*value));
            flow.named_results.emplace_back(*name, *value);
        }
    }
    if (auto stored = store_variable(*name, std::move(*value)); !stored) return stored;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::SetNamespace& instruction) {
    auto name = get_string_constant(instruction.namespace_);
    if (!name) return std::unexpected(std::move(name.error()));
    KIV_VM_TRACE("VM: Setting current namespace from '{}' to '{}'", current_namespace, *name);
    current_namespace = *name;
    ensure_namespace(*name);
    ++pc;
    return {};
}

VmStatus VM::exec(const op::LoadGlobal& instruction) {
    auto space = get_string_constant(instruction.namespace_);
    if (!space) return std::unexpected(std::move(space.error()));
    auto name = get_string_constant(instruction.var_name);
    if (!name) return std::unexpected(std::move(name.error()));
    const Val* found = find_namespace_variable(namespaces, *space, *name);
    Val value = found != nullptr ? *found : Val();
    KIV_VM_TRACE("VM LoadGlobal - loaded '{}' from namespace '{}': {}", *name, *space, debug(value));
    if (auto set = set_register(instruction.dest, std::move(value)); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::StoreGlobal& instruction) {
    auto space = get_string_constant(instruction.namespace_);
    if (!space) return std::unexpected(std::move(space.error()));
    auto name = get_string_constant(instruction.var_name);
    if (!name) return std::unexpected(std::move(name.error()));
    auto value = read_register(instruction.value);
    if (!value) return std::unexpected(std::move(value.error()));
    KIV_VM_TRACE("VM StoreGlobal - storing '{}' in namespace '{}'", *name, *space);
    insert_variable(namespaces[*space], *name, std::move(*value));
    ++pc;
    return {};
}

namespace {

// LoadScoped and CaptureVar: only the innermost frame counts; the depth
// operand is only reported.
VmStatus load_innermost(VM& vm, std::uint32_t dest, std::uint32_t var_name, std::uint16_t scope_depth) {
    auto name = vm.get_string_constant(var_name);
    if (!name) return std::unexpected(std::move(name.error()));
    auto value = vm.load_scoped_variable(*name);
    if (!value) return fail(fmt::format("Variable '{}' not found at depth {}", *name, scope_depth));
    if (auto set = vm.set_register(dest, std::move(*value)); !set) return set;
    ++vm.pc;
    return {};
}

}  // namespace

VmStatus VM::exec(const op::LoadScoped& instruction) {
    return load_innermost(*this, instruction.dest, instruction.var_name, instruction.scope_depth);
}

VmStatus VM::exec(const op::CaptureVar& instruction) {
    return load_innermost(*this, instruction.dest, instruction.var_name, instruction.scope_depth);
}

VmStatus VM::exec(const op::StoreScoped& instruction) {
    auto name = get_string_constant(instruction.var_name);
    if (!name) return std::unexpected(std::move(name.error()));
    auto value = read_register(instruction.value);
    if (!value) return std::unexpected(std::move(value.error()));
    if (auto stored = store_variable(*name, std::move(*value)); !stored) return stored;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::DeferredVarExpr& instruction) {
    auto name = get_string_constant(instruction.var_name);
    if (!name) return std::unexpected(std::move(name.error()));
    auto thunk = read_register(instruction.thunk);
    if (!thunk) return std::unexpected(std::move(thunk.error()));
    KIV_VM_TRACE("VM: DeferredVarExpr - buffering thunk for '{}' for parallel execution", *name);
    if (parallel_buffer) {
        parallel_buffer->thunks.emplace_back(std::move(*name), std::move(*thunk));
        ++pc;
        return {};
    }
    logger().warn("VM: DeferredVarExpr outside parallel flow, evaluating immediately");
    auto value = execute_lambda(*thunk, {});
    if (!value) return std::unexpected(std::move(value.error()));
    if (auto stored = store_variable(*name, *value); !stored) return stored;
    if (!flow_stack.empty()) flow_stack.back().named_results.emplace_back(std::move(*name), std::move(*value));
    ++pc;
    return {};
}

VmStatus VM::exec(const op::EnterScope&) {
    scope_stack.emplace_back(ScopeFrame::Kind::Block);
    ++pc;
    return {};
}

VmStatus VM::exec(const op::ExitScope&) {
    // Only blocks are closed here: the frames of calls belong to the calls,
    // which pop them themselves, and the global frame stays.
    if (scope_stack.size() >= 2 && scope_stack.back().kind == ScopeFrame::Kind::Block) scope_stack.pop_back();
    ++pc;
    return {};
}

}  // namespace kiv::lang::vm
