#include "kiv/lang/vm/vm_error.hpp"

#include <fmt/format.h>

#include "kiv/val/boxed.hpp"

namespace kiv::lang::vm {

namespace {

std::string runtime_display(const RuntimeError& error) {
    if (error.location) {
        const auto& at = *error.location;
        std::string file = at.file ? *at.file + ":" : std::string();
        return fmt::format("{}Runtime error at line {}, column {}: {}", file, at.line, at.column, error.message);
    }
    std::string in_function = error.function_name ? fmt::format(" in function '{}'", *error.function_name) : "";
    std::string at_instruction =
        error.instruction_pointer ? fmt::format(" at instruction {}", *error.instruction_pointer) : "";
    return fmt::format("Runtime error{}{}: {}", in_function, at_instruction, error.message);
}

template <class T>
void debug_optional(std::string& out, const std::optional<T>& value) {
    if (!value) {
        out += "None";
        return;
    }
    out += "Some(";
    if constexpr (std::is_same_v<T, std::string>) {
        val::write_debug_quoted(out, *value);
    } else if constexpr (std::is_same_v<T, bytecode::SourceLocation>) {
        bytecode::fmt_debug(out, *value);
    } else {
        out += fmt::format("{}", *value);
    }
    out += ")";
}

}  // namespace

VMError::VMError(const VMError& other) = default;
VMError::VMError(VMError&& other) noexcept = default;
VMError& VMError::operator=(const VMError& other) = default;
VMError& VMError::operator=(VMError&& other) noexcept = default;
VMError::~VMError() = default;

std::string VMError::to_string() const {
    return std::visit(
        [](const auto& error) -> std::string {
            using T = std::decay_t<decltype(error)>;
            if constexpr (std::is_same_v<T, InvalidRegister>) return fmt::format("Invalid register: r{}", error.reg);
            else if constexpr (std::is_same_v<T, InvalidConstant>) return fmt::format("Invalid constant: c{}", error.index);
            else return runtime_display(error);
        },
        error_);
}

std::string VMError::debug_string() const {
    return std::visit(
        [](const auto& error) -> std::string {
            using T = std::decay_t<decltype(error)>;
            if constexpr (std::is_same_v<T, InvalidRegister>) return fmt::format("InvalidRegister({})", error.reg);
            else if constexpr (std::is_same_v<T, InvalidConstant>) return fmt::format("InvalidConstant({})", error.index);
            else {
                std::string out = "RuntimeError { message: ";
                val::write_debug_quoted(out, error.message);
                out += ", instruction_pointer: ";
                debug_optional(out, error.instruction_pointer);
                out += ", function_name: ";
                debug_optional(out, error.function_name);
                out += ", location: ";
                debug_optional(out, error.location);
                out += " }";
                return out;
            }
        },
        error_);
}

}  // namespace kiv::lang::vm
