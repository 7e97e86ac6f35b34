#pragma once
// Instructions: one record per kind in namespace `op`, the `InstructionKind`
// enum and the `Instruction` variant, all expanded from instruction_set.hpp.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "kiv/lang/bytecode/for_each_macro.hpp"
#include "kiv/lang/bytecode/instruction_set.hpp"
#include "kiv/lang/bytecode/operand.hpp"

namespace kiv::val {
class Hasher;
}

namespace kiv::lang::bytecode {

#define KIV_BYTECODE_KIND(Name, ...) Name,
enum class InstructionKind : std::uint8_t { KIV_INSTRUCTION_SET(KIV_BYTECODE_KIND) };
#undef KIV_BYTECODE_KIND

#define KIV_BYTECODE_COUNT(Name, ...) +1
inline constexpr std::size_t kInstructionKindCount = 0 KIV_INSTRUCTION_SET(KIV_BYTECODE_COUNT);
#undef KIV_BYTECODE_COUNT

// Operand records. Each has its operands as named members (designated
// initialisers build them), `kind`, the `operands` table, and
// `for_each_operand(f)`, which calls f(OperandInfo, member) in order.
namespace op {

#define KIV_BYTECODE_MEMBER(member, Type) operand_t<OperandType::Type> member{};
#define KIV_BYTECODE_PLUS_ONE(member, Type) +1
#define KIV_BYTECODE_INFO(member, Type) OperandInfo{operand_name(#member), OperandType::Type},
#define KIV_BYTECODE_VISIT(member, Type) visit_operand(operands[position++], member);
#define KIV_BYTECODE_RECORD(Name, ...)                                                                     \
    struct Name {                                                                                          \
        KIV_PP_FOR_EACH(KIV_BYTECODE_MEMBER, __VA_ARGS__)                                                  \
        static constexpr InstructionKind kind = InstructionKind::Name;                                     \
        static constexpr std::size_t operand_count = 0 KIV_PP_FOR_EACH(KIV_BYTECODE_PLUS_ONE, __VA_ARGS__); \
        static constexpr std::array<OperandInfo, operand_count> operands{                                  \
            {KIV_PP_FOR_EACH(KIV_BYTECODE_INFO, __VA_ARGS__)}};                                            \
        template <class F>                                                                                 \
        void for_each_operand([[maybe_unused]] F&& visit_operand) const {                                  \
            [[maybe_unused]] std::size_t position = 0;                                                     \
            KIV_PP_FOR_EACH(KIV_BYTECODE_VISIT, __VA_ARGS__)                                               \
        }                                                                                                  \
        template <class F>                                                                                 \
        void for_each_operand([[maybe_unused]] F&& visit_operand) {                                        \
            [[maybe_unused]] std::size_t position = 0;                                                     \
            KIV_PP_FOR_EACH(KIV_BYTECODE_VISIT, __VA_ARGS__)                                               \
        }                                                                                                  \
        friend bool operator==(const Name&, const Name&) = default;                                        \
        friend std::weak_ordering operator<=>(const Name&, const Name&) = default;                         \
    };
KIV_INSTRUCTION_SET(KIV_BYTECODE_RECORD)
#undef KIV_BYTECODE_RECORD
#undef KIV_BYTECODE_VISIT
#undef KIV_BYTECODE_INFO
#undef KIV_BYTECODE_PLUS_ONE
#undef KIV_BYTECODE_MEMBER

}  // namespace op

namespace detail {

template <class... Ts>
struct TypeList {};

// std::variant of every type of the list but its last (the list closer).
template <class List, class... Done>
struct VariantWithoutLast;
template <class Last, class... Done>
struct VariantWithoutLast<TypeList<Last>, Done...> {
    using type = std::variant<Done...>;
};
template <class Head, class Next, class... Rest, class... Done>
struct VariantWithoutLast<TypeList<Head, Next, Rest...>, Done...> : VariantWithoutLast<TypeList<Next, Rest...>, Done..., Head> {};

#define KIV_BYTECODE_ALTERNATIVE(Name, ...) op::Name,
using InstructionVariant = typename VariantWithoutLast<TypeList<KIV_INSTRUCTION_SET(KIV_BYTECODE_ALTERNATIVE) void>>::type;
#undef KIV_BYTECODE_ALTERNATIVE

}  // namespace detail

static_assert(std::variant_size_v<detail::InstructionVariant> == kInstructionKindCount);

template <class T>
concept InstructionRecord = requires { T::kind; } &&
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(T::kind), detail::InstructionVariant>, T>;

// What the table says about one kind.
struct InstructionInfo {
    std::string_view name;
    std::span<const OperandInfo> operands;
    // The first operand is `dest`: the kind writes that register.
    bool writes_dest;
};

const InstructionInfo& instruction_info(InstructionKind kind);
std::string_view instruction_kind_name(InstructionKind kind);

class Instruction {
public:
    using Variant = detail::InstructionVariant;

    template <InstructionRecord T>
    Instruction(T record) : op_(std::move(record)) {}
    // Out of line: inlined, each copy, move and destruction of the variant
    // expands a switch over every kind, which bloats (and slows the
    // compiling of) every file that keeps instruction lists.
    Instruction(const Instruction& other);
    Instruction(Instruction&& other) noexcept;
    Instruction& operator=(const Instruction& other);
    Instruction& operator=(Instruction&& other) noexcept;
    ~Instruction();

    InstructionKind kind() const noexcept { return static_cast<InstructionKind>(op_.index()); }
    std::string_view name() const { return instruction_kind_name(kind()); }
    const InstructionInfo& info() const { return instruction_info(kind()); }

    template <InstructionRecord T>
    const T* get_if() const noexcept { return std::get_if<T>(&op_); }
    template <InstructionRecord T>
    T* get_if_mut() noexcept { return std::get_if<T>(&op_); }

    const Variant& variant() const noexcept { return op_; }
    // The dispatch point: calls f with the concrete record.
    template <class F>
    decltype(auto) visit(F&& f) const { return std::visit(std::forward<F>(f), op_); }
    template <class F>
    decltype(auto) visit_mut(F&& f) { return std::visit(std::forward<F>(f), op_); }

    // f(const OperandInfo&, operand) for every operand in declaration order.
    template <class F>
    void for_each_operand(F&& f) const {
        std::visit([&](const auto& record) { record.for_each_operand(f); }, op_);
    }
    template <class F>
    void for_each_operand_mut(F&& f) {
        std::visit([&](auto& record) { record.for_each_operand(f); }, op_);
    }

    // The text form: `Name { operand: value, ... }`, or the bare name.
    void fmt_debug(std::string& out) const;
    std::string to_string() const;

    // Feeds the kind number and every operand.
    void hash(::kiv::val::Hasher& hasher) const;

    friend bool operator==(const Instruction&, const Instruction&) = default;
    // By kind number, then operands in declaration order.
    friend std::weak_ordering operator<=>(const Instruction& a, const Instruction& b);

private:
    Variant op_;
};

}  // namespace kiv::lang::bytecode
