// Dotted paths, typed getters, deep merge and the dotted-lines listing.

#include <charconv>

#include "kiv/val/boxed.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/unicode.hpp"
#include "kiv/val/val.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::val {

namespace {

// A write may grow a list to at most this many elements; a larger index in
// a path is refused instead of asking for absurd amounts of memory.
constexpr std::uint64_t kMaxWrittenListLength = 1u << 20;

// Each segment of a written path is one level of recursion and of nesting
// in the result, so an absurdly long path is refused rather than let run
// the stack out.
constexpr std::size_t kMaxWrittenPathSegments = 1024;

std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> parts;
    if (path.empty()) return parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = path.find('.', start);
        parts.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

std::string join_path(std::span<const std::string_view> parts) {
    std::string path;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) path += '.';
        path += parts[i];
    }
    return path;
}

// Digits with one optional leading "+", leading zeros allowed, within u64.
std::optional<std::uint64_t> path_index(std::string_view segment) {
    if (segment.starts_with('+')) segment.remove_prefix(1);
    if (segment.empty() || segment.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t index = 0;
    auto [end, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
    if (ec != std::errc() || end != segment.data() + segment.size()) return std::nullopt;
    return index;
}

const Val* typed_payload_map(const Val& value) {
    if (!value.is_typed_map()) return nullptr;
    const Val* payload = value.get(kValKey);
    return payload->is_map() ? payload : nullptr;
}

// --- writing ------------------------------------------------------------------

class PathWriter {
public:
    explicit PathWriter(std::span<const std::string_view> parts) : parts_(parts) {}

    std::expected<Val, std::string> write(const Val& current, std::size_t at, Val&& value) const {
        const std::string_view segment = parts_[at];
        const auto index = path_index(segment);
        if (current.is_vec() && index) return write_list(current.as_vec(), *index, at, std::move(value));
        if (current.is_vec()) return single_entry(segment, at, Val::new_map(), std::move(value));
        if (current.is_map()) return write_map(current, segment, at, std::move(value));
        if (index) return write_list({}, *index, at, std::move(value));
        return single_entry(segment, at, fresh_container(at + 1), std::move(value));
    }

private:
    bool last(std::size_t at) const { return at + 1 == parts_.size(); }

    // The container the rest of the path is written into.
    Val fresh_container(std::size_t at) const {
        if (at < parts_.size() && path_index(parts_[at])) return Val::vec({});
        return Val::new_map();
    }

    std::expected<Val, std::string> rest_or_value(const Val& old, std::size_t at, Val&& value) const {
        if (last(at)) return std::move(value);
        return write(old, at + 1, std::move(value));
    }

    std::expected<Val, std::string> single_entry(std::string_view segment, std::size_t at, const Val& container,
                                                 Val&& value) const {
        auto entry = rest_or_value(container, at, std::move(value));
        if (!entry) return entry;
        return Val::map({{Val::str(segment), std::move(*entry)}});
    }

    std::expected<Val, std::string> write_list(ValVec items, std::uint64_t index, std::size_t at, Val&& value) const {
        if (index >= items.size()) {
            if (index >= kMaxWrittenListLength)
                return std::unexpected("Index " + std::to_string(index) + " in path '" + join_path(parts_) +
                                       "' is too large: a write may extend a list to at most " +
                                       std::to_string(kMaxWrittenListLength) + " elements");
            items.resize(index + 1);
        }
        auto element = rest_or_value(items[index], at, std::move(value));
        if (!element) return element;
        items[index] = std::move(*element);
        return Val::vec(std::move(items));
    }

    std::expected<Val, std::string> write_map(const Val& current, std::string_view segment, std::size_t at,
                                              Val&& value) const {
        Val result = current;
        const bool typed = current.is_typed_map();
        const bool reserved = segment == kTypeKey || segment == kValKey;
        if (last(at)) {
            if (typed && !reserved) {
                const Val* payload = current.get(kValKey);
                Val inner = payload->is_map() ? *payload : Val::new_map();
                inner.map_mut().insert(segment, std::move(value));
                result.map_mut().insert(kValKey, std::move(inner));
            } else {
                result.map_mut().insert(segment, std::move(value));
            }
            return result;
        }
        if (const Val* old = current.get(segment)) {
            auto entry = write(*old, at + 1, std::move(value));
            if (!entry) return entry;
            result.map_mut().insert(segment, std::move(*entry));
            return result;
        }
        if (const Val* payload = typed_payload_map(current)) {
            const Val* old = payload->get(segment);
            auto entry = write(old ? *old : Val::new_map(), at + 1, std::move(value));
            if (!entry) return entry;
            Val inner = *payload;
            inner.map_mut().insert(segment, std::move(*entry));
            result.map_mut().insert(kValKey, std::move(inner));
            return result;
        }
        auto entry = write(fresh_container(at + 1), at + 1, std::move(value));
        if (!entry) return entry;
        result.map_mut().insert(segment, std::move(*entry));
        return result;
    }

    std::span<const std::string_view> parts_;
};

// --- getters ------------------------------------------------------------------

// Display text with every double quote at both ends removed.
std::string trimmed_display(const Val& value) {
    std::string text = value.to_string();
    const auto first = text.find_first_not_of('"');
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of('"');
    return text.substr(first, last - first + 1);
}

std::string path_error(std::string_view what, std::string_view path) {
    return "Expected " + std::string(what) + " value at path '" + std::string(path) + "'";
}

std::optional<bool> as_flag(const Val& value) {
    if (value.is_bool()) return value.as_bool();
    if (value.is_int()) return value.as_int() != 0;
    if (value.is_str() && value.as_str() == "true") return true;
    if (value.is_str() && value.as_str() == "false") return false;
    return std::nullopt;
}

std::optional<std::int64_t> as_integer(const Val& value) {
    if (value.is_int()) return value.as_int();
    if (value.is_dec()) return value.as_dec().to_i64();
    if (!value.is_str()) return std::nullopt;
    std::string_view text = value.as_str();
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    std::int64_t result = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return result;
}

// --- dotted lines -------------------------------------------------------------

std::string without_trailing_dots(std::string_view prefix) {
    const auto end = prefix.find_last_not_of('.');
    return std::string(end == std::string_view::npos ? std::string_view() : prefix.substr(0, end + 1));
}

void insert_group_breaks(const std::vector<std::string>& lines, std::string& out) {
    std::string current;
    for (const std::string& line : lines) {
        const std::string_view head = std::string_view(line).substr(0, line.find(' '));
        const auto first_dot = head.find('.');
        if (first_dot != std::string_view::npos) {
            const auto second_dot = head.find('.', first_dot + 1);
            const std::string group(head.substr(first_dot + 1, second_dot == std::string_view::npos
                                                                   ? std::string_view::npos
                                                                   : second_dot - first_dot - 1));
            if (group != current && !current.empty()) out += '\n';
            current = group;
        }
        if (&line != &lines.front()) out += '\n';
        out += line;
    }
}

}  // namespace

// --- reading and writing paths ----------------------------------------------------

std::optional<Val> Val::get_path(std::string_view path) const {
    const auto parts = split_path(path);
    return get_path_parts(parts);
}

std::optional<Val> Val::get_path_parts(std::span<const std::string_view> parts) const {
    const Val* current = this;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (current->is_vec()) {
            const auto index = path_index(parts[i]);
            if (!index || *index >= current->as_vec().size()) return std::nullopt;
            current = &current->as_vec()[*index];
        } else if (current->is_map()) {
            const Val* next = current->get(parts[i]);
            if (next == nullptr)
                if (const Val* payload = typed_payload_map(*current)) next = payload->get(parts[i]);
            if (next == nullptr) return std::nullopt;
            current = next;
        } else {
            return i + 1 == parts.size() ? std::optional<Val>(*current) : std::nullopt;
        }
    }
    return *current;
}

