// Text forms of values: display, pretty, source, JSON-like and diagnostic.

#include <cctype>
#include <charconv>
#include <iterator>

#include <re2/re2.h>
#include <unicode/uchar.h>

#include "kiv/json/json.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/kiv/base64.hpp"
#include "kiv/lang/type_ref.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/unicode.hpp"
#include "kiv/val/val.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::val {

namespace {

using kiv::lang::function_ref::FunctionRef;
using kiv::lang::type_ref::TypeRef;

void indent(std::string& out, std::size_t level) { out.append(2 * level, ' '); }

// Backslash first, so nothing is escaped twice.
void append_escaped(std::string& out, std::string_view text, bool escape_tabs_and_returns = true) {
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r':
                if (escape_tabs_and_returns) out += "\\r";
                else out += c;
                break;
            case '\t':
                if (escape_tabs_and_returns) out += "\\t";
                else out += c;
                break;
            default: out += c;
        }
    }
}

void append_quoted_escaped(std::string& out, std::string_view text) {
    out += '"';
    append_escaped(out, text);
    out += '"';
}

void append_byte_list(std::string& out, const ByteVec& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(bytes[i]);
    }
}

// The type path of a typed value whose payload the display and source forms
// show, or nothing.
std::optional<std::string_view> shown_type(const Val& value) {
    if (!value.is_map()) return std::nullopt;
    const Val* type = value.get(kTypeKey);
    if (type == nullptr || !type->is_str() || value.get(kValKey) == nullptr) return std::nullopt;
    return type->as_str();
}

// Controls, format characters, unassigned and private-use code points and
// every separator but the blank would be invisible or break the line, so
// the diagnostic form escapes them.
bool is_printable(char32_t c) {
    if (c < 0x80) return c >= 0x20 && c != 0x7F;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_C_MASK | U_GC_Z_MASK)) == 0;
}

void append_code_point_escape(std::string& out, char32_t c) {
    char digits[8];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), static_cast<std::uint32_t>(c), 16).ptr;
    out += "\\u{";
    out.append(digits, end);
    out += '}';
}

std::string_view short_type_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// --- pretty and source forms share one layout --------------------------------

enum class Layout { Pretty, Source };

void write_layout(std::string& out, const Val& value, std::size_t level, bool inline_ok, Layout layout);

// One bracketed block: "[]" when empty; on one line with ", " between
// items; or one item per line at level + 1, the closing bracket at level.
template <class WriteItem>
void write_block(std::string& out, char open, char close, std::size_t count, std::size_t level, bool one_line,
                 WriteItem write_item) {
    out += open;
    if (count > 0 && !one_line) out += '\n';
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += one_line ? ", " : ",\n";
        if (!one_line) indent(out, level + 1);
        write_item(i, one_line ? 0 : level + 1);
    }
    if (count > 0 && !one_line) {
        out += '\n';
        indent(out, level);
    }
    out += close;
}

void write_vec_layout(std::string& out, const ValVec& items, bool simple, std::size_t level, bool inline_ok,
                      Layout layout) {
    const bool one_line = inline_ok && simple;
    write_block(out, '[', ']', items.size(), level, one_line, [&](std::size_t i, std::size_t item_level) {
        write_layout(out, items[i], item_level, one_line, layout);
    });
}

void write_map_layout(std::string& out, const ValMap& m, std::size_t level, bool inline_ok, Layout layout) {
    bool one_line = inline_ok && m.size() < 4;
    for (const auto& entry : m) one_line = one_line && entry.second.is_simple();
    write_block(out, '{', '}', m.size(), level, one_line, [&](std::size_t i, std::size_t item_level) {
        out += format_map_key(m.nth(i).first);
        out += ": ";
        write_layout(out, m.nth(i).second, item_level, one_line, layout);
    });
}

void write_layout(std::string& out, const Val& value, std::size_t level, bool inline_ok, Layout layout) {
    switch (value.kind()) {
        case Kind::Int:
        case Kind::Dec:
        case Kind::Bool: value.fmt_display(out); return;
        case Kind::Null: out += "null"; return;
        case Kind::Str: append_quoted_escaped(out, value.as_str()); return;
        case Kind::Byte: out += "Byte(" + std::to_string(value.as_byte()) + ")"; return;
        case Kind::Bytes:
            out += "Bytes([";
            append_byte_list(out, value.as_bytes());
            out += "])";
            return;
        case Kind::Box:
            if (const auto* f = value.as_box().as<FunctionRef>()) out += f->name();
            else value.as_box().fmt_debug(out);
            return;
        case Kind::Vec: write_vec_layout(out, value.as_vec(), value.is_simple(), level, inline_ok, layout); return;
        case Kind::Map:
            if (layout == Layout::Source) {
                if (auto type = shown_type(value)) {
                    out += *type;
                    out += '(';
                    write_layout(out, *value.get(kValKey), level, true, layout);
                    out += ')';
                    return;
                }
            }
            write_map_layout(out, value.as_map(), level, inline_ok, layout);
            return;
    }
}

