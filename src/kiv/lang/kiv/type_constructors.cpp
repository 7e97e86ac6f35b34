// Constructors of the value kinds and typed values, with the type dispatch
// of Str, Int, Dec and Bool to conversions the program registers.

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/type.hpp"
#include "kiv/lang/vm/vm.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/val.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::kiv::type {
namespace {

using ::kiv::val::Dec;
using ::kiv::val::kTypeKey;
using ::kiv::val::kValKey;
using ::kiv::val::Val;
using ::kiv::val::ValMap;

constexpr std::string_view fn_type = "::kiv::type/Fn";
constexpr std::string_view namespace_type = "::kiv::type/Namespace";
// Untyping stops unwrapping below this depth, so hostile nesting cannot
// exhaust the stack.
constexpr std::size_t max_untype_depth = 512;

std::string count_message(std::string_view head, std::size_t given) { return std::string(head) + std::to_string(given); }

std::string cannot_convert(const Val& value, std::string_view target) {
    return "Cannot convert " + value.debug_string() + " to " + std::string(target);
}

std::string cannot_convert_text(std::string_view text, std::string_view target) {
    return "Cannot convert '" + std::string(text) + "' to " + std::string(target);
}

std::string out_of_byte_range(std::int64_t value) {
    return "Int " + std::to_string(value) + " is out of byte range (0-255)";
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view short_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view type_namespace(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(0, slash);
}

const Val* str_entry(const Val& value, std::string_view key) {
    if (!value.is_map()) return nullptr;
    const Val* entry = value.get(key);
    return entry != nullptr && entry->is_str() ? entry : nullptr;
}

bool is_dollar_key(const Val& key) { return key.is_str() && key.as_str().starts_with('$'); }

// --- parsing ---------------------------------------------------------------------------

std::optional<std::int64_t> parse_int(std::string_view text) {
    // from_chars takes a leading minus itself (which keeps the smallest Int
    // in range) but no plus.
    const bool plus = text.starts_with('+');
    const std::string_view signed_body = plus ? text.substr(1) : text;
    const std::string_view digits = !plus && signed_body.starts_with('-') ? signed_body.substr(1) : signed_body;
    if (!all_digits(digits)) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signed_body.data(), signed_body.data() + signed_body.size(), value);
    if (error != std::errc() || end != signed_body.data() + signed_body.size()) return std::nullopt;
    return value;
}

std::optional<std::uint8_t> parse_byte(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (!all_digits(text)) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Length of the well-formed UTF-8 sequence at `pos`, or 0 with `taken` set
// to the bytes of its longest valid start (at least 1). Overlong forms,
// surrogates and code points above U+10FFFF are refused, so a Str never
// holds ill-formed text.
std::size_t well_formed_length(std::string_view text, std::size_t pos, std::size_t& taken) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(pos);
    taken = 1;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    if (lead == 0xE0) low = 0xA0;
    else if (lead == 0xED) high = 0x9F;
    else if (lead == 0xF0) low = 0x90;
    else if (lead == 0xF4) high = 0x8F;
    for (std::size_t i = 1; i < length; ++i) {
        if (pos + i >= text.size()) return 0;
        const unsigned char next = at(pos + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
        taken = i + 1;
    }
    return length;
}

// Each ill-formed sequence (its longest valid start, or one stray byte)
// becomes one U+FFFD; well-formed ones are copied.
std::string lossy_utf8(const ::kiv::val::ByteVec& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t taken = 0;
        const std::size_t length = well_formed_length(text, pos, taken);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            pos += taken;
        } else {
            out += text.substr(pos, length);
            pos += length;
        }
    }
    return out;
}

// Follows "$val" through nested typed values to the payload.
std::expected<const Val*, std::string> typed_payload(const Val& map, std::string_view target) {
    const Val* current = &map;
    while (current->is_map()) {
        const Val* payload = str_entry(*current, kTypeKey) != nullptr ? current->get(kValKey) : nullptr;
        if (payload == nullptr) return std::unexpected("Cannot convert Map to " + std::string(target));
        current = payload;
    }
    return current;
}

