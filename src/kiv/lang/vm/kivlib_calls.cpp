// The natives as the call instructions reach them: CallNative's road, where
// a native's failure fails the step with the place in the source, and
// CallLibBuiltin's, where it becomes a Result.Err value.

#include "kiv/lang/kiv/registry.hpp"
#include "kiv/lang/vm/call_records.hpp"
#include "kiv/lang/vm/vm_internal.hpp"

namespace kiv::lang::vm {

namespace natives = ::kiv::lang::kiv;

namespace {

std::string args_text(Args args) { return Val::vec(val::ValVec(args.begin(), args.end())).debug_string(); }

VMError native_not_found(std::string_view name) {
    return VMError::runtime(fmt::format("Native function '{}' not found", name));
}

// Bare names get the library's root, partial paths a leading "::".
std::string qualified_native_name(std::string_view name) {
    if (name.size() >= 2 && name.starts_with("::")) return std::string(name);
    if (name.find('/') != std::string_view::npos) return "::" + std::string(name);
    return "::kiv::" + std::string(name);
}

}  // namespace

VmResult<Val> VM::call_kivlib_function(std::string_view name, Args args) {
    KIV_VM_TRACE("VM: Calling kivlib function '{}' with {} args", name, args.size());
    const natives::KivlibFunction* native = natives::kivlib_registry().get(name);
    if (native == nullptr) {
        KIV_VM_TRACE("VM: Unknown kivlib function '{}'", name);
        return std::unexpected(native_not_found(name));
    }
    KIV_VM_TRACE("VM: Found kivlib function '{}', calling with {} args: {}", name, args.size(), args_text(args));
    if (native->kind() == natives::KivlibFunction::Kind::Regular)
        KIV_VM_TRACE("VM: Calling regular kivlib function '{}'", name);
    auto result = native->call(*this, args);
    if (result) {
        KIV_VM_TRACE("VM: Kivlib function '{}' returned: {}", name, debug(*result));
        return std::move(*result);
    }
    KIV_VM_TRACE("VM: Kivlib function '{}' failed: {}", name, debug(Val::str(result.error())));
    return std::unexpected(VMError(RuntimeError{
        .message = std::move(result.error()),
        .instruction_pointer = pc,
        .function_name = std::string(name),
        .location = source_location_at(*this, pc),
    }));
}

VmResult<Val> VM::call_lib_builtin(std::string_view name, Args args) {
    KIV_VM_TRACE("VM: execute_call_lib calling '{}' with {} args: {}", name, args.size(), args_text(args));
    const auto& registry = natives::kivlib_registry();
    const natives::KivlibFunction* native = registry.get(name);
    if (native == nullptr) native = registry.get(qualified_native_name(name));
    if (native == nullptr) {
        KIV_VM_TRACE("VM: Unknown lib function '{}'", name);
        return std::unexpected(native_not_found(name));
    }
    auto result = native->call(*this, args);
    if (result) {
        KIV_VM_TRACE("VM: Kivlib function '{}' returned: {}", name, debug(*result));
        return std::move(*result);
    }
    Val error = Val::from_string(std::move(result.error()));
    KIV_VM_TRACE("VM: Kivlib function '{}' failed: {}", name, debug(error));
    return Val::result_err(std::move(error));
}

}  // namespace kiv::lang::vm
