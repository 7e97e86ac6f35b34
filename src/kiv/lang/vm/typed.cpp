// Typed values and the type registrations of a scope: ConstructTyped,
// IsType, RegisterLocalImplementation and RegisterLocalType, and the
// frame's registry they write and type dispatch reads.

#include <algorithm>

#include "kiv/lang/vm/type_names.hpp"
#include "kiv/lang/vm/vm_internal.hpp"

namespace kiv::lang::vm {

namespace op = bytecode::op;

// --- the frame's registry -----------------------------------------------------------------

void ScopeFrame::register_local_implementation(std::string source, std::string target, std::string function) {
    auto key = std::pair{std::move(source), std::move(target)};
    auto found = std::ranges::find(local_implementations, key, [](const auto& entry) { return entry.first; });
    if (found != local_implementations.end()) {
        found->second = std::move(function);
        return;
    }
    local_implementations.emplace_back(std::move(key), std::move(function));
}

void ScopeFrame::register_local_type(std::string type_name, std::string constructor) {
    local_types.insert_or_assign(std::move(type_name), std::move(constructor));
}

std::optional<std::string> ScopeFrame::find_local_implementation(std::string_view source,
                                                                 std::string_view target) const {
    for (const auto& [key, function] : local_implementations) {
        if (key.first == source && key.second == target) return function;
    }
    return std::nullopt;
}

// --- the instructions ---------------------------------------------------------------------

namespace {

// A type path names its own type and, through a dot, its variants:
// "::kiv::type/Result.Ok" is of the type "::kiv::type/Result".
bool type_path_matches(std::string_view actual, std::string_view expected) {
    if (!actual.starts_with(expected)) return false;
    return actual.size() == expected.size() || actual[expected.size()] == '.';
}

}  // namespace

VmStatus VM::exec(const op::ConstructTyped& instruction) {
    auto value = read_register(instruction.src);
    if (!value) return std::unexpected(std::move(value.error()));
    auto info = constant_value(instruction.type_info);
    if (!info) return std::unexpected(std::move(info.error()));
    auto typed = construct_typed_recursive(*value, *info);
    if (!typed) return std::unexpected(std::move(typed.error()));
    KIV_VM_TRACE("VM: ConstructTyped r{} = {}", instruction.dest, debug(*typed));
    if (auto set = set_register(instruction.dest, std::move(*typed)); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::IsType& instruction) {
    auto value = read_register(instruction.value);
    if (!value) return std::unexpected(std::move(value.error()));
    auto expected = read_register(instruction.type_path);
    if (!expected) return std::unexpected(std::move(expected.error()));
    if (!expected->is_str()) return fail("IsType expected string type path, got " + debug(*expected));
    const bool matches = type_path_matches(value_type_path(*value), expected->as_str());
    if (auto set = set_register(instruction.dest, Val::boolean(matches)); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::RegisterLocalImplementation& instruction) {
    auto source = constant_as_string(instruction.source_type);
    if (!source) return std::unexpected(std::move(source.error()));
    auto target = constant_as_string(instruction.target_type);
    if (!target) return std::unexpected(std::move(target.error()));
    auto function = constant_as_string(instruction.implementation_function_name);
    if (!function) return std::unexpected(std::move(function.error()));
    if (scope_stack.empty()) {
        logger().warn("VM: No current scope for RegisterLocalImplementation");
    } else {
        KIV_VM_TRACE("VM: Registering local implementation {} -> {} (function: {})", *source, *target, *function);
        scope_stack.back().register_local_implementation(std::move(*source), std::move(*target), std::move(*function));
    }
    ++pc;
    return {};
}

VmStatus VM::exec(const op::RegisterLocalType& instruction) {
    auto type = constant_as_string(instruction.type_name);
    if (!type) return std::unexpected(std::move(type.error()));
    auto constructor = constant_as_string(instruction.constructor_function_name);
    if (!constructor) return std::unexpected(std::move(constructor.error()));
    if (scope_stack.empty()) {
        logger().warn("VM: No current scope for RegisterLocalType");
    } else {
        KIV_VM_TRACE("VM: Registering local type constructor: {} (function: {})", *type, *constructor);
        scope_stack.back().register_local_type(std::move(*type), std::move(*constructor));
    }
    ++pc;
    return {};
}

}  // namespace kiv::lang::vm
