// Names of functions given at run time: what a written name resolves to,
// and call-lib, the call of a native whose name and arguments are values
// (each possibly a lazy thunk).

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/kiv/registry.hpp"
#include "kiv/lang/vm/vm_internal.hpp"

namespace kiv::lang::vm {

namespace natives = ::kiv::lang::kiv;

namespace {

// Arity keys only prove that a function exists; the answer never carries
// the count.
constexpr std::size_t kLargestProvingArity = 5;

bool is_mapped(const VM& vm, std::string_view key) {
    const FunctionMapping* mapping = vm.artefacts().function_mapping.get();
    return mapping != nullptr && mapping->find(key) != mapping->end();
}

bool is_compiled_function(const VM& vm, std::string_view name) {
    if (is_mapped(vm, name)) return true;
    for (std::size_t arity = 0; arity <= kLargestProvingArity; ++arity) {
        if (is_mapped(vm, fmt::format("{}/{}", name, arity))) return true;
    }
    return false;
}

bool is_native(std::string_view name) { return natives::kivlib_registry().contains(name); }

bool is_thunk(const Val& value) { return value.is_box() && value.as_box().as<bytecode::LambdaInfo>() != nullptr; }

constexpr std::string_view kDoNative = "::kiv::core/do";

// Forces a thunk as the `do` native does (the native itself runs it); its
// failure comes back as the native's error value.
std::expected<Val, Val> evaluate_thunk(VM& vm, const Val& thunk) {
    const natives::KivlibFunction* force = natives::kivlib_registry().get(kDoNative);
    if (force == nullptr)
        return std::unexpected(Val::from_string(fmt::format("Native function '{}' not found", kDoNative)));
    auto value = force->call(vm, std::span<const Val>(&thunk, 1));
    if (!value) return std::unexpected(Val::from_string(std::move(value.error())));
    return std::move(*value);
}

bool holds_thunk(const Val& value) {
    if (!value.is_vec()) return false;
    for (const Val& element : value.as_vec()) {
        if (is_thunk(element)) return true;
    }
    return false;
}

VmResult<std::string> call_lib_function_name(VM& vm, const Val& reference) {
    Val function = reference;
    if (is_thunk(function)) {
        auto evaluated = evaluate_thunk(vm, function);
        if (!evaluated) return fail("Failed to evaluate function reference: " + debug(evaluated.error()));
        function = std::move(*evaluated);
    }
    if (function.is_str()) return std::string(function.as_str());
    if (!function.is_box())
        return fail("call-lib: first argument must be a function reference, got " + debug(function));
    if (const auto* ref = function.as_box().as<function_ref::FunctionRef>()) {
        KIV_VM_TRACE("VM: call-lib extracting function name from FunctionRef: {}", ref->name());
        return ref->name();
    }
    return function.as_box().display();
}

// A thunk of the argument list is run twice: once to see whether the list
// holds thunks itself, once for the list that is passed.
VmResult<std::vector<Val>> call_lib_thunk_arguments(VM& vm, std::string_view name, const Val& thunk) {
    auto inspected = evaluate_thunk(vm, thunk);
    if (!inspected) return fail("Failed to evaluate args vector for inspection: " + debug(inspected.error()));
    const bool lazy = holds_thunk(*inspected);
    KIV_VM_TRACE("call-lib: Function '{}' has lazy args: {}", name, lazy);
    auto evaluated = evaluate_thunk(vm, thunk);
    if (!evaluated) return fail("Failed to evaluate args vector: " + debug(evaluated.error()));
    if (!evaluated->is_vec())
        return fail("call-lib: second argument must evaluate to an array, got " + debug(*evaluated));
    const val::ValVec& elements = evaluated->as_vec();
    if (lazy) return std::vector<Val>(elements.begin(), elements.end());
    std::vector<Val> args;
    args.reserve(elements.size());
    for (const Val& element : elements) {
        if (!is_thunk(element)) {
            args.push_back(element);
            continue;
        }
        KIV_VM_TRACE("Evaluating lazy thunk argument: {}", debug(element));
        auto value = evaluate_thunk(vm, element);
        if (!value) {
            KIV_VM_TRACE("Lazy thunk evaluation failed: {}", debug(value.error()));
            return fail("Failed to evaluate argument: " + debug(value.error()));
        }
        KIV_VM_TRACE("Lazy thunk evaluated to: {}", debug(*value));
        args.push_back(std::move(*value));
    }
    return args;
}

VmResult<std::vector<Val>> call_lib_arguments(VM& vm, std::string_view name, const Val& packed) {
    if (packed.is_vec()) {
        KIV_VM_TRACE("call-lib: Function '{}' (Vec args) has lazy args: {}", name, holds_thunk(packed));
        return std::vector<Val>(packed.as_vec().begin(), packed.as_vec().end());
    }
    if (is_thunk(packed)) return call_lib_thunk_arguments(vm, name, packed);
    if (packed.is_box())
        return fail("call-lib: expected lazy thunk for args, got Box with other content: " +
                    packed.as_box().debug_string());
    return fail("call-lib: expected Vec or lazy thunk for args, got: " + debug(packed));
}

}  // namespace

std::optional<std::string> VM::resolve_function_name(std::string_view name) const {
    KIV_VM_TRACE("VM: Resolving function name '{}'", name);
    if (name == "call-lib") return std::string(name);
    if (name.starts_with("::")) {
        if (is_compiled_function(*this, name) || is_native(name)) return std::string(name);
        return std::nullopt;
    }
    if (auto core = find_core_function(name)) {
        if (is_compiled_function(*this, *core) || is_native(*core)) return core;
    }
    std::string in_namespace = current_namespace + "/" + std::string(name);
    if (is_compiled_function(*this, in_namespace)) return in_namespace;
    if (is_native(name)) return std::string(name);
    return std::nullopt;
}

VmResult<Val> VM::execute_call_lib(Args args) {
    if (args.size() != 2) {
        return std::unexpected(VMError::runtime_at(
            fmt::format("call-lib expects 2 arguments (function_ref, args), got {}", args.size()), pc));
    }
    auto name = call_lib_function_name(*this, args[0]);
    if (!name) return std::unexpected(std::move(name.error()));
    auto list = call_lib_arguments(*this, *name, args[1]);
    if (!list) return std::unexpected(std::move(list.error()));
    KIV_VM_TRACE("VM: call-lib calling '{}' with {} args: {}", *name, list->size(),
                 debug(Val::vec(val::ValVec(list->begin(), list->end()))));
    return call_lib_builtin(*name, *list);
}

}  // namespace kiv::lang::vm
