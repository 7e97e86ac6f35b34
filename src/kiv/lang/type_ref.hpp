#pragma once
// A reference to a type by name with its variants, as a value (a Box).

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kiv/val/boxed.hpp"

namespace kiv::lang::type_ref {

class TypeRef final : public val::BoxedBase<TypeRef> {
public:
    // Variant names in order, each with the type name its definition attaches.
    using Variants = std::vector<std::pair<std::string, std::optional<std::string>>>;

    TypeRef(std::string name, Variants variants) : name_(std::move(name)), variants_(std::move(variants)) {}

    const std::string& name() const { return name_; }
    const Variants& variants() const { return variants_; }

    // {"name": text, "variants": {name: text or null, ...}}, or [name, variants].
    static std::expected<TypeRef, std::string> from_json(const json::Value& json);

    // Same name and the same variants, in any order.
    bool same_as(const TypeRef& other) const;
    // By name, then by number of variants.
    std::partial_ordering order(const TypeRef& other) const;

    void fmt_debug(std::string& out) const override;
    void hash(val::Hasher& hasher) const override;
    std::string display() const override { return name_; }
    std::expected<json::Value, std::string> to_json() const override;
    std::string_view type_name() const override { return "kiv::lang::type_ref::TypeRef"; }

private:
    std::string name_;
    Variants variants_;
};

}  // namespace kiv::lang::type_ref
