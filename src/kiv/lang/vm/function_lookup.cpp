// Calls by name. The unified lookup turns a name as written into a callee
// (function table, lexical scope, core functions, the current namespace,
// natives, type dispatch); beside it the overload resolver, the engine's
// direct call, calls by qualified name and by name from natives, and the
// searches of core functions and type conversions.

#include <cctype>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/kiv/registry.hpp"
#include "kiv/lang/vm/int_shortcut.hpp"
#include "kiv/lang/vm/type_names.hpp"
#include "kiv/lang/vm/vm_internal.hpp"

namespace kiv::lang::vm {

namespace natives = ::kiv::lang::kiv;

namespace {

std::string arity_key(std::string_view name, std::size_t count) { return fmt::format("{}/{}", name, count); }

// "::" and longer; "call-lib" is handled before this test.
bool is_qualified(std::string_view name) { return name.size() >= 2 && name.starts_with("::"); }

std::optional<std::uint32_t> mapped(const VM& vm, std::string_view key) {
    const FunctionMapping* mapping = vm.artefacts().function_mapping.get();
    if (mapping == nullptr) return std::nullopt;
    const auto found = mapping->find(key);
    if (found == mapping->end()) return std::nullopt;
    return found->second;
}

const bytecode::FunctionInfo* function_info(const VM& vm, std::uint32_t id) {
    const auto& functions = vm.program().functions;
    return id < functions.size() ? &functions[id] : nullptr;
}

// A function under `key` that collects its remaining arguments.
std::optional<std::uint32_t> variadic_candidate(const VM& vm, std::string_view key) {
    const auto id = mapped(vm, key);
    if (!id) return std::nullopt;
    const bytecode::FunctionInfo* info = function_info(vm, *id);
    if (info == nullptr || !info->is_variadic) return std::nullopt;
    return id;
}

struct VariadicMatch {
    std::string key;
    std::uint32_t id = 0;
    std::size_t declared = 0;
    std::size_t minimum = 0;
};

// A variadic function declared with fewer parameters than the call has
// arguments: keys name/(n-1) down to name/1.
std::optional<VariadicMatch> variadic_below(const VM& vm, std::string_view name, std::size_t count) {
    if (count < 2) return std::nullopt;
    for (std::size_t declared = count - 1; declared >= 1; --declared) {
        std::string key = arity_key(name, declared);
        if (auto id = variadic_candidate(vm, key)) return VariadicMatch{std::move(key), *id, declared, 0};
    }
    return std::nullopt;
}

// How few arguments a variadic function accepts: its rest may be empty.
using MinimumOf = std::size_t (*)(const bytecode::FunctionInfo&);
std::size_t minimum_by_arity(const bytecode::FunctionInfo& info) { return info.arity == 0 ? 0 : info.arity - 1u; }
std::size_t minimum_by_parameters(const bytecode::FunctionInfo& info) {
    return info.param_names.empty() ? 0 : info.param_names.size() - 1;
}

// A variadic function declared with more parameters than the call has
// arguments (ten keys, name/(n+1) to name/(n+10)), accepted when the call
// reaches its minimum.
std::optional<VariadicMatch> variadic_above(const VM& vm, std::string_view name, std::size_t count, MinimumOf minimum_of) {
    for (std::size_t declared = count + 1; declared <= count + 10; ++declared) {
        std::string key = arity_key(name, declared);
        const auto id = variadic_candidate(vm, key);
        if (!id) continue;
        const std::size_t minimum = minimum_of(*function_info(vm, *id));
        if (count >= minimum) return VariadicMatch{std::move(key), *id, declared, minimum};
    }
    return std::nullopt;
}

std::string argument_signature(Args args) {
    std::string signature;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) signature += ',';
        signature += signature_type_name(args[i]);
    }
    return signature;
}

const natives::KivlibFunction* native_named(std::string_view name) { return natives::kivlib_registry().get(name); }

// A native's error becomes a failure carrying its text.
VmResult<Val> call_native(VM& vm, const natives::KivlibFunction& native, Args args) {
    auto result = native.call(vm, args);
    if (!result) return fail(std::move(result.error()));
    return std::move(*result);
}

bool is_lazy_thunk(const Val& value) {
    if (!value.is_box()) return false;
    const auto* lambda = value.as_box().as<bytecode::LambdaInfo>();
    return lambda != nullptr && lambda->is_lazy_param;
}

