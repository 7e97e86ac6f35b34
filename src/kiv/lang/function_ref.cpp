#include "kiv/lang/function_ref.hpp"

#include <array>

#include "kiv/json/record.hpp"
#include "kiv/json/value.hpp"
#include "kiv/val/hasher.hpp"

namespace kiv::lang::function_ref {

namespace {

// An arity is null, or an integer from 0 to 255.
std::expected<std::optional<std::uint8_t>, std::string> read_arity(const json::Value* json) {
    if (json == nullptr || json->is_null()) return std::nullopt;
    if (json->is_number()) {
        const std::string_view text = json->number_text();
        int value = 0;
        const bool digits_only = !text.empty() && text.size() <= 3 &&
                                 text.find_first_not_of("0123456789") == std::string_view::npos;
        if (digits_only) {
            for (char c : text) value = value * 10 + (c - '0');
            if (value <= 255) return static_cast<std::uint8_t>(value);
        }
    }
    return std::unexpected("invalid arity: expected null or an integer from 0 to 255");
}

}  // namespace

std::expected<FunctionRef, std::string> FunctionRef::from_json(const json::Value& json) {
    static constexpr std::array<json::RecordField, 2> kFields{{{"name"}, {"arity", false}}};
    auto fields = json::record_fields(json, kFields, "struct FunctionRef");
    if (!fields) return std::unexpected(fields.error());
    const json::Value* name = (*fields)[0];
    if (!name->is_string()) return std::unexpected("invalid type: " + std::string(json::type_word(*name)) + ", expected a string name");
    auto arity = read_arity((*fields)[1]);
    if (!arity) return std::unexpected(arity.error());
    return FunctionRef(name->as_string(), *arity);
}

std::partial_ordering FunctionRef::order(const FunctionRef& other) const {
    if (auto c = name_ <=> other.name_; c != 0) return c;
    return arity_ <=> other.arity_;
}

void FunctionRef::fmt_debug(std::string& out) const {
    out += "FunctionRef { name: ";
    val::write_debug_quoted(out, name_);
    out += ", arity: ";
    out += arity_ ? "Some(" + std::to_string(*arity_) + ")" : "None";
    out += " }";
}

void FunctionRef::hash(val::Hasher& hasher) const {
    hasher.write_str(name_);
    hasher.write_usize(arity_ ? 1 : 0);
    if (arity_) hasher.write_u8(*arity_);
}

std::expected<json::Value, std::string> FunctionRef::to_json() const {
    json::Object object;
    object.set("name", json::Value::string(name_));
    object.set("arity", arity_ ? json::Value::number(*arity_) : json::Value::null());
    return json::Value::object(std::move(object));
}

}  // namespace kiv::lang::function_ref
