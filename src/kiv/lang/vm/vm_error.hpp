#pragma once
// The error of every operation of the virtual machine.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "kiv/lang/bytecode/source_location.hpp"

namespace kiv::lang::vm {

struct InvalidRegister {
    std::uint32_t reg = 0;
};

struct InvalidConstant {
    std::uint32_t index = 0;
};

struct RuntimeError {
    std::string message;
    std::optional<std::uint64_t> instruction_pointer{};
    std::optional<std::string> function_name{};
    std::optional<bytecode::SourceLocation> location{};
};

class VMError {
public:
    VMError(InvalidRegister error) : error_(error) {}
    VMError(InvalidConstant error) : error_(error) {}
    VMError(RuntimeError error) : error_(std::move(error)) {}
    // Out of line, so that the many results holding an error stay small
    // where they are used.
    VMError(const VMError& other);
    VMError(VMError&& other) noexcept;
    VMError& operator=(const VMError& other);
    VMError& operator=(VMError&& other) noexcept;
    ~VMError();

    // A RuntimeError with only its message.
    static VMError runtime(std::string message) { return VMError(RuntimeError{std::move(message)}); }
    // A RuntimeError carrying the instruction pointer as well.
    static VMError runtime_at(std::string message, std::uint64_t instruction_pointer) {
        return VMError(RuntimeError{std::move(message), instruction_pointer});
    }

    const RuntimeError* runtime_error() const noexcept { return std::get_if<RuntimeError>(&error_); }
    RuntimeError* runtime_error() noexcept { return std::get_if<RuntimeError>(&error_); }
    const std::variant<InvalidRegister, InvalidConstant, RuntimeError>& variant() const noexcept { return error_; }

    // "Invalid register: r7", "Invalid constant: c10", "Runtime error ...".
    std::string to_string() const;
    // The variant and its fields in declaration order.
    std::string debug_string() const;

private:
    std::variant<InvalidRegister, InvalidConstant, RuntimeError> error_;
};

template <class T>
using VmResult = std::expected<T, VMError>;
using VmStatus = std::expected<void, VMError>;

inline std::unexpected<VMError> fail(std::string message) { return std::unexpected(VMError::runtime(std::move(message))); }

}  // namespace kiv::lang::vm
