#pragma once
// Operand types of the instruction set, their C++ representations, and the
// checked narrowing that every instruction builder uses for counts, masks
// and indices: a value that does not fit its operand is an error naming
// the limit, never a silent truncation. (Brace-initialising a narrow
// operand from a wider variable is rejected by -Wnarrowing under -Werror,
// so the unchecked path does not compile.)

#include <cstdint>
#include <expected>
#include <limits>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>

#include "kiv/lang/ast/ast.hpp"
#include "kiv/lang/bytecode/owned_optional.hpp"
#include "kiv/lang/bytecode/source_location.hpp"
#include "kiv/lang/bytecode/variable_metadata.hpp"

namespace kiv::lang::bytecode {

// The kind of a running flow.
enum class FlowKind : std::uint8_t { Serial, Parallel, Pipe, Cond, CondAll, Match, MatchAll };
// The kind of a scope.
enum class ScopeKind : std::uint8_t { Function, Lambda, Flow, Namespace };

std::string_view flow_kind_name(FlowKind kind);
std::string_view scope_kind_name(ScopeKind kind);

enum class OperandType : std::uint8_t {
    Reg, Name, Const, Fid, Abs, Rel, U8, U16, U32, Mask, Flow, Result, Scope, Location, Metadata,
};

std::string_view operand_type_name(OperandType type);

// Operands that index the constant list.
constexpr bool is_constant_index(OperandType type) { return type == OperandType::Name || type == OperandType::Const; }

template <OperandType T> struct OperandRepr;
template <> struct OperandRepr<OperandType::Reg> { using type = std::uint32_t; };
template <> struct OperandRepr<OperandType::Name> { using type = std::uint32_t; };
template <> struct OperandRepr<OperandType::Const> { using type = std::uint32_t; };
template <> struct OperandRepr<OperandType::Fid> { using type = std::uint32_t; };
template <> struct OperandRepr<OperandType::Abs> { using type = std::int32_t; };
template <> struct OperandRepr<OperandType::Rel> { using type = std::int32_t; };
template <> struct OperandRepr<OperandType::U8> { using type = std::uint8_t; };
template <> struct OperandRepr<OperandType::U16> { using type = std::uint16_t; };
template <> struct OperandRepr<OperandType::U32> { using type = std::uint32_t; };
template <> struct OperandRepr<OperandType::Mask> { using type = std::uint64_t; };
template <> struct OperandRepr<OperandType::Flow> { using type = FlowKind; };
template <> struct OperandRepr<OperandType::Result> { using type = ast::ResultModifier; };
template <> struct OperandRepr<OperandType::Scope> { using type = ScopeKind; };
template <> struct OperandRepr<OperandType::Location> { using type = OwnedOptional<SourceLocation>; };
template <> struct OperandRepr<OperandType::Metadata> { using type = OwnedOptional<VariableMetadata>; };

template <OperandType T>
using operand_t = typename OperandRepr<T>::type;

struct OperandInfo {
    std::string_view name;
    OperandType type;
};

// The operand name of a record member: a trailing underscore (added where
// the name is a C++ keyword) is dropped.
constexpr std::string_view operand_name(std::string_view member) {
    return member.ends_with('_') ? member.substr(0, member.size() - 1) : member;
}

// Mask bits that exist: bit i marks position i.
inline constexpr std::size_t kMaskPositions = 64;

// "too many <what>: <value>, the limit is <max>"; below the lowest value
// (signed operands only): "<what>: <value> is below the limit of <min>".
std::string out_of_operand_range(std::string_view what, std::string_view value, std::string_view min,
                                 std::string_view max, bool too_large);
// "<what> at position <i> is past the limit of 64 positions".
std::string past_mask_limit(std::string_view what, std::size_t position);

// Narrows a count, index or number to the width of its operand.
// `what` names the counted things ("call arguments", "template parts", ...).
template <class T, class V>
std::expected<T, std::string> checked_operand(V value, std::string_view what) {
    static_assert(std::is_integral_v<T> && std::is_integral_v<V>);
    if (std::in_range<T>(value)) return static_cast<T>(value);
    const bool too_large = std::cmp_greater(value, std::numeric_limits<T>::max());
    return std::unexpected(out_of_operand_range(what, std::to_string(value),
                                                std::to_string(std::numeric_limits<T>::min()),
                                                std::to_string(std::numeric_limits<T>::max()), too_large));
}

// A mask from one flag per position (a range of bool-convertible values).
// A set flag at position 64 or later cannot be expressed: an error.
template <std::ranges::input_range R>
std::expected<std::uint64_t, std::string> checked_mask(const R& flags, std::string_view what) {
    std::uint64_t mask = 0;
    std::size_t position = 0;
    for (auto&& flag : flags) {
        if (static_cast<bool>(flag)) {
            if (position >= kMaskPositions) return std::unexpected(past_mask_limit(what, position));
            mask |= std::uint64_t{1} << position;
        }
        ++position;
    }
    return mask;
}

}  // namespace kiv::lang::bytecode
