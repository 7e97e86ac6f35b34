// Values to JSON documents and text, and JSON documents back to values.

#include <array>
#include <charconv>
#include <cmath>
#include <functional>

#include "kiv/json/json.hpp"
#include "kiv/lang/cache/namespace_ref.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/kiv/base64.hpp"
#include "kiv/lang/type_ref.hpp"
#include "kiv/placeholder.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/json_rules.hpp"
#include "kiv/val/val.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::val {

namespace {

// --- Dec as a JSON number -----------------------------------------------------

std::optional<double> read_double(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Shortest round-trip digits of a finite double, in the notation of our
// JSON writer: positional for moderate exponents (integral values keep
// ".0"), otherwise d.ddde±x.
std::string shortest_double_text(double value) {
    std::array<char, 64> buffer;
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    std::string_view sci(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    const int exponent = std::stoi(std::string(sci.substr(e_pos + 1)));
    const int n = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point
    if (point >= n && point <= 16) {
        out += digits + std::string(static_cast<std::size_t>(point - n), '0') + ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else {
        out += digits.substr(0, 1);
        if (n > 1) out += "." + digits.substr(1);
        out += "e" + std::to_string(exponent);
    }
    return out;
}

// A decimal becomes a number exactly when its own text is the shortest
// positional text of a double; otherwise it stays exact as a string.
json::Value dec_to_json(const Dec& dec) {
    std::string text = dec.to_string();
    const auto value = read_double(text);
    if (!value || !std::isfinite(*value)) return json::Value::string(std::move(text));
    std::array<char, 1100> buffer;
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), *value, std::chars_format::fixed);
    if (ec != std::errc() || std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())) != text)
        return json::Value::string(std::move(text));
    return json::Value::number_from_text(shortest_double_text(*value));
}

json::Value marked_bytes(std::string_view type, std::span<const std::uint8_t> bytes) {
    json::Object object;
    object.set("$type", json::Value::string(std::string(type)));
    object.set("data", json::Value::string(kiv::lang::kiv::base64::encode_standard(bytes)));
    return json::Value::object(std::move(object));
}

std::string member_name(const Val& key) { return key.is_str() ? std::string(key.as_str()) : key.to_string(); }

// --- JSON to values -----------------------------------------------------------

using kiv::lang::cache::NamespaceRef;
using kiv::lang::function_ref::FunctionRef;
using kiv::lang::type_ref::TypeRef;

template <class T>
std::function<std::optional<Val>(const json::Value&)> box_reader() {
    return [](const json::Value& json) -> std::optional<Val> {
        auto object = T::from_json(json);
        if (!object) return std::nullopt;
        return Val::boxed(std::make_unique<T>(std::move(*object)));
    };
}

std::optional<Val> read_lambda(const json::Value&) {
    // Fails until compiled lambdas exist, so such documents fall through.
    (void)not_available("reading compiled lambdas");
    return std::nullopt;
}

// The boxed objects a "$box" member can hold, in the order they are tried.
std::optional<Val> revive_box(const json::Value& json) {
    static const std::array<std::function<std::optional<Val>(const json::Value&)>, 4> kReaders{
        box_reader<TypeRef>(), box_reader<FunctionRef>(), read_lambda, box_reader<NamespaceRef>()};
    for (const auto& reader : kReaders)
        if (auto boxed = reader(json)) return boxed;
    return std::nullopt;
}

class JsonToVal {
public:
    explicit JsonToVal(bool revive_boxes) : revive_boxes_(revive_boxes) {}

    Val convert(json::Value&& json) const {
        switch (json.type()) {
            case json::Value::Type::Null: return Val::null();
            case json::Value::Type::Bool: return Val::boolean(json.as_bool());
            case json::Value::Type::Number: return json_rules::number_to_val(json.number_text());
            case json::Value::Type::String: return Val::from_string(std::move(json.as_string()));
            case json::Value::Type::Array: {
                ValVec items;
                items.reserve(json.as_array().size());
                for (json::Value& item : json.as_array()) items.push_back(convert(std::move(item)));
                return Val::vec(std::move(items));
            }
            case json::Value::Type::Object: return convert_object(std::move(json.as_object()));
        }
        return Val::null();
    }

private:
    Val convert_object(json::Object&& object) const {
        if (revive_boxes_) {
            if (json::Value* boxed = object.find("$box")) {
                if (auto revived = revive_box(*boxed)) return std::move(*revived);
                return convert(std::move(*boxed));
            }
        }
        json_rules::ObjectRule rule =
            json_rules::object_rule(text_member(object, kTypeKey), text_member(object, json_rules::kDataKey));
        if (rule.bytes) return std::move(*rule.bytes);
        return plain_map(std::move(object), rule.type_first);
    }