std::expected<Val, std::string> convert_to_bool(const Val& value) {
    switch (value.kind()) {
        case ::kiv::val::Kind::Int: return Val::boolean(value.as_int() != 0);
        case ::kiv::val::Kind::Dec: return Val::boolean(!value.as_dec().is_zero());
        case ::kiv::val::Kind::Bool: return value;
        case ::kiv::val::Kind::Null: return Val::boolean(false);
        case ::kiv::val::Kind::Str: {
            const std::string lower = ascii_lower(value.as_str());
            if (lower == "true" || lower == "yes" || lower == "1") return Val::boolean(true);
            if (lower == "false" || lower == "no" || lower == "0") return Val::boolean(false);
            return std::unexpected(cannot_convert_text(value.as_str(), "Bool"));
        }
        default: return std::unexpected(cannot_convert(value, "Bool"));
    }
}

// --- type dispatch ---------------------------------------------------------------------

std::optional<std::string> implementation_for(const vm::VM& machine, std::string_view type, std::string_view target) {
    if (auto found = machine.find_type_implementation(short_name(type), target)) return found;
    return machine.find_type_implementation(type, target);
}

// Tries the names in order; the last failure's text when none yields a value.
KivlibResult call_first(vm::VM& machine, std::span<const std::string> names, const Val& argument) {
    const std::array<Val, 1> args{argument};
    std::string last_failure;
    for (const auto& name : names) {
        auto produced = machine.execute_function_call_by_name(name, args);
        if (produced) return std::move(*produced);
        last_failure = produced.error().to_string();
    }
    return std::unexpected(last_failure);
}

// A registered conversion of a typed Map to `target`, when there is one.
std::optional<KivlibResult> dispatch_conversion(vm::VM& machine, const Val& value, std::string_view target) {
    const Val* type = str_entry(value, kTypeKey);
    if (type == nullptr) return std::nullopt;
    const auto function = implementation_for(machine, type->as_str(), target);
    if (!function) return std::nullopt;
    const std::array<std::string, 2> names{machine.current_namespace + "/" + *function, *function};
    return call_first(machine, names, value);
}

using Conversion = std::expected<Val, std::string> (*)(const Val&);

KivlibResult converting_constructor(vm::VM& machine, KivlibArgs args, std::string_view target, Conversion convert) {
    if (args.size() != 1)
        return std::unexpected(count_message(std::string(target) + " constructor expects 1 argument, got ", args.size()));
    if (auto dispatched = dispatch_conversion(machine, args[0], target)) return std::move(*dispatched);
    return convert(args[0]);
}

KivlibResult int_native(vm::VM& machine, KivlibArgs args) { return converting_constructor(machine, args, "Int", convert_to_int); }
KivlibResult dec_native(vm::VM& machine, KivlibArgs args) { return converting_constructor(machine, args, "Dec", convert_to_dec); }
KivlibResult bool_native(vm::VM& machine, KivlibArgs args) {
    return converting_constructor(machine, args, "Bool", convert_to_bool);
}

// --- Str -------------------------------------------------------------------------------

// The argument a Str conversion function receives: the payload carrying its type.
Val str_dispatch_argument(const Val& value, std::string_view type) {
    const Val* payload = value.get(kValKey);
    if (payload == nullptr) return value;
    if (payload->is_map()) {
        Val copy = *payload;
        copy.map_mut().insert(kTypeKey, Val::str(type));
        return copy;
    }
    return Val::typed(type, *payload);
}

