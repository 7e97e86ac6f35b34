#include "kiv/lang/kiv/lang.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/bytecode/namespace_registry.hpp"
#include "kiv/lang/cache/namespace_ref.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/vm/vm.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/val.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::kiv::lang {
namespace {

using ::kiv::val::Val;
using ::kiv::val::ValVec;

constexpr std::string_view kNamespaceType = "::kiv::type/Namespace";
constexpr std::string_view kFnType = "::kiv::type/Fn";
constexpr std::string_view kCallName = "::kiv::lang/call";

const bytecode::LambdaInfo* boxed_lambda(const Val& value) {
    return value.is_box() ? value.as_box().as<bytecode::LambdaInfo>() : nullptr;
}

const function_ref::FunctionRef* boxed_function_ref(const Val& value) {
    return value.is_box() ? value.as_box().as<function_ref::FunctionRef>() : nullptr;
}

// A Map whose "$type" is the Str `type_path`.
bool is_typed_as(const Val& value, std::string_view type_path) {
    if (!value.is_map()) return false;
    const Val* type = value.get("$type");
    return type != nullptr && type->is_str() && type->as_str() == type_path;
}

// The "$val" of a typed map when it is a Str.
std::optional<std::string> typed_text(const Val& value) {
    const Val* payload = value.get("$val");
    if (payload == nullptr || !payload->is_str()) return std::nullopt;
    return std::string(payload->as_str());
}

// --- namespaces ---------------------------------------------------------------------------------

KivlibResult namespaces_native(vm::VM& machine, KivlibArgs args) {
    if (!args.empty()) return std::unexpected(arity_message("::kiv::lang/namespaces", 0, args.size()));
    ValVec listed;
    for (const auto& [path, info] : machine.program().namespaces.namespaces) {
        listed.push_back(Val::typed(kNamespaceType, Val::str(path)));
    }
    return Val::vec(std::move(listed));
}

// --- functions-in-namespace ---------------------------------------------------------------------

std::expected<std::string, std::string> namespace_name_of(const Val& value) {
    if (value.is_str()) return std::string(value.as_str());
    if (is_typed_as(value, kNamespaceType)) {
        if (auto name = typed_text(value)) return std::move(*name);
        return std::unexpected("Namespace value missing $val string");
    }
    if (value.is_box()) {
        if (const auto* ref = value.as_box().as<cache::NamespaceRef>()) return ref->path();
        if (const auto* ref = boxed_function_ref(value)) {
            const std::string& name = ref->name();
            return name.substr(0, name.find('/'));
        }
    }
    return std::unexpected("functions-in-namespace expects a Namespace or namespace string");
}

KivlibResult functions_in_namespace_native(vm::VM& machine, KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message("::kiv::lang/functions-in-namespace", 1, args.size()));
    auto name = namespace_name_of(args[0]);
    if (!name) return std::unexpected(std::move(name.error()));
    ValVec listed;
    const bytecode::NamespaceInfo* info = machine.program().namespaces.find(*name);
    if (info == nullptr) return Val::vec(std::move(listed));
    for (const auto& [variable, entry] : info->variables) {
        if (entry.var_type != bytecode::VarType::Function && entry.var_type != bytecode::VarType::CoreFunction) continue;
        listed.push_back(Val::typed(kFnType, Val::str(*name + "/" + variable)));
    }
    return Val::vec(std::move(listed));
}

// --- call ---------------------------------------------------------------------------------------

// Lowers the call-function depth on every way out of the native.
class CallFunctionDepth {
public:
    explicit CallFunctionDepth(vm::VM& machine) : machine_(machine) {}
    CallFunctionDepth(const CallFunctionDepth&) = delete;
    CallFunctionDepth& operator=(const CallFunctionDepth&) = delete;
    ~CallFunctionDepth() { machine_.decrement_call_function_depth(); }

private:
    vm::VM& machine_;
};

std::string invalid_reference_description(const Val& value) {
    if (value.is_int()) return "Int(" + std::to_string(value.as_int()) + ")";
    if (value.is_bool()) return value.as_bool() ? "Bool(true)" : "Bool(false)";
    if (value.is_vec()) return "Vec(len=" + std::to_string(value.as_vec().size()) + ")";
    return "Other";
}

KivlibResult run_lambda(vm::VM& machine, const Val& lambda, KivlibArgs args) {
    auto produced = machine.execute_lambda(lambda, args);
    if (!produced) return std::unexpected(produced.error().to_string());
    return std::move(*produced);
}

