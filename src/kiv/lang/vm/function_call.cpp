// Compiled function calls. A body runs on its caller's VM: the call binds
// the parameters in a Function frame, switches to the function's namespace,
// runs the body (self tail calls in place), and puts the caller's view back
// on every way out. Beside it the Call instruction's call operation, which
// keeps the user call depth and picks the road by the callee's kind.

#include <algorithm>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/vm/call_records.hpp"
#include "kiv/lang/vm/int_shortcut.hpp"
#include "kiv/lang/vm/vm_internal.hpp"

namespace kiv::lang::vm {

namespace {

using bytecode::FunctionInfo;

// Binds by position: missing parameters are Null, extra arguments are
// ignored, and a variadic last parameter takes the rest as a Vec.
void bind_parameters(Variables& variables, const FunctionInfo& function, Args args, bool trace) {
    const std::size_t count = function.param_names.size();
    const std::size_t variadic_at = function.is_variadic && count > 0 ? count - 1 : count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& name = function.param_names[i];
        if (i == variadic_at) {
            val::ValVec rest;
            if (args.size() > i) rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            if (trace)
                KIV_VM_TRACE("VM: Bound variadic parameter '{}' with {} args (starting from index {})", name,
                             rest.size(), i);
            variables.insert_or_assign(name, Val::vec(std::move(rest)));
        } else if (i < args.size()) {
            variables.insert_or_assign(name, args[i]);
        } else {
            if (trace) KIV_VM_TRACE("VM: Using default value (Null) for missing parameter: {}", name);
            variables.insert_or_assign(name, Val());
        }
    }
}

// The text before the last "/" of a qualified function name.
std::optional<std::string> namespace_of(const std::string& function_name) {
    const auto slash = function_name.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    return function_name.substr(0, slash);
}

// The registers a body writes, ascending, each once; worked out once per
// function and VM.
const std::vector<std::uint32_t>& written_registers(VM& vm, std::uint32_t function_id, const FunctionInfo& function) {
    if (vm.written_registers.size() <= function_id) vm.written_registers.resize(function_id + 1);
    auto& cached = vm.written_registers[function_id];
    if (cached) return *cached;
    std::vector<std::uint32_t> written;
    for (const bytecode::Instruction& instruction : function.instructions) {
        if (auto dest = dest_of(instruction)) written.push_back(*dest);
    }
    std::ranges::sort(written);
    const auto [first, last] = std::ranges::unique(written);
    written.erase(first, last);
    return cached.emplace(std::move(written));
}

// What a call changes of its caller, put back whether the body succeeded
// or not: the scope stack, the namespace, the register file's length, the
// skip state, the flows the body left open and the error-capture flag (a
// body runs outside its caller's capture bracket, and its own brackets end
// inside it). A body's registers are its own numbers of the shared file, so
// only a call of a function already running on this VM (recursion) can
// overwrite values its caller still needs: such a call saves the registers
// its body writes and puts them back.
class CalleeFrame {
public:
    CalleeFrame(VM& vm, std::uint32_t function_id, const FunctionInfo& function, Args args, bool reentrant)
        : vm_(vm),
          entry_flow_depth_(vm.flow_stack.size()),
          entry_skip_branch_(vm.skip_branch),
          entry_error_capture_(vm.error_capture) {
        // The bottom frame made here stays: it becomes the global frame.
        if (vm.scope_stack.empty()) {
            vm.scope_stack.emplace_back();
            vm.ensure_namespace(vm.current_namespace);
        }
        frame_index_ = vm.scope_stack.size();
        ScopeFrame frame(ScopeFrame::Kind::Function);
        bind_parameters(frame.variables, function, args, true);
        vm.scope_stack.push_back(std::move(frame));

        entry_namespace_ = vm.current_namespace;
        if (auto space = namespace_of(function.name)) {
            KIV_VM_TRACE("VM: Switching to function namespace '{}' for function '{}'", *space, function.name);
            vm.current_namespace = std::move(*space);
            vm.ensure_namespace(vm.current_namespace);
        }

        entry_register_count_ = vm.registers.size();
        // The code's register count is not trusted beyond the machine's limit.
        const std::size_t wanted = std::min<std::size_t>(function.register_count, kMaxRegisters);
        if (vm.registers.size() < wanted) {
            vm.registers.resize(wanted);
            vm.peak_registers = std::max<std::uint64_t>(vm.peak_registers, wanted);
        }
        if (reentrant) {
            for (std::uint32_t reg : written_registers(vm, function_id, function)) {
                if (reg < vm.registers.size()) saved_registers_.emplace_back(reg, vm.registers[reg]);
            }
        }
        vm.skip_branch.reset();
        vm.error_capture = false;
    }