KivlibResult map_to_str(vm::VM& machine, const Val& value) {
    const Val* type_entry = str_entry(value, kTypeKey);
    const Val* payload_str = str_entry(value, kValKey);
    if (type_entry == nullptr) return Val::from_string(map_entries_text(value.as_map()));
    const std::string_view type = type_entry->as_str();
    if (type == fn_type && payload_str != nullptr) return *payload_str;
    if (const auto function = implementation_for(machine, type, "Str")) {
        const std::array<std::string, 3> names{machine.current_namespace + "/" + *function,
                                               std::string(type_namespace(type)) + "/" + *function, *function};
        return call_first(machine, names, str_dispatch_argument(value, type));
    }
    if (type == namespace_type && payload_str != nullptr) return *payload_str;
    if (type.starts_with("::kiv::time/")) {
        const auto* to_string = kivlib_registry().get("::kiv::time/to-string");
        if (to_string == nullptr) return std::unexpected(std::string("::kiv::time/to-string is not available"));
        return to_string->call(machine, std::span<const Val>(&value, 1));
    }
    return Val::from_string(std::string(type) + "(" + map_entries_text(value.as_map()) + ")");
}

KivlibResult str_constructor_vm(vm::VM& machine, KivlibArgs args) {
    if (args.size() > 1) return std::unexpected(count_message("Str constructor expects 0 or 1 arguments, got ", args.size()));
    if (args.empty()) return Val::str("");
    const Val& value = args[0];
    switch (value.kind()) {
        case ::kiv::val::Kind::Str: return value;
        case ::kiv::val::Kind::Dec: return Val::from_string(value.as_dec().to_string());
        case ::kiv::val::Kind::Bytes: return Val::from_string(lossy_utf8(value.as_bytes()));
        case ::kiv::val::Kind::Map: return map_to_str(machine, value);
        case ::kiv::val::Kind::Box: {
            const auto* reference = value.as_box().as<function_ref::FunctionRef>();
            return reference != nullptr ? Val::str(reference->name()) : Val::from_string(value.debug_string());
        }
        case ::kiv::val::Kind::Vec: {
            std::string text = "[";
            for (const auto& element : value.as_vec()) {
                if (text.size() > 1) text += ", ";
                text += element_text(element);
            }
            return Val::from_string(text + "]");
        }
        default: return Val::from_string(element_text(value));
    }
}

// --- the regular constructors ----------------------------------------------------------

KivlibResult fn_native(KivlibArgs args) {
    if (args.empty()) return std::unexpected(std::string("Fn constructor expects at least 1 argument"));
    const Val& value = args[0];
    if (value.is_map() && value.has_type(fn_type)) return value;
    Val payload;
    if (value.is_str()) payload = value;
    else if (value.is_box()) {
        const auto& object = value.as_box();
        const bool callable = object.as<bytecode::LambdaInfo>() != nullptr || object.as<function_ref::FunctionRef>() != nullptr;
        payload = callable ? value : Val::from_string(object.display());
    } else return std::unexpected(std::string("Fn constructor expects Str | Fn"));
    return make_typed(fn_type, std::span<const Val>(&payload, 1));
}

KivlibResult namespace_native(KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message(namespace_type, 1, args.size()));
    if (args[0].is_str()) return make_typed(namespace_type, args);
    if (args[0].is_map() && args[0].has_type(namespace_type)) return args[0];
    return std::unexpected(std::string("Namespace constructor expects a string path"));
}

void insert_pairs(ValMap& map, KivlibArgs pairs) {
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) map.insert(pairs[i], pairs[i + 1]);
}

KivlibResult map_native(KivlibArgs args) {
    if (args.size() % 2 != 0)
        return std::unexpected(std::string("Map constructor expects an even number of arguments (key-value pairs)"));
    ValMap map;
    insert_pairs(map, args);
    return Val::map(std::move(map));
}

KivlibResult vec_native(KivlibArgs args) { return Val::vec(::kiv::val::ValVec(args.begin(), args.end())); }

