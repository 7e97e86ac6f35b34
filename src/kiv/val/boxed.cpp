#include "kiv/val/boxed.hpp"

#include "kiv/json/value.hpp"
#include "kiv/val/hasher.hpp"

namespace kiv::val {

void BoxedValue::hash(Hasher&) const {}

std::partial_ordering BoxedValue::partial_cmp(const BoxedValue&) const { return std::partial_ordering::unordered; }

void BoxedText::fmt_debug(std::string& out) const { write_debug_quoted(out, text_); }

void BoxedText::hash(Hasher& hasher) const { hasher.write_str(text_); }

std::expected<json::Value, std::string> BoxedText::to_json() const { return json::Value::string(text_); }

void write_debug_optional(std::string& out, const std::optional<std::string>& text) {
    if (!text) {
        out += "None";
        return;
    }
    out += "Some(";
    write_debug_quoted(out, *text);
    out += ')';
}

}  // namespace kiv::val