std::expected<Val, std::string> Val::set_path(std::string_view path, Val value) const {
    const auto parts = split_path(path);
    return set_path_parts(parts, std::move(value));
}

std::expected<Val, std::string> Val::set_path_parts(std::span<const std::string_view> parts, Val value) const {
    if (parts.empty()) return value;
    if (parts.size() > kMaxWrittenPathSegments)
        return std::unexpected("A written path may have at most " + std::to_string(kMaxWrittenPathSegments) +
                               " segments; this one has " + std::to_string(parts.size()));
    return PathWriter(parts).write(*this, 0, std::move(value));
}

std::expected<Val, std::string> Val::set_path_str(std::string_view path, const std::optional<std::string>& text,
                                                  std::string_view default_text) const {
    return set_path(path, Val::str(text ? std::string_view(*text) : default_text));
}

// --- typed getters ------------------------------------------------------------

std::expected<std::string, std::string> Val::get_string(std::string_view path) const {
    const auto value = get_path(path);
    if (!value) return std::unexpected(path_error("string", path));
    return value->is_str() ? std::string(value->as_str()) : trimmed_display(*value);
}

std::string Val::get_path_string_or(std::string_view path, std::string_view default_text) const {
    auto text = get_string(path);
    return text ? std::move(*text) : std::string(default_text);
}

