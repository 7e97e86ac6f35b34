// The core marker on a definition's metadata: the standard library's
// definitions that every program sees.

#include "kiv/json/json.hpp"
#include "kiv/json/value.hpp"
#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::compiler {

namespace {

constexpr std::string_view kQuotedCore = "\"core\"";

bool json_array_names_core(std::string_view text) {
    if (!text.starts_with('[') || !text.ends_with(']') || !text.contains(kQuotedCore)) return false;
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_array()) return false;
    bool found = false;
    for (const json::Value& element : parsed->as_array()) {
        if (!element.is_string()) return false;
        found = found || element.as_string() == "core";
    }
    return found;
}

bool json_object_marks_core(std::string_view text) {
    if (!text.contains(kQuotedCore) || !text.contains("true")) return false;
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return false;
    const json::Value* core = parsed->as_object().find("core");
    return core != nullptr && core->is_bool() && core->as_bool();
}

}  // namespace

bool has_core_metadata(const std::optional<::kiv::val::Val>& metadata, bool accept_json_array) {
    if (!metadata) return false;
    const ::kiv::val::Val& meta = *metadata;
    if (meta.is_map()) {
        const ::kiv::val::Val* core = meta.as_map().get(std::string_view("core"));
        return core != nullptr && core->is_bool() && core->as_bool();
    }
    if (meta.is_vec()) {
        for (const ::kiv::val::Val& element : meta.as_vec()) {
            if (element.is_str() && element.as_str() == "core") return true;
        }
        return false;
    }
    if (meta.is_str()) {
        const std::string_view text = meta.as_str();
        if (text == "core") return true;
        if (accept_json_array && json_array_names_core(text)) return true;
        return json_object_marks_core(text);
    }
    return false;
}

}  // namespace kiv::lang::compiler