// Only compiled functions: natives are reached through call-lib.
KivlibResult call_by_name(vm::VM& machine, std::string_view given, KivlibArgs args) {
    std::string name(given);
    if (!given.starts_with("::")) {
        if (auto resolved = machine.resolve_function_name(given)) name = std::move(*resolved);
    }
    const auto function_id = machine.find_function_overload(name, args);
    if (!function_id) {
        return std::unexpected("Function '" + name +
                               "' not found in compiled Kiv functions. Use `call-lib` for kivlib functions.");
    }
    auto produced = machine.call_function_by_id(*function_id, args);
    if (!produced) return std::unexpected("Error executing function '" + name + "': " + produced.error().to_string());
    return std::move(*produced);
}

KivlibResult call_function_value(vm::VM& machine, const Val& function, KivlibArgs args) {
    if (function.is_str()) return call_by_name(machine, function.as_str(), args);
    if (function.is_map()) {
        if (!is_typed_as(function, kFnType)) {
            return std::unexpected("Expected function reference (Fn), got Map without proper $type");
        }
        const Val* payload = function.get("$val");
        if (payload != nullptr && boxed_lambda(*payload) != nullptr) return run_lambda(machine, *payload, args);
        if (payload != nullptr && payload->is_str()) return call_by_name(machine, payload->as_str(), args);
        return std::unexpected("Fn value missing string $val for named function");
    }
    if (function.is_box()) {
        if (boxed_lambda(function) != nullptr) return run_lambda(machine, function, args);
        if (const auto* ref = boxed_function_ref(function)) return call_by_name(machine, ref->name(), args);
        return std::unexpected("Invalid boxed function reference (expected FunctionRef or Lambda)");
    }
    if (function.is_null()) return std::unexpected("Function reference is null - use qualified name instead of & syntax");
    return std::unexpected("Invalid function reference type: " + invalid_reference_description(function) +
                           " (use qualified name like ::namespace/function)");
}

KivlibResult call_native(vm::VM& machine, KivlibArgs args) {
    if (args.size() != 1 && args.size() != 2) {
        return std::unexpected(std::string(kCallName) + " expects 1 or 2 arguments, got " +
                               std::to_string(args.size()));
    }
    if (auto raised = machine.increment_call_function_depth(); !raised) {
        return std::unexpected(raised.error().to_string());
    }
    const CallFunctionDepth depth(machine);
    if (args.size() == 1) return call_function_value(machine, args[0], {});
    if (!args[1].is_vec()) return std::unexpected("Arguments must be a Vec, got " + args[1].debug_string());
    // A copy: the callee may run code that changes what the caller's Vec shares.
    const ValVec call_args = args[1].as_vec();
    return call_function_value(machine, args[0], call_args);
}

// --- resolve ------------------------------------------------------------------------------------

std::string map_entries_debug(const Val& map) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : map.as_map()) {
        if (!first) out += ", ";
        first = false;
        key.fmt_debug(out);
        out += ": ";
        value.fmt_debug(out);
    }
    out += "}";
    return out;
}

KivlibResult resolve_native(vm::VM& machine, KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message("::kiv::lang/resolve", 1, args.size()));
    const Val& argument = args[0];
    std::string name;
    if (argument.is_str()) {
        name = argument.as_str();
    } else if (is_typed_as(argument, kFnType)) {
        if (typed_text(argument)) return argument;
        return std::unexpected("Fn value missing string $val for named function");
    } else if (argument.is_map()) {
        return std::unexpected("resolve expects a string function name or Fn type, got Map: " +
                               map_entries_debug(argument));
    } else if (const auto* ref = boxed_function_ref(argument)) {
        name = ref->name();
    } else if (argument.is_box()) {
        return std::unexpected("resolve expects a string function name, Fn type, or FunctionRef, got boxed: " +
                               argument.as_box().debug_string());
    } else {
        return std::unexpected("resolve expects a string function name, Fn type, or FunctionRef, got: " +
                               argument.debug_string());
    }
    auto resolved = machine.resolve_function_name(name);
    if (!resolved) return std::unexpected("Function '" + name + "' not found");
    return Val::typed(kFnType, Val::from_string(std::move(*resolved)));
}

}  // namespace

std::vector<NativeImplementation> natives() {
    return {
        {"::kiv::lang/namespaces", KivlibFunction::VmAware{namespaces_native}},
        {"::kiv::lang/functions-in-namespace", KivlibFunction::VmAware{functions_in_namespace_native}},
        {"::kiv::lang/call", KivlibFunction::VmAware{call_native}},
        {"::kiv::lang/resolve", KivlibFunction::VmAware{resolve_native}},
    };
}

}  // namespace kiv::lang::kiv::lang