KivlibResult byte_native(KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(count_message("Byte constructor expects 1 argument, got ", args.size()));
    const Val& value = args[0];
    if (value.is_byte()) return value;
    if (value.is_int()) {
        if (value.as_int() < 0 || value.as_int() > 255) return std::unexpected(out_of_byte_range(value.as_int()));
        return Val::byte(static_cast<std::uint8_t>(value.as_int()));
    }
    if (value.is_str()) {
        if (const auto parsed = parse_byte(value.as_str())) return Val::byte(*parsed);
        return std::unexpected(cannot_convert_text(value.as_str(), "Byte"));
    }
    return std::unexpected(cannot_convert(value, "Byte"));
}

std::expected<Val, std::string> bytes_of_vec(const ::kiv::val::ValVec& elements) {
    ::kiv::val::ByteVec bytes;
    bytes.reserve(elements.size());
    for (const auto& element : elements) {
        if (!element.is_int()) return std::unexpected(cannot_convert(element, "byte"));
        if (element.as_int() < 0 || element.as_int() > 255) return std::unexpected(out_of_byte_range(element.as_int()));
        bytes.push_back(static_cast<std::uint8_t>(element.as_int()));
    }
    return Val::bytes(std::move(bytes));
}

KivlibResult bytes_native(KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(count_message("Bytes constructor expects 1 argument, got ", args.size()));
    const Val& value = args[0];
    if (value.is_bytes()) return value;
    if (value.is_vec()) return bytes_of_vec(value.as_vec());
    if (value.is_str()) {
        const auto text = value.as_str();
        return Val::bytes(::kiv::val::ByteVec(text.begin(), text.end()));
    }
    return std::unexpected(cannot_convert(value, "Bytes"));
}

KivlibResult null_native(KivlibArgs args) {
    if (!args.empty()) return std::unexpected(count_message("Null constructor expects 0 arguments, got ", args.size()));
    return Val::null();
}

KivlibResult var_native(KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message("::kiv::type/Var", 1, args.size()));
    return args[0];
}

KivlibResult any_native(KivlibArgs args) { return args.empty() ? Val::null() : args[0]; }

KivlibResult typed_map_native(KivlibArgs args) {
    if (args.empty()) return std::unexpected(count_message("::kiv::type/typed-map expects at least 1 argument, got ", 0));
    if (!args[0].is_str()) return std::unexpected(std::string("typed-map expects a string type name"));
    if (args.size() % 2 == 0)
        return std::unexpected(std::string("typed-map expects pairs of key-value arguments after type name"));
    ValMap map;
    map.insert(kTypeKey, args[0]);
    insert_pairs(map, args.subspan(1));
    return Val::map(std::move(map));
}

KivlibResult untype_native(KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message("::kiv::type/untype", 1, args.size()));
    return untype_value(args[0]);
}

Val untype_at(const Val& value, std::size_t depth) {
    if (depth >= max_untype_depth) return value;
    if (value.is_vec()) {
        ::kiv::val::ValVec items;
        items.reserve(value.as_vec().size());
        for (const auto& item : value.as_vec()) items.push_back(untype_at(item, depth + 1));
        return Val::vec(std::move(items));
    }
    if (!value.is_map()) return value;
    const bool typed = value.get(kTypeKey) != nullptr;
    if (typed) {
        if (const Val* payload = value.get(kValKey)) return untype_at(*payload, depth + 1);
    }
    ValMap map;
    for (const auto& [key, entry] : value.as_map()) {
        if (typed && is_dollar_key(key)) continue;
        map.insert(key, untype_at(entry, depth + 1));
    }
    return Val::map(std::move(map));
}

}  // namespace

std::expected<Val, std::string> convert_to_int(const Val& value) {
    switch (value.kind()) {
        case ::kiv::val::Kind::Int: return value;
        case ::kiv::val::Kind::Bool: return Val::integer(value.as_bool() ? 1 : 0);
        case ::kiv::val::Kind::Dec: {
            // NaN, infinity and magnitudes beyond 64 bits have no Int.
            if (const auto whole = value.as_dec().to_i64()) return Val::integer(*whole);
            return std::unexpected(cannot_convert(value, "Int"));
        }
        case ::kiv::val::Kind::Str: {
            if (const auto parsed = parse_int(value.as_str())) return Val::integer(*parsed);
            return std::unexpected(cannot_convert_text(value.as_str(), "Int"));
        }
        case ::kiv::val::Kind::Map: {
            const auto payload = typed_payload(value, "Int");
            if (!payload) return std::unexpected(payload.error());
            return convert_to_int(**payload);
        }
        default: return std::unexpected(cannot_convert(value, "Int"));
    }
}