// --- JSON-like form -----------------------------------------------------------

void write_json_like(std::string& out, const Val& value, std::size_t level);

void write_marked_bytes(std::string& out, std::string_view type, std::span<const std::uint8_t> bytes,
                        std::size_t level) {
    out += "{\n";
    indent(out, level + 1);
    out += "\"$type\": \"";
    out += type;
    out += "\",\n";
    indent(out, level + 1);
    out += "\"data\": \"";
    out += kiv::lang::kiv::base64::encode_standard(bytes);
    out += "\"\n";
    indent(out, level);
    out += '}';
}

void write_json_like_box(std::string& out, const BoxedValue& object, std::size_t level) {
    auto document = object.to_json();
    if (!document) {
        out += "\"<Box: " + object.display() + ">\"";
        return;
    }
    out += "{\n";
    indent(out, level + 1);
    out += "\"$box\": ";
    out += json::write_pretty(*document);
    out += '\n';
    indent(out, level);
    out += '}';
}

void write_json_like(std::string& out, const Val& value, std::size_t level) {
    switch (value.kind()) {
        case Kind::Int:
        case Kind::Dec:
        case Kind::Bool: value.fmt_display(out); return;
        case Kind::Null: out += "null"; return;
        case Kind::Str: append_quoted_escaped(out, value.as_str()); return;
        case Kind::Box: write_json_like_box(out, value.as_box(), level); return;
        case Kind::Byte: {
            const std::uint8_t b = value.as_byte();
            write_marked_bytes(out, "Byte", std::span(&b, 1), level);
            return;
        }
        case Kind::Bytes: write_marked_bytes(out, "Bytes", value.as_bytes(), level); return;
        case Kind::Vec: {
            const ValVec& items = value.as_vec();
            write_block(out, '[', ']', items.size(), level, false,
                        [&](std::size_t i, std::size_t item_level) { write_json_like(out, items[i], item_level); });
            return;
        }
        case Kind::Map: {
            const ValMap& m = value.as_map();
            write_block(out, '{', '}', m.size(), level, false, [&](std::size_t i, std::size_t item_level) {
                const Val& key = m.nth(i).first;
                if (key.is_str()) {
                    append_quoted_escaped(out, key.as_str());
                } else {
                    out += '"';
                    write_json_like(out, key, 0);
                    out += '"';
                }
                out += ": ";
                write_json_like(out, m.nth(i).second, item_level);
            });
            return;
        }
    }
}

// --- diagnostic form ------------------------------------------------------------

// Writes "Name(" payload ")" pieces, one per line with four-space
// indentation in the alternate layout.
class DebugWriter {
public:
    DebugWriter(std::string& out, bool alternate) : out_(out), alternate_(alternate) {}

    void value(const Val& v) {
        switch (v.kind()) {
            case Kind::Null: out_ += "Null"; return;
            case Kind::Int: wrapped("Int", [&] { out_ += std::to_string(v.as_int()); }); return;
            case Kind::Byte: wrapped("Byte", [&] { out_ += std::to_string(v.as_byte()); }); return;
            case Kind::Bool: wrapped("Bool", [&] { out_ += v.as_bool() ? "true" : "false"; }); return;
            case Kind::Dec: wrapped("Dec", [&] { out_ += v.as_dec().debug_string(); }); return;
            case Kind::Str: wrapped("Str", [&] { write_debug_quoted(out_, v.as_str()); }); return;
            case Kind::Box: wrapped("Box", [&] { v.as_box().fmt_debug(out_); }); return;
            case Kind::Bytes:
                wrapped("Bytes", [&] {
                    list('[', ']', v.as_bytes().size(), [&](std::size_t i) { out_ += std::to_string(v.as_bytes()[i]); });
                });
                return;
            case Kind::Vec:
                wrapped("Vec", [&] { list('[', ']', v.as_vec().size(), [&](std::size_t i) { value(v.as_vec()[i]); }); });
                return;
            case Kind::Map:
                wrapped("Map", [&] {
                    list('{', '}', v.as_map().size(), [&](std::size_t i) {
                        value(v.as_map().nth(i).first);
                        out_ += ": ";
                        value(v.as_map().nth(i).second);
                    });
                });
                return;
        }
    }

private:
    template <class F>
    void wrapped(std::string_view name, F payload) {
        out_ += name;
        list('(', ')', 1, [&](std::size_t) { payload(); });
    }

