#pragma once
// An optional record kept behind a pointer with value semantics (deep copy),
// so the few instructions that carry a large record do not widen every
// instruction.

#include <compare>
#include <memory>
#include <optional>

namespace kiv::lang::bytecode {

template <class T>
class OwnedOptional {
public:
    OwnedOptional() = default;
    OwnedOptional(std::nullopt_t) {}
    OwnedOptional(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    OwnedOptional(std::optional<T> value) {
        if (value) ptr_ = std::make_unique<T>(std::move(*value));
    }
    OwnedOptional(const OwnedOptional& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
    OwnedOptional(OwnedOptional&&) noexcept = default;
    OwnedOptional& operator=(const OwnedOptional& other) {
        if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
        return *this;
    }
    OwnedOptional& operator=(OwnedOptional&&) noexcept = default;
    ~OwnedOptional() = default;

    bool has_value() const noexcept { return ptr_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    const T& operator*() const noexcept { return *ptr_; }
    const T* operator->() const noexcept { return ptr_.get(); }
    T* get_mut() noexcept { return ptr_.get(); }

    // Absent equals absent; present values compare by their own equality.
    friend bool operator==(const OwnedOptional& a, const OwnedOptional& b) {
        if (a.has_value() != b.has_value()) return false;
        return !a.has_value() || *a == *b;
    }
    // Absent before present, as optional orders.
    friend auto operator<=>(const OwnedOptional& a, const OwnedOptional& b) -> decltype(*a <=> *b) {
        if (a.has_value() != b.has_value()) return a.has_value() <=> b.has_value();
        if (!a.has_value()) return decltype(*a <=> *b)::equivalent;
        return *a <=> *b;
    }

private:
    std::unique_ptr<T> ptr_;
};

}  // namespace kiv::lang::bytecode