    static std::optional<std::string_view> text_member(const json::Object& object, std::string_view key) {
        const json::Value* member = object.find(key);
        if (member == nullptr || !member->is_string()) return std::nullopt;
        return member->as_string();
    }

    // With `type_first`, "$type" leads and the other members follow in order.
    Val plain_map(json::Object&& object, bool type_first) const {
        ValMap m;
        m.reserve(object.size());
        if (type_first) m.insert(Val::str(kTypeKey), Val::str(object.find("$type")->as_string()));
        for (json::Member& member : object.take_members()) {
            if (type_first && member.key == kTypeKey) continue;
            m.insert(Val::from_string(std::move(member.key)), convert(std::move(member.value)));
        }
        return Val::map(std::move(m));
    }

    bool revive_boxes_;
};

}  // namespace

namespace json_rules {

Val number_to_val(std::string_view literal) {
    std::int64_t integer = 0;
    auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), integer);
    if (ec == std::errc() && end == literal.data() + literal.size()) return Val::integer(integer);
    const auto binary = read_double(literal);
    if (binary && std::isfinite(*binary)) {
        if (auto exact = Dec::parse(literal)) return Val::dec(*exact);
        return Val::dec(Dec::from_double(*binary));
    }
    // Beyond the range of doubles: still a decimal, never lost to null.
    if (auto exact = Dec::parse(literal)) return Val::dec(*exact);
    return Val::dec(Dec::infinity(literal.starts_with('-')));
}

ObjectRule object_rule(std::optional<std::string_view> type, std::optional<std::string_view> data) {
    if (!type) return {};
    const bool single = *type == "Byte";
    if (!single && *type != "Bytes") return {.bytes = std::nullopt, .type_first = true};
    if (!data) return {};
    auto decoded = kiv::lang::kiv::base64::decode_standard(*data);
    if (!decoded) return {};
    if (!single) return {.bytes = Val::bytes(std::move(*decoded)), .type_first = false};
    if (decoded->size() != 1) return {};
    return {.bytes = Val::byte(decoded->front()), .type_first = false};
}

}  // namespace json_rules

json::Value Val::to_json() const {
    switch (kind_) {
        case Kind::Int: return json::Value::number(as_int());
        case Kind::Dec: return dec_to_json(as_dec());
        case Kind::Str: return json::Value::string(std::string(as_str()));
        case Kind::Bool: return json::Value::boolean(as_bool());
        case Kind::Null: return json::Value::null();
        case Kind::Byte: {
            const std::uint8_t b = as_byte();
            return marked_bytes("Byte", std::span(&b, 1));
        }
        case Kind::Bytes: return marked_bytes("Bytes", as_bytes());
        case Kind::Vec: {
            json::Array items;
            items.reserve(as_vec().size());
            for (const Val& item : as_vec()) items.push_back(item.to_json());
            return json::Value::array(std::move(items));
        }
        case Kind::Map: {
            json::Object object;
            object.reserve(as_map().size());
            for (const auto& [key, value] : as_map()) object.set(member_name(key), value.to_json());
            return json::Value::object(std::move(object));
        }
        case Kind::Box: {
            auto document = as_box().to_json();
            json::Object object;
            object.set("$box", document ? std::move(*document)
                                        : json::Value::string("<Box: " + as_box().display() + ">"));
            return json::Value::object(std::move(object));
        }
    }
    return json::Value::null();
}

Val Val::from_json_value(json::Value&& json) { return JsonToVal(false).convert(std::move(json)); }

Val Val::from_trusted_json_value(json::Value&& json) { return JsonToVal(true).convert(std::move(json)); }

std::expected<void, std::string> Val::serialize(json::Writer& writer) const {
    switch (kind_) {
        case Kind::Int: writer.number(as_int()); return {};
        case Kind::Str: writer.string(as_str()); return {};
        case Kind::Bool: writer.boolean(as_bool()); return {};
        case Kind::Null: writer.null(); return {};
        case Kind::Dec: {
            const std::string text = as_dec().to_string();
            if (json::is_number_literal(text)) writer.number(text);
            else writer.string(text);
            return {};
        }
        case Kind::Vec:
            writer.begin_array();
            for (const Val& item : as_vec())
                if (auto written = item.serialize(writer); !written) return written;
            writer.end_array();
            return {};
        case Kind::Map:
            writer.begin_object();
            for (const auto& [key, value] : as_map()) {
                writer.key(member_name(key));
                if (auto written = value.serialize(writer); !written) return written;
            }
            writer.end_object();
            return {};
        case Kind::Box: {
            auto document = as_box().to_json();
            if (!document) return std::unexpected("Box serialization failed: " + document.error());
            writer.begin_object();
            writer.key("$box");
            writer.value(*document);
            writer.end_object();
            return {};
        }
        case Kind::Byte:
        case Kind::Bytes: writer.value(to_json()); return {};
    }
    return {};
}

}  // namespace kiv::val
