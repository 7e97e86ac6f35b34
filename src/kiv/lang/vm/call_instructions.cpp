// The six call instructions: each gathers its arguments, hands them to the
// road that finds and runs its callee, and writes the value. Under error
// capture a failing callee leaves a Result.Err in its place.

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/vm/vm_internal.hpp"

namespace kiv::lang::vm {

namespace op = bytecode::op;

namespace {

constexpr std::uint64_t kNoSpread = 0;

bool is_lambda(const Val& value) { return value.is_box() && value.as_box().as<bytecode::LambdaInfo>() != nullptr; }

// Reads the window's registers in order; a Result.Ok passes as its payload,
// a Result.Err fails the run, syntax-tree values are evaluated. Positions
// whose bit of `spread_mask` is set must hold a Vec, whose elements are
// passed one by one. `trace_label` names the kind in the per-argument trace
// (empty: no such trace).
VmResult<std::vector<Val>> prepare_arguments(VM& vm, std::uint32_t start, std::uint8_t count,
                                             std::string_view trace_label, std::uint64_t spread_mask) {
    std::vector<Val> args;
    args.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto value = vm.read_register(start + i);
        if (!value) return std::unexpected(std::move(value.error()));
        if (!trace_label.empty()) KIV_VM_TRACE("VM: {} arg {}: {}", trace_label, i, debug(*value));
        auto unwrapped = vm.fail_on_error_result(*value);
        if (!unwrapped) return std::unexpected(std::move(unwrapped.error()));
        auto resolved = vm.resolve_deferred_values(*unwrapped);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        if ((spread_mask >> (i % 64) & 1) == 0) {
            args.push_back(std::move(*resolved));
            continue;
        }
        if (!resolved->is_vec()) return fail("Cannot spread non-vector value: " + debug(*resolved));
        const val::ValVec& elements = resolved->as_vec();
        KIV_VM_TRACE("VM: Spreading {} elements from arg {}", elements.size(), i);
        args.insert(args.end(), elements.begin(), elements.end());
    }
    return args;
}

// The callee's value, or under error capture its failure as a Result.Err
// holding the error's text.
VmResult<Val> captured(const VM& vm, VmResult<Val> outcome) {
    if (outcome || !vm.error_capture) return outcome;
    KIV_VM_TRACE("VM: Captured call failure: {}", outcome.error().to_string());
    return Val::result_err(Val::from_string(outcome.error().to_string()));
}

VmStatus write_result(VM& vm, std::uint32_t dest, Val value) {
    if (auto set = vm.set_register(dest, std::move(value)); !set) return set;
    ++vm.pc;
    return {};
}

// The native name a CallLibBuiltin's function value carries.
std::string native_name_of(const Val& function) {
    return function.is_str() ? std::string(function.as_str()) : function.to_string();
}

}  // namespace

VmStatus VM::exec(const op::Call& instruction) {
    KIV_VM_TRACE("VM: Call instruction - dest: {}, function: {}, args_start: {}, args_count: {}", instruction.dest,
                 instruction.function, instruction.args_start, instruction.args_count);
    auto args = prepare_arguments(*this, instruction.args_start, instruction.args_count, "Call", kNoSpread);
    if (!args) return std::unexpected(std::move(args.error()));
    // A missing callee register is a fault of the code, not of the callee:
    // capture must not hide it.
    if (auto callee = read_register(instruction.function); !callee) return std::unexpected(std::move(callee.error()));
    KIV_VM_TRACE("VM: About to call execute_function_call with function register: {}", instruction.function);
    auto result = captured(*this, execute_function_call(instruction.function, *args));
    if (!result) return std::unexpected(std::move(result.error()));
    KIV_VM_TRACE("VM: Call result: {}", debug(*result));
    return write_result(*this, instruction.dest, std::move(*result));
}

VmStatus VM::exec(const op::CallNative& instruction) {
    auto args = prepare_arguments(*this, instruction.args_start, instruction.args_count, {}, kNoSpread);
    if (!args) return std::unexpected(std::move(args.error()));
    const bytecode::FunctionInfo* function = program().function(instruction.function);
    if (function == nullptr) return fail(fmt::format("Invalid function ID: {}", instruction.function));
    const std::string name = function->namespace_ + "/" + function->name;
    auto result = captured(*this, call_kivlib_function(name, *args));
    if (!result) return std::unexpected(std::move(result.error()));
    return write_result(*this, instruction.dest, std::move(*result));
}