    ~CalleeFrame() {
        if (vm_.scope_stack.size() > frame_index_) vm_.scope_stack.resize(frame_index_);
        vm_.skip_branch = entry_skip_branch_;
        for (auto& [reg, value] : saved_registers_) {
            if (reg < vm_.registers.size()) vm_.registers[reg] = std::move(value);
        }
        if (vm_.registers.size() > entry_register_count_) vm_.registers.resize(entry_register_count_);
        KIV_VM_TRACE("VM: Restoring namespace from '{}' to '{}'", vm_.current_namespace, entry_namespace_);
        vm_.current_namespace = std::move(entry_namespace_);
        vm_.ensure_namespace(vm_.current_namespace);
        if (vm_.flow_stack.size() > entry_flow_depth_) vm_.flow_stack.resize(entry_flow_depth_);
        vm_.error_capture = entry_error_capture_;
    }

    CalleeFrame(const CalleeFrame&) = delete;
    CalleeFrame& operator=(const CalleeFrame&) = delete;

    // The start of the next pass of a self tail call: a fresh frame with the
    // new arguments, no flows or scopes left open by the pass before, and
    // nothing skipped.
    void restart(const FunctionInfo& function, Args args, std::size_t body_flow_depth) {
        if (vm_.scope_stack.size() > frame_index_ + 1) vm_.scope_stack.resize(frame_index_ + 1);
        ScopeFrame& frame = vm_.scope_stack[frame_index_];
        frame.variables.clear();
        frame.local_types.clear();
        frame.local_implementations.clear();
        bind_parameters(frame.variables, function, args, false);
        if (vm_.flow_stack.size() > body_flow_depth) vm_.flow_stack.resize(body_flow_depth);
        vm_.skip_branch.reset();
    }

private:
    VM& vm_;
    std::size_t frame_index_ = 0;
    std::string entry_namespace_;
    std::size_t entry_register_count_ = 0;
    std::size_t entry_flow_depth_;
    std::optional<std::uint32_t> entry_skip_branch_;
    bool entry_error_capture_;
    std::vector<std::pair<std::uint32_t, Val>> saved_registers_;
};

// The body, pass after pass while it asks for a self tail call; a tail call
// to another function is a nested call whose outcome is this call's.
VmResult<Val> run_body(VM& vm, CalleeFrame& frame, std::uint32_t function_id, const FunctionInfo& function) {
    if (function.instructions.empty()) {
        logger().warn("VM: Function '{}' has no instructions", function.name);
        return Val();
    }
    vm.current_function = function.name;
    KIV_VM_TRACE("VM: Function '{}' has {} instructions", function.name, function.instructions.size());
    const CodeUnitScope unit(vm, bytecode::CodeUnit::function(function_id));
    const std::size_t body_flow_depth = vm.flow_stack.size();
    std::vector<Val> tail_args;
    while (true) {
        auto outcome = vm.execute_function_instructions(function.instructions);
        if (!outcome) return std::unexpected(std::move(outcome.error()));
        if (Val* value = std::get_if<Val>(&*outcome)) return std::move(*value);
        TailCallRequest& request = std::get<TailCallRequest>(*outcome);
        if (request.function_id != function_id) {
            KIV_VM_TRACE("VM: Cross-function tail call from {} to {} - not yet optimized", function_id,
                         request.function_id);
            return vm.call_function_by_id(request.function_id, request.args);
        }
        tail_args = std::move(request.args);
        frame.restart(function, tail_args, body_flow_depth);
    }
}

bool is_call_builtin_name(std::string_view name) { return name == "call" || name == "call-lib"; }

const function_ref::FunctionRef* boxed_function_ref(const Val& value) {
    return value.is_box() ? value.as_box().as<function_ref::FunctionRef>() : nullptr;
}

// The calls of `call` and `call-lib` count their own depth.
bool names_call_builtin(const Val& callee) {
    if (callee.is_str()) return is_call_builtin_name(callee.as_str());
    const auto* ref = boxed_function_ref(callee);
    return ref != nullptr && is_call_builtin_name(ref->name());
}

// A typed function value stands for its payload.
Val unwrap_typed_function(Val callee) {
    if (!callee.is_map()) return callee;
    const Val* type = callee.get("$type");
    if (type == nullptr || !type->is_str() || type->as_str() != "::kiv::type/Fn") return callee;
    const Val* payload = callee.get("$val");
    if (payload == nullptr) return callee;
    return Val(*payload);
}

// Raises the user call depth for the life of the guard unless the callee is
// a call builtin; refuses past the limit.
class UserCallDepthGuard {
public:
    UserCallDepthGuard(VM& vm, bool counted) : vm_(vm) {
        if (!counted) return;
        if (vm_.user_call_depth > kCallDepthLimit) {
            refused_ = true;
            return;
        }
        ++vm_.user_call_depth;
        raised_ = true;
    }
    ~UserCallDepthGuard() {
        if (raised_) --vm_.user_call_depth;
    }
    UserCallDepthGuard(const UserCallDepthGuard&) = delete;
    UserCallDepthGuard& operator=(const UserCallDepthGuard&) = delete;

