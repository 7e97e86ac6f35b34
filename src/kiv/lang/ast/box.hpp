#pragma once
// An owning pointer with value semantics: copies are deep and equality
// compares the pointees. The syntax tree uses it for recursive fields.

#include <cassert>
#include <memory>
#include <utility>

namespace kiv::lang::ast {

template <class T>
class Box {
public:
    Box() = delete;
    Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : ptr_(std::make_unique<T>(*other)) {}
    Box(Box&& other) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) ptr_ = std::make_unique<T>(*other);
        return *this;
    }
    Box& operator=(Box&& other) noexcept = default;
    ~Box() = default;

    // A moved-from box is only ever destroyed or assigned to.
    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }

    friend bool operator==(const Box& a, const Box& b) { return *a == *b; }

private:
    std::unique_ptr<T> ptr_;
};

}  // namespace kiv::lang::ast
