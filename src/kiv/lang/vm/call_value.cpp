// Calling a value: a function name, a function alias, a boxed lambda or
// function reference, any other boxed object by its text. A value that
// cannot be called is not an error: it yields Null, or its one argument
// (a value called like a one-argument constructor).

#include "kiv/lang/vm/call_value.hpp"

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/vm/vm_internal.hpp"

namespace kiv::lang::vm {

bool is_qualified_function_name(std::string_view name) noexcept {
    return name.size() >= 2 && name.starts_with("::") && name.find('/') != std::string_view::npos;
}

VmResult<Val> call_by_name(VM& vm, std::string_view name, Args args) {
    if (is_qualified_function_name(name)) return vm.execute_function_call_by_qualified_name(name, args);
    return vm.execute_function_call_by_name(name, args);
}

namespace {

constexpr std::string_view kFunctionAliasType = "::kiv::type/FunctionAlias";

// The target of a function alias record, when the map is one.
const Val* alias_target(const Val& map) {
    const Val* type = map.get(val::kTypeKey);
    if (type == nullptr || !type->is_str() || type->as_str() != kFunctionAliasType) return nullptr;
    const Val* target = map.get("$target");
    return target != nullptr && target->is_str() ? target : nullptr;
}

}  // namespace

VmResult<Val> VM::call_value(const Val& callee, Args args) {
    if (callee.is_str()) {
        KIV_VM_TRACE("VM: Calling string function name: {}", callee.as_str());
        return call_by_name(*this, callee.as_str(), args);
    }
    if (callee.is_map()) {
        if (const Val* target = alias_target(callee)) {
            KIV_VM_TRACE("VM: Calling function alias -> {}", target->as_str());
            return call_by_name(*this, target->as_str(), args);
        }
        if (args.size() == 1) {
            KIV_VM_TRACE("VM: Non-callable map value with single arg - returning arg as constructed value");
            return args.front();
        }
        KIV_VM_TRACE("VM: Attempted to call non-callable map value; returning Null");
        return Val();
    }
    if (callee.is_box()) {
        const val::BoxedValue& object = callee.as_box();
        if (object.as<bytecode::LambdaInfo>() != nullptr) {
            KIV_VM_TRACE("VM: Calling boxed lambda directly via execute_lambda");
            return execute_lambda(callee, args);
        }
        if (const auto* reference = object.as<function_ref::FunctionRef>()) {
            const std::string& name = reference->name();
            KIV_VM_TRACE("VM: Calling boxed function reference: {}", name);
            if (auto id = find_function_overload(name, args)) {
                KIV_VM_TRACE("VM: Dispatching to compiled user function for '{}' (ID: {})", name, *id);
                return call_function_by_id(*id, args);
            }
            return call_by_name(*this, name, args);
        }
        const std::string text = object.display();
        KIV_VM_TRACE("VM: Calling boxed value via stringified reference: {}", text);
        return call_by_name(*this, text, args);
    }
    if (args.size() == 1) {
        KIV_VM_TRACE("VM: Non-callable function value with single arg - returning arg as constructed value");
        return args.front();
    }
    KIV_VM_TRACE("VM: Attempted to call non-callable value; returning Null");
    return Val();
}

}  // namespace kiv::lang::vm
