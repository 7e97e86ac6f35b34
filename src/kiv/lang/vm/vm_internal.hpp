#pragma once
// Pieces the machine's own files share; not for callers of the VM.

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kiv/lang/vm/log.hpp"
#include "kiv/lang/vm/vm.hpp"

namespace kiv::lang::vm {

// "Function call recursion limit reached (depth 257). ..." for every road
// that nests calls on the native stack.
std::string recursion_limit_message(std::uint32_t depth);

// Raises the VM's body depth for the life of the guard; `ok()` is false
// (and the depth unchanged) when the limit is reached.
class BodyDepthGuard {
public:
    explicit BodyDepthGuard(VM& vm);
    ~BodyDepthGuard();
    BodyDepthGuard(const BodyDepthGuard&) = delete;
    BodyDepthGuard& operator=(const BodyDepthGuard&) = delete;
    bool ok() const noexcept { return raised_; }
    // The limit error to return when !ok().
    VMError error() const;

private:
    VM& vm_;
    bool raised_ = false;
};

// Copies of registers start .. start+count-1, or InvalidRegister of the
// first missing one.
VmResult<std::vector<Val>> read_register_window(const VM& vm, std::uint32_t start, std::uint32_t count);

// Which kinds' destination register holds the value they produced, as each
// runner tracks it: the run loop and ranges (the run's result register),
// function bodies and lambda bodies (their latest value). WrapOk counts for
// all three: it turns a captured call into the expression's result.
bool is_run_result_kind(bytecode::InstructionKind kind) noexcept;
bool is_body_value_kind(bytecode::InstructionKind kind) noexcept;
bool is_lambda_value_kind(bytecode::InstructionKind kind) noexcept;

// The `dest` operand of an instruction that has one.
std::optional<std::uint32_t> dest_of(const bytecode::Instruction& instruction) noexcept;

// The debug form of a value, for messages.
inline std::string debug(const Val& value) { return value.debug_string(); }

}  // namespace kiv::lang::vm
