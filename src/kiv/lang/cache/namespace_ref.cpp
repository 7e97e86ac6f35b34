#include "kiv/lang/cache/namespace_ref.hpp"

#include <array>

#include "kiv/json/record.hpp"
#include "kiv/json/value.hpp"
#include "kiv/val/hasher.hpp"

namespace kiv::lang::cache {

std::expected<NamespaceRef, std::string> NamespaceRef::from_json(const json::Value& json) {
    static constexpr std::array<json::RecordField, 2> kFields{{{"path"}, {"metadata", false}}};
    auto fields = json::record_fields(json, kFields, "struct NamespaceRef");
    if (!fields) return std::unexpected(fields.error());
    const json::Value* path = (*fields)[0];
    const json::Value* metadata = (*fields)[1];
    if (!path->is_string()) return std::unexpected("invalid type: " + std::string(json::type_word(*path)) + ", expected a string path");
    if (metadata == nullptr || metadata->is_null()) return NamespaceRef(path->as_string(), std::nullopt);
    if (!metadata->is_string()) return std::unexpected("invalid type: " + std::string(json::type_word(*metadata)) + ", expected a string or null");
    return NamespaceRef(path->as_string(), metadata->as_string());
}

void NamespaceRef::fmt_debug(std::string& out) const {
    out += "NamespaceRef { path: ";
    val::write_debug_quoted(out, path_);
    out += ", metadata: ";
    val::write_debug_optional(out, metadata_);
    out += " }";
}

void NamespaceRef::hash(val::Hasher& hasher) const {
    hasher.write_str(path_);
    hasher.write_usize(metadata_ ? 1 : 0);
    if (metadata_) hasher.write_str(*metadata_);
}

std::expected<json::Value, std::string> NamespaceRef::to_json() const {
    json::Object object;
    object.set("type", json::Value::string("Namespace"));
    object.set("path", json::Value::string(path_));
    object.set("metadata", metadata_ ? json::Value::string(*metadata_) : json::Value::null());
    return json::Value::object(std::move(object));
}

}  // namespace kiv::lang::cache