// Type dispatch calls the lookup again with the conversion's name; bounded,
// as conversions named by the tables could lead back to themselves.
VmResult<Val> call_type_implementation(VM& vm, const std::string& function, Args args) {
    BodyDepthGuard guard(vm);
    if (!guard.ok()) return std::unexpected(guard.error());
    return vm.call_function_by_name(function, args);
}

// Whether a conversion table names `name` as its implementation.
bool names_type_implementation(const VM& vm, std::string_view name) {
    for (const ScopeFrame& frame : vm.scope_stack) {
        for (const auto& [pair, function] : frame.local_implementations) {
            if (function == name) return true;
        }
    }
    const compiler::TypeImplementations* table = vm.artefacts().type_implementations.get();
    if (table == nullptr) return false;
    for (const auto& [key, function] : *table) {
        if (function == name) return true;
    }
    return false;
}

// Whether any native is registered under an arity or signature key
// ("name/2", "name/2:Int"); the registry never changes, so this is asked once.
bool natives_have_arity_keys() {
    static const bool any = [] {
        for (const std::string& name : natives::kivlib_registry().names()) {
            const auto slash = name.rfind('/');
            if (slash == std::string::npos) continue;
            const std::string_view suffix = std::string_view(name).substr(slash + 1);
            const std::string_view count = suffix.substr(0, suffix.find(':'));
            if (!count.empty() && std::ranges::all_of(count, [](char c) { return c >= '0' && c <= '9'; })) return true;
        }
        return false;
    }();
    return any;
}

// False when no key of the mapping names this function, so no key of it
// need be built.
bool may_have_compiled_function(const VM& vm, std::string_view name) {
    const FunctionBases* bases = vm.artefacts().function_bases.get();
    return bases == nullptr || bases->contains(name);
}

VmResult<Val> call_qualified(VM& vm, std::string_view name, Args args) {
    const std::size_t count = args.size();
    if (!may_have_compiled_function(vm, name)) {
        if (const auto* native = native_named(name)) {
            KIV_VM_TRACE("✅ VM: Found fully qualified kivlib function '{}'", name);
            return call_native(vm, *native, args);
        }
    }
    if (auto id = mapped(vm, name)) {
        KIV_VM_TRACE("✅ VM: Found fully qualified function '{}' with ID {}", name, *id);
        return vm.call_function_by_id(*id, args);
    }
    KIV_VM_TRACE("❌ VM: Fully qualified function '{}' not found in function_mapping", name);
    if (auto id = mapped(vm, arity_key(name, count))) {
        KIV_VM_TRACE("✅ VM: Found fully qualified function '{}' with arity {}", name, count);
        return vm.call_function_by_id(*id, args);
    }
    if (auto match = variadic_below(vm, name, count)) {
        KIV_VM_TRACE("✅ VM: Found variadic qualified function '{}' with key '{}' (call arity: {})", name, match->key,
                     count);
        return vm.call_function_by_id(match->id, args);
    }
    if (auto match = variadic_above(vm, name, count, minimum_by_arity)) {
        KIV_VM_TRACE("✅ VM: Found variadic qualified function '{}' with key '{}' (call arity: {}, func arity: {}, min: {})",
                     name, match->key, count, match->declared, match->minimum);
        return vm.call_function_by_id(match->id, args);
    }
    if (const auto* native = native_named(name)) {
        KIV_VM_TRACE("✅ VM: Found fully qualified kivlib function '{}'", name);
        return call_native(vm, *native, args);
    }
    if (count == 1) {
        const auto slash = name.rfind('/');
        const std::string target(slash == std::string_view::npos ? name : name.substr(slash + 1));
        const std::string source = value_type_name(args[0]);
        KIV_VM_TRACE("VM: Checking type dispatch for fully qualified '{}' (target: '{}') with source type '{}'", name,
                     target, source);
        if (auto function = vm.find_type_implementation(source, target)) {
            KIV_VM_TRACE("✅ VM: Found type implementation '{}' -> '{}' using function '{}'", source, target, *function);
            return call_type_implementation(vm, *function, args);
        }
        KIV_VM_TRACE("VM: No type implementation found for '{}' -> '{}'", source, target);
    }
    return fail(fmt::format("Fully qualified function '{}' not found in function registry or kivlib", name));
}