VmStatus VM::exec(const op::CallLambda& instruction) {
    auto lambda = read_register(instruction.lambda);
    if (!lambda) return std::unexpected(std::move(lambda.error()));
    auto args = prepare_arguments(*this, instruction.args_start, instruction.args_count, {}, kNoSpread);
    if (!args) return std::unexpected(std::move(args.error()));
    auto result = captured(*this, execute_lambda(*lambda, *args));
    if (!result) return std::unexpected(std::move(result.error()));
    return write_result(*this, instruction.dest, std::move(*result));
}

VmStatus VM::exec(const op::CallWithSpread& instruction) {
    KIV_VM_TRACE(
        "VM: CallWithSpread instruction - dest: {}, function: {}, args_start: {}, args_count: {}, "
        "spread_mask: {:b}",
        instruction.dest, instruction.function, instruction.args_start, instruction.args_count,
        instruction.spread_mask);
    auto args = prepare_arguments(*this, instruction.args_start, instruction.args_count, "CallWithSpread",
                                  instruction.spread_mask);
    if (!args) return std::unexpected(std::move(args.error()));
    KIV_VM_TRACE("VM: CallWithSpread final args count: {}", args->size());
    if (auto callee = read_register(instruction.function); !callee) return std::unexpected(std::move(callee.error()));
    auto result = captured(*this, execute_function_call(instruction.function, *args));
    if (!result) return std::unexpected(std::move(result.error()));
    KIV_VM_TRACE("VM: CallWithSpread result: {}", debug(*result));
    return write_result(*this, instruction.dest, std::move(*result));
}

VmStatus VM::exec(const op::CallUserFunction& instruction) {
    KIV_VM_TRACE("VM: Executing CallUserFunction instruction (function_id: {}, args_count: {})",
                 instruction.function_id, instruction.args_count);
    auto args = prepare_arguments(*this, instruction.args_start, instruction.args_count, {}, kNoSpread);
    if (!args) return std::unexpected(std::move(args.error()));
    auto result = captured(*this, call_function_by_id(instruction.function_id, *args));
    if (!result) return std::unexpected(std::move(result.error()));
    KIV_VM_TRACE("VM: CallUserFunction result: {}", debug(*result));
    return write_result(*this, instruction.dest, std::move(*result));
}

// Its arguments pass as they are: Result values and syntax-tree values
// reach the native unchanged.
VmStatus VM::exec(const op::CallLibBuiltin& instruction) {
    auto function = read_register(instruction.function);
    if (!function) return std::unexpected(std::move(function.error()));
    auto packed = read_register(instruction.args);
    if (!packed) return std::unexpected(std::move(packed.error()));
    const std::string name = native_name_of(*function);
    KIV_VM_TRACE("VM: CallLibBuiltin handling function: {}", name);
    KIV_VM_TRACE("VM: CallLibBuiltin - function: '{}', args_val: {}", name, debug(*packed));

    if (name == "<Lambda>" || is_lambda(*function) || is_lambda(*packed)) {
        const Val pair[] = {*function, *packed};
        auto result = captured(*this, execute_call_lib(pair));
        if (!result) return std::unexpected(std::move(result.error()));
        return write_result(*this, instruction.dest, std::move(*result));
    }
    std::vector<Val> args;
    if (packed->is_vec()) {
        KIV_VM_TRACE("VM: CallLibBuiltin - args is Vec with {} elements: {}", packed->as_vec().size(), debug(*packed));
        args.assign(packed->as_vec().begin(), packed->as_vec().end());
    } else {
        KIV_VM_TRACE("VM: CallLibBuiltin - args is single value, wrapping in slice: {}", debug(*packed));
        args.push_back(*packed);
    }
    auto result = captured(*this, call_lib_builtin(name, args));
    if (!result) return std::unexpected(std::move(result.error()));
    return write_result(*this, instruction.dest, std::move(*result));
}

}  // namespace kiv::lang::vm
