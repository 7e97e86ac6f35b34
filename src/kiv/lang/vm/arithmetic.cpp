// Addition, equality, the two text tests, and function references made from
// a function's id.

#include <string>

#include "kiv/lang/kiv/registry.hpp"
#include "kiv/lang/vm/vm_internal.hpp"

namespace kiv::lang::vm {

namespace op = bytecode::op;

namespace {

constexpr std::string_view kAddNative = "::kiv::math/add";

// The registry never changes once built, so one look-up serves the process.
const ::kiv::lang::kiv::KivlibFunction* add_native() {
    static const ::kiv::lang::kiv::KivlibFunction* const native = ::kiv::lang::kiv::kivlib_registry().get(kAddNative);
    return native;
}

struct Operands {
    Val left;
    Val right;
};

VmResult<Operands> read_pair(const VM& vm, std::uint32_t left, std::uint32_t right) {
    auto first = vm.read_register(left);
    if (!first) return std::unexpected(std::move(first.error()));
    auto second = vm.read_register(right);
    if (!second) return std::unexpected(std::move(second.error()));
    return Operands{std::move(*first), std::move(*second)};
}

bool is_text_test(const Operands& operands, bool (*test)(std::string_view, std::string_view)) {
    return operands.left.is_str() && operands.right.is_str() && test(operands.left.as_str(), operands.right.as_str());
}

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }
bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

}  // namespace

VmStatus VM::exec(const op::Add& instruction) {
    auto operands = read_pair(*this, instruction.left, instruction.right);
    if (!operands) return std::unexpected(std::move(operands.error()));
    const auto* native = add_native();
    if (native == nullptr) return fail(fmt::format("Native function '{}' not found", kAddNative));
    const Val args[] = {std::move(operands->left), std::move(operands->right)};
    auto sum = native->call(*this, args);
    if (!sum) return fail("Addition failed: " + sum.error());
    if (auto set = set_register(instruction.dest, std::move(*sum)); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::Eq& instruction) {
    auto operands = read_pair(*this, instruction.left, instruction.right);
    if (!operands) return std::unexpected(std::move(operands.error()));
    const bool equal = operands->left.eq(operands->right);
    if (auto set = set_register(instruction.dest, Val::boolean(equal)); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::StrEndsWith& instruction) {
    auto operands = read_pair(*this, instruction.string, instruction.suffix);
    if (!operands) return std::unexpected(std::move(operands.error()));
    if (auto set = set_register(instruction.dest, Val::boolean(is_text_test(*operands, ends_with))); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::StrStartsWith& instruction) {
    auto operands = read_pair(*this, instruction.string, instruction.prefix);
    if (!operands) return std::unexpected(std::move(operands.error()));
    if (auto set = set_register(instruction.dest, Val::boolean(is_text_test(*operands, starts_with))); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::DefineFunction& instruction) {
    if (auto set = set_register(instruction.dest, make_function_ref_value(std::to_string(instruction.function_id)));
        !set)
        return set;
    ++pc;
    return {};
}

}  // namespace kiv::lang::vm
