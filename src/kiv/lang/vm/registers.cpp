// Constants and the four instructions that fill registers from constants or
// other registers. LoadConst also hands a parallel flow its dependency
// levels and captures the variables of the lambdas it creates.

#include <memory>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/vm/vm_internal.hpp"

namespace kiv::lang::vm {

namespace op = bytecode::op;
using bytecode::Constant;
using bytecode::ConstantKind;
using bytecode::LambdaInfo;

namespace {

// nullptr for an index at or past the end (or a VM without a program).
const Constant* find_constant(const VM& vm, std::uint32_t index) {
    const auto& program = vm.artefacts().program;
    return program ? program->constant(index) : nullptr;
}

std::unexpected<VMError> invalid_constant(std::uint32_t index) {
    return std::unexpected(VMError(InvalidConstant{index}));
}

std::string constant_debug(const Constant& constant) {
    std::string out;
    constant.fmt_debug(out);
    return out;
}

// Only lists, maps and boxes can carry syntax-tree values to evaluate.
bool may_hold_deferred_values(const Val& value) { return value.is_vec() || value.is_map() || value.is_box(); }

// Each element of `value` is one level: the texts of a list element, or
// nothing for any other element.
std::vector<std::vector<std::string>> dependency_levels(const Val& value) {
    std::vector<std::vector<std::string>> levels;
    levels.reserve(value.as_vec().size());
    for (const Val& element : value.as_vec()) {
        std::vector<std::string>& level = levels.emplace_back();
        if (!element.is_vec()) continue;
        for (const Val& name : element.as_vec())
            if (name.is_str()) level.emplace_back(name.as_str());
    }
    return levels;
}

void capture_parallel_levels(VM& vm, const Val& value) {
    if (!vm.parallel_buffer || vm.parallel_buffer->levels_captured || !value.is_vec()) return;
    vm.parallel_buffer->levels = dependency_levels(value);
    vm.parallel_buffer->levels_captured = true;
    KIV_VM_TRACE("VM: Captured parallel flow dependency metadata: {} levels", vm.parallel_buffer->levels.size());
}

// The name of the program function a bare name resolves to, if any.
std::optional<std::string> program_function_name(const VM& vm, std::string_view name) {
    const auto id = vm.find_function_overload(name, {});
    if (!id) return std::nullopt;
    const bytecode::FunctionInfo* function = vm.program().function(*id);
    if (function == nullptr) return std::nullopt;
    return function->name;
}

// A lambda made inside a parallel flow captures only functions: its
// variables may not exist yet, and the thread running it resolves them.
void capture_in_parallel_flow(const VM& vm, LambdaInfo& lambda, const std::string& name) {
    KIV_VM_TRACE("VM: Deferring capture of '{}' in parallel flow context", name);
    if (auto core = vm.find_core_function(name)) {
        lambda.closure_env[name] = make_function_ref_value(*core);
        KIV_VM_TRACE("VM: Captured '{}' as core function reference in parallel context", name);
    } else if (auto function = program_function_name(vm, name)) {
        lambda.closure_env[name] = make_function_ref_value(*function);
        KIV_VM_TRACE("VM: Captured '{}' as function reference in parallel context", name);
    }
}

// Diagnostics for a lambda that needs "concat" when no core function of
// that name is registered: a sign of a broken core registry.
void report_missing_concat(const VM& vm, const LambdaInfo& lambda) {
    const FunctionMapping* core = vm.artefacts().core_functions.get();
    const std::size_t size = core != nullptr ? core->size() : 0;
    logger().error(
        "VM: FAILED to capture 'concat' at lambda creation time! core_functions.len()={}, "
        "lookup_core_function_name returned None. Lambda defined in namespace='{}', capture_vars=[{}]",
        size, lambda.defining_namespace, fmt::join(lambda.capture_vars, ", "));
    if (size == 0) {
        logger().error("  core_functions IS EMPTY!");
        return;
    }
    for (const auto& [function, id] : *core)
        if (function.find("concat") != std::string::npos)
            logger().error("  core_functions contains: {} -> {}", function, id);
}

void capture_at_creation(const VM& vm, LambdaInfo& lambda, const std::string& name) {
    if (auto value = vm.lookup_variable(name)) {
        lambda.closure_env[name] = std::move(*value);
        KIV_VM_TRACE("VM: Captured '{}' at lambda creation time", name);
    } else if (auto core = vm.find_core_function(name)) {
        lambda.closure_env[name] = make_function_ref_value(*core);
        if (name == "concat") {
            logger().info("VM: Captured 'concat' as core function reference '{}' at lambda creation time", *core);
        } else {
            KIV_VM_TRACE("VM: Captured '{}' as core function reference at lambda creation time", name);
        }
    } else if (auto function = program_function_name(vm, name)) {
        lambda.closure_env[name] = make_function_ref_value(*function);
        KIV_VM_TRACE("VM: Captured '{}' as function reference at lambda creation time", name);
    } else if (name == "concat") {
        report_missing_concat(vm, lambda);
    }
}

}  // namespace

VmResult<Val> VM::load_constant(std::uint32_t index) {
    const Constant* constant = find_constant(*this, index);
    if (constant == nullptr) return invalid_constant(index);
    Val value = constant->load();
    if (constant->kind() == ConstantKind::Val && may_hold_deferred_values(value)) {
        auto resolved = resolve_deferred_values(value);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        value = std::move(*resolved);
    }
    KIV_VM_TRACE("VM: LoadConstant ID {} resolved {} to {}", index, constant_debug(*constant), debug(value));
    return value;
}

VmResult<std::string> VM::get_string_constant(std::uint32_t index) const {
    const Constant* constant = find_constant(*this, index);
    if (constant == nullptr) return invalid_constant(index);
    if (const auto* text = constant->get_if<Constant::StringRef>()) {
        KIV_VM_TRACE("VM: Resolved constant ID {} to StringRef '{}'", index, text->text);
        return text->text;
    }
    if (const auto* function = constant->get_if<Constant::FunctionRef>()) {
        KIV_VM_TRACE("VM: Resolved constant ID {} to FunctionRef '{}'", index, function->name);
        return function->name;
    }
    if (const auto* value = constant->get_if<Val>(); value != nullptr && value->is_str()) {
        KIV_VM_TRACE("VM: Resolved constant ID {} to string '{}'", index, value->as_str());
        return std::string(value->as_str());
    }
    logger().error("VM: Expected string constant at ID {}, but found: {}", index, constant_debug(*constant));
    return fail("Expected string constant");
}

VmResult<std::string> VM::constant_as_string(std::uint32_t index) const {
    const Constant* constant = find_constant(*this, index);
    if (constant == nullptr) return invalid_constant(index);
    if (auto text = constant->name_text(/*type_names=*/true)) return std::string(*text);
    return fail(fmt::format("Expected string constant at index {}, got {}", index, constant_debug(*constant)));
}

VmResult<Val> VM::constant_value(std::uint32_t index) const {
    const Constant* constant = find_constant(*this, index);
    if (constant == nullptr) return invalid_constant(index);
    if (const auto* value = constant->get_if<Val>()) return *value;
    // Every other kind carries a text.
    return Val::str(constant->name_text(/*type_names=*/true).value_or(""));
}

Val VM::capture_on_load(Val value) {
    capture_parallel_levels(*this, value);
    const LambdaInfo* lambda = value.is_box() ? value.as_box().as<LambdaInfo>() : nullptr;
    if (lambda == nullptr) return value;
    // The constant stays as compiled: the captures go into a copy.
    auto captured = std::make_unique<LambdaInfo>(*lambda);
    captured->closure_env.clear();
    for (const std::string& name : captured->capture_vars) {
        if (parallel_buffer) {
            capture_in_parallel_flow(*this, *captured, name);
        } else {
            capture_at_creation(*this, *captured, name);
        }
    }
    return Val::boxed(std::move(captured));
}

VmStatus VM::exec(const op::LoadConst& instruction) {
    auto value = load_constant(instruction.constant);
    if (!value) return std::unexpected(std::move(value.error()));
    if (auto set = set_register(instruction.dest, capture_on_load(std::move(*value))); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::Move& instruction) {
    auto value = read_register(instruction.src);
    if (!value) return std::unexpected(std::move(value.error()));
    if (auto set = set_register(instruction.dest, std::move(*value)); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::LoadFunctionRef& instruction) {
    auto name = constant_as_string(instruction.function_name);
    if (!name) return std::unexpected(std::move(name.error()));
    if (auto set = set_register(instruction.dest, make_function_ref_value(*name)); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::LoadTypeRef& instruction) {
    auto value = load_constant(instruction.type_ref);
    if (!value) return std::unexpected(std::move(value.error()));
    if (auto set = set_register(instruction.dest, std::move(*value)); !set) return set;
    ++pc;
    return {};
}

}  // namespace kiv::lang::vm