    template <class F>
    void list(char open, char close, std::size_t count, F item) {
        out_ += open;
        if (count == 0) {
            out_ += close;
            return;
        }
        ++depth_;
        for (std::size_t i = 0; i < count; ++i) {
            if (alternate_) {
                out_ += '\n';
                out_.append(4 * depth_, ' ');
            } else if (i > 0) {
                out_ += ", ";
            }
            item(i);
            if (alternate_) out_ += ',';
        }
        --depth_;
        if (alternate_) {
            out_ += '\n';
            out_.append(4 * depth_, ' ');
        }
        out_ += close;
    }

    std::string& out_;
    bool alternate_;
    std::size_t depth_ = 0;
};

}  // namespace

// --- display form -----------------------------------------------------------

void Val::fmt_display(std::string& out) const {
    switch (kind_) {
        case Kind::Int: out += std::to_string(as_int()); return;
        case Kind::Dec: out += as_dec().to_string(); return;
        case Kind::Str:
            out += '"';
            out += as_str();
            out += '"';
            return;
        case Kind::Bool: out += as_bool() ? "true" : "false"; return;
        case Kind::Null: out += "null"; return;
        case Kind::Byte: out += "Byte(" + std::to_string(as_byte()) + ")"; return;
        case Kind::Bytes:
            out += "Bytes([";
            append_byte_list(out, as_bytes());
            out += "])";
            return;
        case Kind::Box:
            if (const auto* f = as_box().as<FunctionRef>()) out += f->name();
            else if (const auto* t = as_box().as<TypeRef>()) out += t->name();
            else as_box().fmt_debug(out);
            return;
        case Kind::Vec: {
            out += '[';
            bool first = true;
            for (const Val& item : as_vec()) {
                if (!first) out += ", ";
                first = false;
                item.fmt_display(out);
            }
            out += ']';
            return;
        }
        case Kind::Map: {
            if (auto type = shown_type(*this)) {
                out += short_type_name(*type);
                out += '(';
                out += strip_type_wrappers(get(kValKey)->to_string());
                out += ')';
                return;
            }
            out += '{';
            bool first = true;
            for (const auto& [key, value] : as_map()) {
                if (!first) out += ", ";
                first = false;
                key.fmt_display(out);
                out += ": ";
                value.fmt_display(out);
            }
            out += '}';
            return;
        }
    }
}

std::string Val::to_string() const {
    std::string out;
    fmt_display(out);
    return out;
}

std::string strip_type_wrappers(std::string_view text) {
    static const re2::RE2 named(R"re(Named\("([^"]+)"\))re");
    static const re2::RE2 builtin(R"re(Builtin\(([^)]+)\))re");
    std::string result(text);
    if (result.find("Named(") != std::string::npos) re2::RE2::GlobalReplace(&result, named, R"(\1)");
    if (result.find("Builtin(") != std::string::npos) re2::RE2::GlobalReplace(&result, builtin, R"(\1)");
    return result;
}

// --- pretty, source and JSON-like forms --------------------------------------

std::string Val::to_pretty_string(std::size_t level, bool inline_ok) const {
    std::string out;
    write_layout(out, *this, level, inline_ok, Layout::Pretty);
    return out;
}

std::string Val::to_source_string(std::size_t level, bool inline_ok) const {
    std::string out;
    write_layout(out, *this, level, inline_ok, Layout::Source);
    return out;
}

std::string Val::to_json_like_string(std::size_t level) const {
    std::string out;
    write_json_like(out, *this, level);
    return out;
}

std::string format_map_key(const Val& key) {
    std::string out;
    switch (key.kind()) {
        case Kind::Str:
            if (!key_needs_quotes(key.as_str())) return std::string(key.as_str());
            append_quoted_escaped(out, key.as_str());
            return out;
        case Kind::Int:
        case Kind::Dec:
        case Kind::Bool: return '"' + key.to_string() + '"';
        case Kind::Null: return "\"null\"";
        default:
            out += '"';
            append_escaped(out, key.to_pretty_string(0, true), false);
            out += '"';
            return out;
    }
}

std::string format_for_output(const Val& value, const Val* config) {
    std::string format = config ? config->get_path_string_or("kiv.value.format", "kiv") : "kiv";
    for (char& c : format) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return format == "json" ? value.to_json_like_string(0) : value.to_source_string(0, false);
}

// --- diagnostic form ------------------------------------------------------------

void Val::fmt_debug(std::string& out, bool alternate) const { DebugWriter(out, alternate).value(*this); }

std::string Val::debug_string(bool alternate) const {
    std::string out;
    fmt_debug(out, alternate);
    return out;
}

void write_debug_quoted(std::string& out, std::string_view text) {
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = unicode::next_code_point(text, pos);
        switch (c) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                // Bytes that are not UTF-8 decode as U+FFFD, which is
                // printable, and so pass through as they are.
                if (is_printable(c)) out.append(text.substr(start, pos - start));
                else append_code_point_escape(out, c);
        }
    }
    out += '"';
}

}  // namespace kiv::val