std::expected<bool, std::string> Val::get_bool(std::string_view path) const {
    const auto value = get_path(path);
    const auto flag = value ? as_flag(*value) : std::nullopt;
    if (!flag) return std::unexpected(path_error("boolean", path));
    return *flag;
}

bool Val::get_bool_or(std::string_view path, bool default_value) const {
    return get_bool(path).value_or(default_value);
}

std::expected<std::int64_t, std::string> Val::get_int(std::string_view path) const {
    const auto value = get_path(path);
    const auto integer = value ? as_integer(*value) : std::nullopt;
    if (!integer) return std::unexpected(path_error("integer", path));
    return *integer;
}

std::int64_t Val::get_path_i64_or(std::string_view path, std::int64_t default_value) const {
    return get_int(path).value_or(default_value);
}

// --- deep merge ---------------------------------------------------------------

Val Val::deep_merge(const Val& base, const Val& overlay) {
    if (!base.is_map() || !overlay.is_map()) return overlay;
    const ValMap& under = base.as_map();
    const ValMap& over = overlay.as_map();
    if (under.empty()) return overlay;
    if (over.empty()) return base;
    bool overlap = false;
    for (const auto& entry : over) overlap = overlap || under.contains(entry.first);
    ValMap merged;
    merged.reserve(under.size() + over.size());
    if (!overlap) {
        for (const auto& [key, value] : under) merged.insert(key, value);
        for (const auto& [key, value] : over) merged.insert(key, value);
        return Val::map(std::move(merged));
    }
    for (const auto& [key, value] : over) {
        const Val* old = under.get(key);
        merged.insert(key, old ? deep_merge(*old, value) : value);
    }
    for (const auto& [key, value] : under)
        if (!over.contains(key)) merged.insert(key, value);
    return Val::map(std::move(merged));
}

// --- dotted lines -------------------------------------------------------------

std::string Val::to_dotted_lines(std::string_view prefix) const {
    std::vector<std::string> lines;
    flatten_into(prefix, lines);
    std::string out;
    insert_group_breaks(lines, out);
    return out;
}

void Val::flatten_into(std::string_view prefix, std::vector<std::string>& lines) const {
    if (!is_map() || as_map().empty()) {
        lines.push_back(without_trailing_dots(prefix) + " " + dotted_leaf_text());
        return;
    }
    for (const auto& [key, value] : as_map()) {
        if (!key.is_str()) continue;
        std::string path;
        if (key_needs_quotes(key.as_str())) {
            path = without_trailing_dots(prefix) + "[";
            write_debug_quoted(path, key.as_str());
            path += "]";
        } else {
            path = std::string(prefix) + std::string(key.as_str());
        }
        if (value.is_vec() || value.is_map()) value.flatten_into(path + ".", lines);
        else lines.push_back(path + " " + value.dotted_leaf_text());
    }
}

std::string Val::dotted_leaf_text() const {
    switch (kind_) {
        case Kind::Int: return std::to_string(as_int());
        case Kind::Byte: return std::to_string(as_byte());
        case Kind::Dec: return as_dec().to_string();
        case Kind::Str: return '"' + std::string(as_str()) + '"';
        case Kind::Bool: return as_bool() ? "true" : "false";
        case Kind::Null: return "null";
        case Kind::Map: return to_pretty_string(0, false);
        case Kind::Box: return "Box(" + as_box().display() + ")";
        case Kind::Vec: {
            std::string out = "[";
            for (std::size_t i = 0; i < as_vec().size(); ++i) {
                if (i > 0) out += ", ";
                out += as_vec()[i].dotted_leaf_text();
            }
            return out + "]";
        }
        case Kind::Bytes: {
            std::string out = "[";
            for (std::size_t i = 0; i < as_bytes().size(); ++i) {
                if (i > 0) out += ", ";
                out += std::to_string(as_bytes()[i]);
            }
            return out + "]";
        }
    }
    return {};
}

bool key_needs_quotes(std::string_view key) {
    if (key.empty()) return true;
    std::size_t pos = 0;
    bool first = true;
    while (pos < key.size()) {
        const char32_t c = unicode::next_code_point(key, pos);
        const bool ok = unicode::is_alphabetic(c) || c == U'_' || c == U'$' ||
                        (!first && (unicode::is_numeric(c) || c == U'-'));
        if (!ok) return true;
        first = false;
    }
    return false;
}

}  // namespace kiv::val
