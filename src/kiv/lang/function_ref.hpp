#pragma once
// A reference to a function by name, as a value (a Box).

#include <cstdint>
#include <optional>
#include <string>

#include "kiv/val/boxed.hpp"

namespace kiv::lang::function_ref {

class FunctionRef final : public val::BoxedBase<FunctionRef> {
public:
    FunctionRef(std::string name, std::optional<std::uint8_t> arity) : name_(std::move(name)), arity_(arity) {}

    const std::string& name() const { return name_; }
    std::optional<std::uint8_t> arity() const { return arity_; }

    // {"name": text, "arity": 0..255 or null or missing}, or [name, arity].
    static std::expected<FunctionRef, std::string> from_json(const json::Value& json);

    bool same_as(const FunctionRef& other) const { return name_ == other.name_ && arity_ == other.arity_; }
    // By name; then an absent arity before a present one.
    std::partial_ordering order(const FunctionRef& other) const;

    void fmt_debug(std::string& out) const override;
    void hash(val::Hasher& hasher) const override;
    std::string display() const override { return name_; }
    std::expected<json::Value, std::string> to_json() const override;
    std::string_view type_name() const override { return "kiv::lang::function_ref::FunctionRef"; }

private:
    std::string name_;
    std::optional<std::uint8_t> arity_;
};

}  // namespace kiv::lang::function_ref