std::expected<Val, std::string> convert_to_dec(const Val& value) {
    switch (value.kind()) {
        case ::kiv::val::Kind::Dec: return value;
        case ::kiv::val::Kind::Int: return Val::dec(Dec::from_int64(value.as_int()));
        case ::kiv::val::Kind::Bool: return Val::dec(Dec::from_int64(value.as_bool() ? 1 : 0));
        case ::kiv::val::Kind::Str: {
            if (const auto parsed = Dec::parse(value.as_str())) return Val::dec(*parsed);
            return std::unexpected(cannot_convert_text(value.as_str(), "Dec"));
        }
        case ::kiv::val::Kind::Map: {
            const auto payload = typed_payload(value, "Dec");
            if (!payload) return std::unexpected(payload.error());
            return convert_to_dec(**payload);
        }
        default: return std::unexpected(cannot_convert(value, "Dec"));
    }
}

std::expected<Val, std::string> make_typed(std::string_view type_path, KivlibArgs args) {
    if (args.size() != 1)
        return std::unexpected(count_message(std::string(type_path) + " constructor expects 1 argument, got ", args.size()));
    return Val::typed(type_path, args[0]);
}

Val untype_value(const Val& value) { return untype_at(value, 0); }

std::string element_text(const Val& value) {
    switch (value.kind()) {
        case ::kiv::val::Kind::Int: return std::to_string(value.as_int());
        case ::kiv::val::Kind::Dec: return value.as_dec().to_string();
        case ::kiv::val::Kind::Str: return "\"" + std::string(value.as_str()) + "\"";
        case ::kiv::val::Kind::Bool: return value.as_bool() ? "true" : "false";
        case ::kiv::val::Kind::Null: return "null";
        default: return value.debug_string();
    }
}

std::string map_entries_text(const ValMap& entries) {
    std::string text = "{";
    bool first = true;
    for (const auto& [key, value] : entries) {
        if (is_dollar_key(key)) continue;
        if (!first) text += ", ";
        first = false;
        text += key.is_str() ? std::string(key.as_str()) : key.debug_string();
        text += ": " + element_text(value);
    }
    return text + "}";
}

std::vector<NativeImplementation> constructor_natives() {
    return {
        {"::kiv::type/Str", KivlibFunction::VmAware{str_constructor_vm}},
        {"::kiv::type/Int", KivlibFunction::VmAware{int_native}},
        {"::kiv::type/Dec", KivlibFunction::VmAware{dec_native}},
        {"::kiv::type/Bool", KivlibFunction::VmAware{bool_native}},
        {"::kiv::type/Fn", KivlibFunction::Regular{fn_native}},
        {"::kiv::type/Namespace", KivlibFunction::Regular{namespace_native}},
        {"::kiv::type/Map", KivlibFunction::Regular{map_native}},
        {"::kiv::type/Vec", KivlibFunction::Regular{vec_native}},
        {"::kiv::type/Byte", KivlibFunction::Regular{byte_native}},
        {"::kiv::type/Bytes", KivlibFunction::Regular{bytes_native}},
        {"::kiv::type/Null", KivlibFunction::Regular{null_native}},
        {"::kiv::type/Var", KivlibFunction::Regular{var_native}},
        {"::kiv::type/Any", KivlibFunction::Regular{any_native}},
        {"::kiv::type/typed-map", KivlibFunction::Regular{typed_map_native}},
        {"::kiv::type/untype", KivlibFunction::Regular{untype_native}},
    };
}

}  // namespace kiv::lang::kiv::type
