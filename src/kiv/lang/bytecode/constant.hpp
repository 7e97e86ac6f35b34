#pragma once
// One entry of a program's constant list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kiv/lang/type_ref.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::bytecode {

enum class ConstantKind : std::uint8_t { Val, FunctionRef, TypeRef, VariantTypeRef, StringRef };

std::string_view constant_kind_name(ConstantKind kind);

class Constant {
public:
    // The three text kinds.
    struct FunctionRef {
        std::string name;
        friend bool operator==(const FunctionRef&, const FunctionRef&) = default;
    };
    struct TypeRef {
        std::string name;
        friend bool operator==(const TypeRef&, const TypeRef&) = default;
    };
    struct StringRef {
        std::string text;
        friend bool operator==(const StringRef&, const StringRef&) = default;
    };
    using Payload = std::variant<::kiv::val::Val, FunctionRef, TypeRef, type_ref::TypeRef, StringRef>;

    static Constant val(::kiv::val::Val value) { return Constant(std::move(value)); }
    static Constant function_ref(std::string name) { return Constant(FunctionRef{std::move(name)}); }
    static Constant type_ref(std::string name) { return Constant(TypeRef{std::move(name)}); }
    static Constant variant_type_ref(type_ref::TypeRef record) { return Constant(std::move(record)); }
    static Constant string_ref(std::string text) { return Constant(StringRef{std::move(text)}); }

    ConstantKind kind() const noexcept { return static_cast<ConstantKind>(payload_.index()); }
    const Payload& payload() const noexcept { return payload_; }
    template <class T>
    const T* get_if() const noexcept { return std::get_if<T>(&payload_); }

    // The text a name operand reads: a Val holding a Str, a StringRef or a
    // FunctionRef; with `type_names`, also a TypeRef and the type path of a
    // VariantTypeRef. Absent for any other constant.
    std::optional<std::string_view> name_text(bool type_names = false) const;

    // The value LoadConst and LoadTypeRef yield.
    ::kiv::val::Val load() const;

    // Same kind and: Val exactly equal (exact_equal), the text kinds byte
    // for byte, VariantTypeRef equal records (variants in any order).
    friend bool operator==(const Constant& a, const Constant& b);
    // Consistent with ==.
    void hash(::kiv::val::Hasher& hasher) const;

    void fmt_debug(std::string& out) const;

private:
    template <class T>
    explicit Constant(T payload) : payload_(std::move(payload)) {}

    Payload payload_;
};

}  // namespace kiv::lang::bytecode
