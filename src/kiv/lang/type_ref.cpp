#include "kiv/lang/type_ref.hpp"

#include <algorithm>
#include <array>

#include "kiv/json/record.hpp"
#include "kiv/json/value.hpp"
#include "kiv/val/hasher.hpp"

namespace kiv::lang::type_ref {

namespace {

std::expected<TypeRef::Variants, std::string> read_variants(const json::Value& json) {
    if (!json.is_object()) return std::unexpected("invalid type: " + std::string(json::type_word(json)) + ", expected a map of variants");
    TypeRef::Variants variants;
    variants.reserve(json.as_object().size());
    for (const auto& member : json.as_object()) {
        if (member.value.is_null()) variants.emplace_back(member.key, std::nullopt);
        else if (member.value.is_string()) variants.emplace_back(member.key, member.value.as_string());
        else return std::unexpected("invalid type: " + std::string(json::type_word(member.value)) + ", expected a string or null");
    }
    return variants;
}

}  // namespace

std::expected<TypeRef, std::string> TypeRef::from_json(const json::Value& json) {
    static constexpr std::array<json::RecordField, 2> kFields{{{"name"}, {"variants"}}};
    auto fields = json::record_fields(json, kFields, "struct TypeRef");
    if (!fields) return std::unexpected(fields.error());
    const json::Value* name = (*fields)[0];
    if (!name->is_string()) return std::unexpected("invalid type: " + std::string(json::type_word(*name)) + ", expected a string name");
    auto variants = read_variants(*(*fields)[1]);
    if (!variants) return std::unexpected(variants.error());
    return TypeRef(name->as_string(), std::move(*variants));
}

bool TypeRef::same_as(const TypeRef& other) const {
    if (name_ != other.name_ || variants_.size() != other.variants_.size()) return false;
    return std::ranges::all_of(variants_, [&](const auto& variant) {
        return std::ranges::find(other.variants_, variant) != other.variants_.end();
    });
}

std::partial_ordering TypeRef::order(const TypeRef& other) const {
    if (auto c = name_ <=> other.name_; c != 0) return c;
    return variants_.size() <=> other.variants_.size();
}

void TypeRef::fmt_debug(std::string& out) const {
    out += "TypeRef { name: ";
    val::write_debug_quoted(out, name_);
    out += ", variants: {";
    for (std::size_t i = 0; i < variants_.size(); ++i) {
        if (i > 0) out += ", ";
        val::write_debug_quoted(out, variants_[i].first);
        out += ": ";
        val::write_debug_optional(out, variants_[i].second);
    }
    out += "} }";
}

void TypeRef::hash(val::Hasher& hasher) const {
    hasher.write_str(name_);
    hasher.write_usize(variants_.size());
    for (const auto& [variant, type] : variants_) {
        hasher.write_str(variant);
        hasher.write_usize(type ? 1 : 0);
        if (type) hasher.write_str(*type);
    }
}

std::expected<json::Value, std::string> TypeRef::to_json() const {
    json::Object variants;
    for (const auto& [variant, type] : variants_)
        variants.set(variant, type ? json::Value::string(*type) : json::Value::null());
    json::Object object;
    object.set("name", json::Value::string(name_));
    object.set("variants", json::Value::object(std::move(variants)));
    return json::Value::object(std::move(object));
}

}  // namespace kiv::lang::type_ref
