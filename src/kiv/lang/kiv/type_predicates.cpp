// Kind predicates, result constructors and the result and type tests.

#include <optional>
#include <string>
#include <string_view>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/cache/namespace_ref.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/iter_handle.hpp"
#include "kiv/lang/kiv/type.hpp"
#include "kiv/lang/vm/vm.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/val.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::kiv::type {
namespace {

using ::kiv::val::Kind;
using ::kiv::val::Val;

constexpr std::string_view builtin_prefix = "::kiv::type/";

template <Kind kind>
KivlibResult kind_predicate(std::string_view message, KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(std::string(message));
    return Val::boolean(args[0].is(kind));
}

template <Kind kind>
NativeImplementation predicate(std::string_view name, std::string_view message) {
    return {name, KivlibFunction::Regular{[message](KivlibArgs args) { return kind_predicate<kind>(message, args); }}};
}

KivlibResult ok_native(KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message("::kiv::type/ok", 1, args.size()));
    return Val::result_ok(args[0]);
}

KivlibResult err_native(KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message("::kiv::type/err", 1, args.size()));
    return Val::result_err(args[0]);
}

const bytecode::LambdaInfo* thunk_of(const Val& value) {
    if (!value.is_box()) return nullptr;
    const auto* lambda = value.as_box().as<bytecode::LambdaInfo>();
    return lambda != nullptr && lambda->parameters.empty() ? lambda : nullptr;
}

// Keeps error results as values while a lazy argument runs, and puts the
// flag back however the run ends.
class SuppressedErrorFailures {
public:
    SuppressedErrorFailures(vm::VM& machine, bool active) : machine_(machine), saved_(machine.suppress_error_failures) {
        if (active) machine_.suppress_error_failures = true;
    }
    ~SuppressedErrorFailures() { machine_.suppress_error_failures = saved_; }
    SuppressedErrorFailures(const SuppressedErrorFailures&) = delete;
    SuppressedErrorFailures& operator=(const SuppressedErrorFailures&) = delete;

private:
    vm::VM& machine_;
    bool saved_;
};

// A thunk is run to get the value to test; anything else is its own value.
vm::VmResult<Val> evaluate_argument(vm::VM& machine, const Val& argument) {
    const auto* lambda = thunk_of(argument);
    if (lambda == nullptr) return argument;
    SuppressedErrorFailures guard(machine, lambda->is_lazy_param);
    return machine.execute_lambda(argument, {});
}

bool is_ok_value(Val value) {
    while (value.has_type("Raw")) {
        const Val* inner = value.get(::kiv::val::kValKey);
        if (inner == nullptr) break;
        value = *inner;
    }
    return !value.has_type(::kiv::val::kResultErrType);
}

KivlibResult result_test(vm::VM& machine, KivlibArgs args, std::string_view name, bool want_ok) {
    if (args.size() != 1) return std::unexpected(arity_message(name, 1, args.size()));
    const auto value = evaluate_argument(machine, args[0]);
    const bool ok = value.has_value() && is_ok_value(*value);
    return Val::boolean(ok == want_ok);
}

KivlibResult is_ok_native(vm::VM& machine, KivlibArgs args) { return result_test(machine, args, "::kiv::type/is-ok", true); }
KivlibResult is_err_native(vm::VM& machine, KivlibArgs args) {
    return result_test(machine, args, "::kiv::type/is-err", false);
}

std::string normalised_type_path(std::string_view text) {
    if (text.find('/') != std::string_view::npos || (text.size() >= 2 && text.starts_with("::"))) return std::string(text);
    return std::string(builtin_prefix) + std::string(text);
}

std::expected<std::string, std::string> target_type_path(const Val& reference) {
    if (reference.is_str()) return normalised_type_path(reference.as_str());
    if (reference.is_box()) return normalised_type_path(reference.as_box().display());
    if (reference.is_map()) {
        for (const std::string_view key : {::kiv::val::kTypeKey, std::string_view("$fnref")}) {
            const Val* entry = reference.get(key);
            if (entry != nullptr && entry->is_str()) return std::string(entry->as_str());
        }
        return std::unexpected("Invalid type reference map");
    }
    return std::unexpected("Type reference must be a string, box, or map");
}

std::optional<std::string> box_type_name(const ::kiv::val::BoxedValue& object) {
    if (object.as<function_ref::FunctionRef>() != nullptr || object.as<bytecode::LambdaInfo>() != nullptr)
        return "::kiv::type/Fn";
    if (object.as<cache::NamespaceRef>() != nullptr) return "::kiv::type/Namespace";
    if (object.as<iter::IterHandle>() != nullptr) return "::kiv::iter/Iter";
    return std::nullopt;
}

std::optional<std::string> type_name_of(const Val& value) {
    if (value.is_map()) {
        const Val* type = value.get(::kiv::val::kTypeKey);
        if (type != nullptr && type->is_str()) return std::string(type->as_str());
        return "::kiv::type/Map";
    }
    if (value.is_box()) return box_type_name(value.as_box());
    return std::string(builtin_prefix) + std::string(::kiv::val::kind_name(value.kind()));
}

bool is_of_type(const std::optional<std::string>& actual, const std::string& target) {
    if (target == "::kiv::type/Any") return true;
    if (!actual) return false;
    if (*actual == target) return true;
    return actual->size() > target.size() && actual->starts_with(target) && (*actual)[target.size()] == '.';
}

KivlibResult is_type_native(vm::VM& machine, KivlibArgs args) {
    if (args.size() != 2) return std::unexpected(arity_message("::kiv::type/is-type", 2, args.size()));
    const auto value = evaluate_argument(machine, args[0]);
    if (!value) return std::unexpected("Failed to evaluate lazy value: " + value.error().debug_string());
    const auto target = target_type_path(args[1]);
    if (!target) return std::unexpected(target.error());
    return Val::boolean(is_of_type(type_name_of(*value), *target));
}

}  // namespace

std::vector<NativeImplementation> predicate_natives() {
    return {
        predicate<Kind::Int>("::kiv::type/is-int", "is-int expects 1 argument"),
        predicate<Kind::Dec>("::kiv::type/is-dec", "is-dec expects 1 argument"),
        predicate<Kind::Str>("::kiv::type/is-str", "is-str expects 1 argument"),
        predicate<Kind::Bool>("::kiv::type/is-bool", "is-bool expects 1 argument"),
        predicate<Kind::Vec>("::kiv::type/is-vec", "is-vec expects 1 argument"),
        predicate<Kind::Map>("::kiv::type/is-map", "is-map expects 1 argument"),
        predicate<Kind::Byte>("::kiv::type/is-byte", "is-byte expects 1 argument"),
        predicate<Kind::Bytes>("::kiv::type/is-bytes", "is-bytes expects 1 argument"),
        predicate<Kind::Null>("::kiv::type/is-null", "is-null expects 1 argument"),
        {"::kiv::type/ok", KivlibFunction::Regular{ok_native}},
        {"::kiv::type/err", KivlibFunction::Regular{err_native}},
        {"::kiv::type/is-ok", KivlibFunction::VmAware{is_ok_native}},
        {"::kiv::type/is-err", KivlibFunction::VmAware{is_err_native}},
        {"::kiv::type/is-type", KivlibFunction::VmAware{is_type_native}},
    };
}

}  // namespace kiv::lang::kiv::type