// A core function found by bare name: its compiled forms, then a native.
std::optional<VmResult<Val>> call_core_function(VM& vm, const std::string& resolved, Args args) {
    if (auto id = mapped(vm, resolved)) return vm.call_function_by_id(*id, args);
    if (auto id = mapped(vm, arity_key(resolved, args.size()))) return vm.call_function_by_id(*id, args);
    if (auto match = variadic_below(vm, resolved, args.size())) {
        KIV_VM_TRACE("✅ VM: Found variadic core function '{}' with key '{}' (call arity: {})", resolved, match->key,
                     args.size());
        return vm.call_function_by_id(match->id, args);
    }
    if (const auto* native = native_named(resolved)) return call_native(vm, *native, args);
    return std::nullopt;
}

VmResult<Val> call_unqualified(VM& vm, std::string_view name, Args args) {
    const std::size_t count = args.size();

    if (auto value = vm.lookup_variable(name)) {
        if (is_lazy_thunk(*value)) {
            // A lazy argument's thunk never hides a function of its name.
            KIV_VM_TRACE("VM: Skipping lazy parameter lambda '{}' in lexical scope, will check core functions", name);
        } else {
            KIV_VM_TRACE("✅ VM: Found '{}' in lexical scope: {}", name, debug(*value));
            return vm.call_value(*value, args);
        }
    } else {
        KIV_VM_TRACE("VM: '{}' not found in lexical scope", name);
    }

    KIV_VM_TRACE("VM: Looking up core function for '{}'", name);
    if (auto resolved = vm.find_core_function(name)) {
        KIV_VM_TRACE("✅ VM: Resolved '{}' to core function '{}'", name, *resolved);
        if (auto called = call_core_function(vm, *resolved, args)) return std::move(*called);
    }

    const std::string in_namespace = fmt::format("{}/{}", vm.current_namespace, name);
    if (auto id = mapped(vm, in_namespace)) {
        KIV_VM_TRACE("✅ VM: Found namespace-qualified function '{}' with ID {}", in_namespace, *id);
        return vm.call_function_by_id(*id, args);
    }
    if (auto id = mapped(vm, arity_key(in_namespace, count))) {
        KIV_VM_TRACE("✅ VM: Found namespace-qualified function '{}' with arity {}", in_namespace, count);
        return vm.call_function_by_id(*id, args);
    }

    if (const auto* native = native_named(name)) {
        KIV_VM_TRACE("✅ VM: Found unqualified kivlib function '{}'", name);
        return call_native(vm, *native, args);
    }

    if (count == 1) {
        const std::string source = value_type_name(args[0]);
        KIV_VM_TRACE("VM: Checking type dispatch for '{}' with source type '{}'", name, source);
        if (auto function = vm.find_type_implementation(source, name)) {
            KIV_VM_TRACE("✅ VM: Found type implementation '{}' -> '{}' using function '{}'", source, name, *function);
            return call_type_implementation(vm, *function, args);
        }
        KIV_VM_TRACE("VM: No type implementation found for '{}' -> '{}'", source, name);
    }

    // A conversion's variable lives in the namespace that defined it, but the
    // conversion tables are program-wide: the compiler also files its
    // function under the bare name, so it is found from any namespace.
    if (names_type_implementation(vm, name)) {
        if (auto id = vm.find_function_overload(name, args)) {
            KIV_VM_TRACE("✅ VM: Found type implementation function '{}' with ID {}", name, *id);
            return vm.call_function_by_id(*id, args);
        }
    }

    logger().debug("VM: Function '{}' not found anywhere. Current namespace: '{}', IP: {}", name, vm.current_namespace,
                   vm.pc);
    logger().debug("VM: Scope stack depth: {}", vm.scope_stack.size());
    if (vm.current_function) logger().debug("VM: Current function: {}", *vm.current_function);
    return std::unexpected(VMError::runtime_at(
        fmt::format("Function '{}' not found. Tried: lexical scope, core functions, namespace '{}', kivlib registry, "
                    "and type dispatch.",
                    name, vm.current_namespace),
        vm.pc));
}

}  // namespace

VmResult<Val> VM::call_function_by_name(std::string_view name, Args args) {
    KIV_VM_TRACE("VM: Unified lookup for '{}' with {} args", name, args.size());
    // Before every table, so nothing can shadow it.
    if (name == "call-lib") return execute_call_lib(args);
    return is_qualified(name) ? call_qualified(*this, name, args) : call_unqualified(*this, name, args);
}

