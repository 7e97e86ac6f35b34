#pragma once
// A compiled lambda. It travels as a value: a Box holding a copy of this
// record (a lambda constant is a Val constant holding that Box).

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "kiv/lang/bytecode/instruction.hpp"
#include "kiv/lang/bytecode/text_map.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::bytecode {

// Captured values by name.
using ClosureEnv = TextHashMap<::kiv::val::Val>;

class LambdaInfo final : public ::kiv::val::BoxedBase<LambdaInfo> {
public:
    std::vector<std::string> parameters;
    // The body's code, ending with Return.
    std::vector<Instruction> instructions;
    std::uint32_t register_count = 0;
    // Free variables the body reads from its defining scope.
    std::vector<std::string> capture_vars;
    ClosureEnv closure_env;
    std::string defining_namespace;
    // The thunk of a lazy argument.
    bool is_lazy_param = false;
    // Registers the body writes, ascending.
    std::vector<std::uint32_t> used_registers;

    LambdaInfo() = default;

    // Reads the record form; not available until instructions have a JSON form.
    static std::expected<LambdaInfo, std::string> deserialize(const ::kiv::json::Value& json);

    // All eight fields equal (captured values by language equality).
    bool same_as(const LambdaInfo& other) const;
    // As same_as, with captured values compared by exact representation.
    bool exactly_equals(const LambdaInfo& other) const;
    // Field by field in record order; the captured environment by name order.
    std::partial_ordering order(const LambdaInfo& other) const;

    // Identifies the code apart from captured values, the same in every
    // process: keys the lambda's source locations (SourceMap).
    std::uint64_t code_key() const;

    void fmt_debug(std::string& out) const override;
    // Parameters, instructions, register count and captured names.
    void hash(::kiv::val::Hasher& hasher) const override;
    // "Lambda(P params, I instructions, C captured)".
    std::string display() const override;
    std::expected<::kiv::json::Value, std::string> to_json() const override;
    std::string_view type_name() const override { return "kiv::lang::bytecode::LambdaInfo"; }

private:
    template <class ValEq>
    bool equal_with(const LambdaInfo& other, ValEq values_equal) const;
};

}  // namespace kiv::lang::bytecode
