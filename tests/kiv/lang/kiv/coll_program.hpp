#pragma once
// A compiled program whose functions and lambdas the higher-order
// collection natives are called with, and test iterators.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/lang/kiv/iter_handle.hpp"
#include "kiv/lang/kiv/native_call.hpp"
#include "kiv/lang/vm/support.hpp"

namespace kiv::lang::kiv::test {

// Functions of every callable form the cases use.
constexpr const char* kCollFunctions =
    "add ::kiv::math/add\n"
    "double fn (x: Int): Int { add(x, x) }\n"
    "broken fn (x: Int): Int { ::kiv::math/add(\"a\", x) }\n"
    "inc (x) { ::kiv::math/add(x, 1) }\n"
    "same (x) { x }\n"
    "sum (acc, x) { add(acc, x) }\n"
    "pair (a, b) { ::kiv::type/Vec(a, b) }\n"
    "triple (a, b, c) { ::kiv::type/Vec(a, b, c) }\n"
    "bad (x) { ::kiv::math/add(\"a\", x) }\n";

class CollProgram {
public:
    explicit CollProgram(const std::string& source = kCollFunctions)
        : compiled_(::kiv::lang::vm::test::compile_source(source)) {
        EXPECT_TRUE(compiled_.vm->execute().has_value());
    }

    ::kiv::lang::vm::VM& vm() { return *compiled_.vm; }

    // A variable of the main namespace (a lambda, say).
    Val var(std::string_view name) const {
        auto value = compiled_.vm->get_namespace_variable("::kiv::main", name);
        EXPECT_TRUE(value.has_value()) << name;
        return value.value_or(Val::null());
    }

    std::string call(std::string_view native, const std::vector<Val>& args) {
        return outcome(call_native(native, *compiled_.vm, args));
    }

private:
    ::kiv::lang::vm::test::Compiled compiled_;
};

// Yields the items in order, then the error text if there is one, else the
// end; or throws on its first step (which poisons the handle's lock).
class ListIterator final : public iter::ValueIterator {
public:
    explicit ListIterator(std::vector<Val> items, std::optional<std::string> error = std::nullopt, bool throws = false)
        : items_(std::move(items)), error_(std::move(error)), throws_(throws) {}

    std::expected<iter::Step, std::string> next() override {
        if (throws_) throw std::runtime_error("step failed");
        if (next_ < items_.size()) return iter::Step{items_[next_++], false};
        if (error_) return std::unexpected(*error_);
        return iter::Step{Val::null(), true};
    }

private:
    std::vector<Val> items_;
    std::optional<std::string> error_;
    bool throws_;
    std::size_t next_ = 0;
};

inline Val iterator_over(std::vector<Val> items, std::optional<std::string> error = std::nullopt) {
    return iter::make_iterator(std::make_unique<ListIterator>(std::move(items), std::move(error)));
}

// An iterator whose lock a failed step has poisoned.
inline Val poisoned_iterator() {
    Val handle = iter::make_iterator(std::make_unique<ListIterator>(std::vector<Val>{}, std::nullopt, true));
    EXPECT_THROW((void)iter::iter_handle_of(handle)->step(), std::runtime_error);
    return handle;
}

// What is left in an iterator, taken through the handle.
inline std::vector<Val> remaining(const Val& handle) {
    std::vector<Val> items;
    for (auto step = iter::iter_handle_of(handle)->step(); step && !step->done;
         step = iter::iter_handle_of(handle)->step())
        items.push_back(step->value);
    return items;
}


}  // namespace kiv::lang::kiv::test