std::optional<std::uint32_t> VM::find_function_overload(std::string_view name, Args args) const {
    const std::size_t count = args.size();
    const bool arity_suffixed = !name.empty() && name.find('/') != std::string_view::npos &&
                                std::isdigit(static_cast<unsigned char>(name.back())) != 0;
    if (arity_suffixed) {
        if (auto id = mapped(*this, name)) return id;
    }
    // Every key tried below begins with the name and "/": a name without
    // a compiled function needs no key built.
    if (!may_have_compiled_function(*this, name)) return std::nullopt;
    const std::string by_arity = arity_key(name, count);
    if (auto id = mapped(*this, by_arity + ":" + argument_signature(args))) return id;
    if (auto id = mapped(*this, by_arity)) return id;
    if (auto match = variadic_below(*this, name, count)) return match->id;
    if (auto match = variadic_above(*this, name, count, minimum_by_parameters)) return match->id;
    return std::nullopt;
}

VmResult<Val> VM::call_function_unified(std::string_view name, Args args) {
    if (auto id = find_function_overload(name, args)) return call_function_by_id(*id, args);
    const auto not_found = [&] {
        return fail(fmt::format("Function '{}' not found in user-defined functions or kivlib functions", name));
    };
    // The engine's road never reaches the dynamic-call native.
    if (name == "::kiv::lang/call") return not_found();
    const auto* native = native_named(name);
    if (native == nullptr) return not_found();
    auto result = native->call(*this, args);
    if (result) return std::move(*result);
    const bool vm_aware = native->kind() == natives::KivlibFunction::Kind::VmAware;
    const std::string error = debug(Val::from_string(std::move(result.error())));
    return std::unexpected(VMError::runtime_at(
        fmt::format("{} '{}' error: {}", vm_aware ? "VM-aware kivlib function" : "Kivlib function", name, error), pc));
}

VmResult<Val> VM::execute_function_call_by_qualified_name(std::string_view name, Args args) {
    if (auto id = find_function_overload(name, args)) return call_function_by_id(*id, args);
    // On this road a native's error is a value for the caller to inspect.
    const auto call = [&](const natives::KivlibFunction& native) -> VmResult<Val> {
        auto result = native.call(*this, args);
        if (!result) return Val::result_err(Val::from_string(std::move(result.error())));
        return std::move(*result);
    };
    if (natives_have_arity_keys()) {
        const std::string by_arity = arity_key(name, args.size());
        for (const std::string& key : {by_arity + ":" + argument_signature(args), by_arity}) {
            if (const auto* native = native_named(key)) return call(*native);
        }
    }
    if (const auto* native = native_named(name)) return call(*native);
    return std::unexpected(VMError::runtime_at(
        fmt::format("Qualified function '{}' not found in compiled functions or kivlib functions", name), pc));
}

VmResult<Val> VM::execute_function_call_by_name(std::string_view name, Args args) {
    if (auto value = integer_shortcut(name, args)) return std::move(*value);
    return call_function_by_name(name, args);
}

std::optional<std::string> VM::find_core_function(std::string_view name) const {
    const FunctionMapping* core = artefacts().core_functions.get();
    if (core == nullptr || core->empty()) {
        // Programs without core definitions are common (scripts, tests):
        // not worth a line outside debugging.
        logger().debug("VM: Core functions registry is empty! This indicates a compilation issue.");
        return std::nullopt;
    }
    const std::string suffix = fmt::format("/{}", name);
    const std::string* equal = nullptr;
    for (const auto& [key, id] : *core) {
        if (key.ends_with(suffix)) return key;
        if (equal == nullptr && key == name) equal = &key;
    }
    if (equal != nullptr) return *equal;
    return std::nullopt;
}

std::optional<std::string> VM::find_type_implementation(std::string_view source_type, std::string_view target_type) const {
    for (auto frame = scope_stack.rbegin(); frame != scope_stack.rend(); ++frame) {
        if (auto found = frame->find_local_implementation(source_type, target_type)) return found;
    }
    const compiler::TypeImplementations* table = artefacts().type_implementations.get();
    if (table == nullptr) return std::nullopt;
    const auto found = table->find(compiler::ImplementationKey{std::string(source_type), std::string(target_type)});
    if (found == table->end()) return std::nullopt;
    return found->second;
}

}  // namespace kiv::lang::vm
