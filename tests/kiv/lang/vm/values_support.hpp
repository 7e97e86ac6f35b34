#pragma once
// Stepping single instructions on a VM over a hand-built program, and
// short value builders, for the tests of the value instructions.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kiv/lang/vm/support.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::vm::test::values {

inline Val i(std::int64_t n) { return Val::integer(n); }
inline Val s(std::string_view text) { return Val::str(text); }
inline Val d(std::string_view text) { return Val::dec(*val::Dec::parse(text)); }
inline Val list(std::initializer_list<Val> items) { return Val::vec(val::ValVec(items)); }
inline Val dict(std::initializer_list<std::pair<Val, Val>> entries) { return Val::map(entries); }
inline Val typed(std::string_view type, Val payload) { return Val::typed(type, std::move(payload)); }

// Constants go into `builder` before `start()` builds the VM.
struct Stepper {
    ProgramBuilder builder;
    std::unique_ptr<VM> vm;

    VM& start() {
        vm = builder.vm();
        return *vm;
    }
    VM& machine() {
        if (!vm) start();
        return *vm;
    }
    void put(std::uint32_t reg, Val value) { ASSERT_TRUE(machine().set_register(reg, std::move(value))); }
    // Runs one instruction; its error text, or "" on success.
    std::string step(const bytecode::Instruction& instruction) {
        auto status = machine().execute_instruction(instruction);
        return status ? std::string() : status.error().to_string();
    }
    std::string at(std::uint32_t reg) { return machine().registers.at(reg).debug_string(); }
};

inline std::string debug_of(const Val& value) { return value.debug_string(); }

}  // namespace kiv::lang::vm::test::values
