#include "kiv/lang/kiv/coll_callable.hpp"

#include <string_view>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/vm/vm.hpp"

namespace kiv::lang::kiv::coll {
namespace {

using ::kiv::val::Val;

constexpr std::string_view kFnType = "::kiv::type/Fn";
constexpr std::string_view kFunctionAliasType = "::kiv::type/FunctionAlias";

std::unexpected<std::string> call_failed(std::string_view prefix, const ::kiv::lang::vm::VMError& error) {
    return std::unexpected(std::string(prefix) + error.debug_string());
}

bool has_type(const Val& map, std::string_view type_path) {
    const Val* type = map.get(::kiv::val::kTypeKey);
    return type != nullptr && type->is_str() && type->as_str() == type_path;
}

// What a typed function map or a function alias map stands for, or nullptr
// when the map is neither.
const Val* wrapped_callable(const Val& map) {
    if (has_type(map, kFnType)) return map.get(::kiv::val::kValKey);
    if (has_type(map, kFunctionAliasType)) {
        const Val* target = map.get("$target");
        if (target != nullptr && target->is_str()) return target;
    }
    return nullptr;
}

// A compiled user function matching the arguments first; every other kind
// of function through the VM's own lookup by name.
CallOutcome call_by_name(::kiv::lang::vm::VM& machine, std::string_view name, std::span<const Val> args) {
    if (const auto id = machine.find_function_overload(name, args)) {
        auto value = machine.call_function_by_id(*id, args);
        if (!value) return call_failed("Compiled function call failed: ", value.error());
        return std::move(*value);
    }
    auto value = machine.execute_function_call_by_name(name, args);
    if (!value) return call_failed("VM function call failed: ", value.error());
    return std::move(*value);
}

CallOutcome call_boxed(::kiv::lang::vm::VM& machine, const Val& callable, std::span<const Val> args) {
    const auto& object = callable.as_box();
    if (object.as<::kiv::lang::bytecode::LambdaInfo>() != nullptr) {
        auto value = machine.execute_lambda(callable, args);
        if (!value) return call_failed("Lambda execution failed: ", value.error());
        return std::move(*value);
    }
    if (const auto* reference = object.as<::kiv::lang::function_ref::FunctionRef>())
        return call_by_name(machine, reference->name(), args);
    return std::unexpected(std::string("Invalid boxed function reference (expected Lambda or FunctionRef)"));
}

}  // namespace

CallOutcome call_with_args(::kiv::lang::vm::VM& machine, const Val& callable, std::span<const Val> args) {
    // Wrapping maps are unwrapped in a loop: any depth, no recursion.
    const Val* target = &callable;
    while (target->is_map()) {
        const Val* inner = wrapped_callable(*target);
        if (inner == nullptr) break;
        target = inner;
    }
    if (target->is_str()) return call_by_name(machine, target->as_str(), args);
    if (target->is_box()) return call_boxed(machine, *target, args);
    return std::unexpected("Invalid function type: " + target->debug_string() +
                           ". Expected string function name, function reference, or lambda.");
}

}  // namespace kiv::lang::kiv::coll
