#include "kiv/lang/kiv/regex_replacement.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace kiv::lang::kiv::regex {
namespace {

bool is_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A name of digits only is a group number; a number too large for an int
// names no group.
std::optional<int> group_of(std::string_view name, const Pattern& pattern) {
    if (!std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) return pattern.group_number(name);
    int number = 0;
    const auto [end, fault] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (fault != std::errc{} || end != name.data() + name.size()) return std::nullopt;
    return number;
}

void append_group(std::string& out, std::string_view name, const Pattern& pattern, const Match& match,
                  std::string_view text) {
    const auto group = group_of(name, pattern);
    if (!group || *group < 0 || static_cast<std::size_t>(*group) >= match.size()) return;
    if (const auto& span = match[static_cast<std::size_t>(*group)])
        out += text.substr(span->start, span->end - span->start);
}

// The group name a reference at `dollar` names, and where the reference
// ends; nothing when the "$" starts no reference.
struct Reference {
    std::string_view name;
    std::size_t end = 0;
};

std::optional<Reference> reference_at(std::string_view replacement, std::size_t dollar) {
    const std::size_t start = dollar + 1;
    if (start < replacement.size() && replacement[start] == '{') {
        const std::size_t close = replacement.find('}', start + 1);
        if (close == std::string_view::npos || close == start + 1) return std::nullopt;
        return Reference{replacement.substr(start + 1, close - start - 1), close + 1};
    }
    std::size_t end = start;
    while (end < replacement.size() && is_name_character(replacement[end])) ++end;
    if (end == start) return std::nullopt;
    return Reference{replacement.substr(start, end - start), end};
}

}  // namespace

bool refers_to_groups(std::string_view replacement) { return replacement.find('$') != std::string_view::npos; }

void append_expansion(std::string& out, std::string_view replacement, const Pattern& pattern, const Match& match,
                      std::string_view text) {
    if (!refers_to_groups(replacement)) {
        out += replacement;
        return;
    }
    std::size_t at = 0;
    while (at < replacement.size()) {
        const std::size_t dollar = replacement.find('$', at);
        out += replacement.substr(at, dollar - at);
        if (dollar == std::string_view::npos) return;
        if (dollar + 1 < replacement.size() && replacement[dollar + 1] == '$') {
            out += '$';
            at = dollar + 2;
        } else if (const auto reference = reference_at(replacement, dollar)) {
            append_group(out, reference->name, pattern, match, text);
            at = reference->end;
        } else {
            out += '$';
            at = dollar + 1;
        }
    }
}

}  // namespace kiv::lang::kiv::regex