    bool refused() const noexcept { return refused_; }

private:
    VM& vm_;
    bool raised_ = false;
    bool refused_ = false;
};

}  // namespace

VmResult<Val> VM::call_function_by_id(std::uint32_t function_id, Args args) {
    const FunctionInfo* function = program().function(function_id);
    if (function == nullptr) return fail(fmt::format("Function with ID {} not found", function_id));
    BodyDepthGuard depth(*this);
    if (!depth.ok()) return std::unexpected(depth.error());

    CallRecording recording(*this, *function, args);
    if (!function->is_variadic && args.size() != function->arity) {
        KIV_VM_TRACE("⚠️  VM: Argument mismatch for function '{}': expected {}, got {}", function->name,
                     function->arity, args.size());
        KIV_VM_TRACE("VM: Handling argument mismatch for function '{}' (expected {}, got {})", function->name,
                     function->arity, args.size());
    }
    VmResult<Val> result = Val();
    {
        const bool reentrant = CodeUnitScope::running(*this, function_id);
        CalleeFrame frame(*this, function_id, *function, args, reentrant);
        result = run_body(*this, frame, function_id, *function);
    }
    if (result) recording.finish(*result);
    return result;
}

VmResult<Val> VM::execute_function_call(std::uint32_t function_register, Args args) {
    auto read = read_register(function_register);
    if (!read) return std::unexpected(std::move(read.error()));
    const Val callee = unwrap_typed_function(std::move(*read));

    const UserCallDepthGuard depth(*this, !names_call_builtin(callee));
    if (depth.refused()) {
        logger().debug("Function call recursion limit reached at depth {}", user_call_depth);
        return fail(recursion_limit_message(user_call_depth));
    }
    KIV_VM_TRACE("VM: Function call - register {} contains: {}", function_register, debug(callee));

    if (callee.is_box() && callee.as_box().as<bytecode::LambdaInfo>() != nullptr) return execute_lambda(callee, args);
    std::string name;
    if (callee.is_str()) {
        name = callee.as_str();
    } else if (const auto* ref = boxed_function_ref(callee)) {
        name = ref->name();
    } else {
        return Val();
    }
    KIV_VM_TRACE("VM: Calling function '{}' with {} args", name, args.size());
    if (name == "call-lib") return execute_call_lib(args);
    if (auto shortcut = integer_shortcut(name, args)) return std::move(*shortcut);
    return call_function_by_name(name, args);
}

}  // namespace kiv::lang::vm
