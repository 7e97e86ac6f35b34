// Type annotation texts to static types.

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "kiv/lang/type_checker/log.hpp"
#include "kiv/lang/type_checker/type_checker.hpp"

namespace kiv::lang::type_checker {
namespace {

using T = CheckedType;

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        if (at == std::string_view::npos) break;
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// A literal type ("a", 1, 1.5, true, null) is checked as the type of its
// value: the checker does not track literal values, so a narrower type
// would reject every argument whose value it cannot see.
std::optional<CheckedType> literal_base_type(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return T{T::Str{}};
    if (text == "true" || text == "false") return T{T::Bool{}};
    if (text == "null") return T{T::Null{}};
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits.front()))) return std::nullopt;
    if (std::ranges::all_of(digits, [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
        return T{T::Int{}};
    const auto dot = digits.find('.');
    const bool decimal = dot != std::string_view::npos && dot + 1 < digits.size() &&
                         std::ranges::all_of(digits, [](char c) { return c == '.' || std::isdigit(static_cast<unsigned char>(c)) != 0; }) &&
                         digits.find('.', dot + 1) == std::string_view::npos;
    if (decimal) return T{T::Dec{}};
    return std::nullopt;
}

std::optional<CheckedType> builtin_type(std::string_view name) {
    if (name == "Int") return T{T::Int{}};
    if (name == "Dec") return T{T::Dec{}};
    if (name == "Str") return T{T::Str{}};
    if (name == "Bool") return T{T::Bool{}};
    if (name == "Bytes") return T{T::Bytes{}};
    if (name == "Byte") return T{T::Byte{}};
    if (name == "Null") return T{T::Null{}};
    if (name == "Any") return T{T::Any{}};
    return std::nullopt;
}

// Type expressions the checker does not analyse; they are let through.
bool complex_expression(std::string_view text) {
    for (std::string_view marker : {"Union(", "Generic(", "Builtin(", "[", " | ", "<"}) {
        if (text.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

CheckedType allowed_complex_expression(std::string_view text) {
    logger().debug("TypeChecker: Allowing complex type expression: {}", text);
    return CheckedType::any();
}

}  // namespace

CheckedType TypeChecker::parse_type_annotation(std::string_view text) { return parse_annotation(text, 0); }

CheckedType TypeChecker::parse_annotation(std::string_view raw, std::size_t depth) {
    const std::string_view text = trimmed(raw);
    if (depth > max_annotation_depth) {
        record_unresolved_type(std::string(text));
        return CheckedType::any();
    }
    if (text.ends_with('?')) return CheckedType::optional(parse_annotation(text.substr(0, text.size() - 1), depth + 1));
    if (text.find(" | ") != std::string_view::npos) {
        std::vector<CheckedType> members;
        for (std::string_view piece : split(text, " | ")) members.push_back(parse_annotation(piece, depth + 1));
        return CheckedType::union_of(std::move(members));
    }
    const auto open = text.find('<');
    const auto close = text.rfind('>');
    if (open != std::string_view::npos && close != std::string_view::npos)
        return parse_generic_annotation(text, open, close, depth);
    return parse_simple_type(text);
}

CheckedType TypeChecker::parse_generic_annotation(std::string_view text, std::size_t open, std::size_t close,
                                                  std::size_t depth) {
    // Every ">" before the first "<": no argument list can be read.
    if (close < open) {
        record_unresolved_type(std::string(text));
        return CheckedType::any();
    }
    const std::string_view head = text.substr(0, open);
    const std::string_view arguments = text.substr(open + 1, close - open - 1);
    if (head == "Vec") return CheckedType::vec(parse_annotation(arguments, depth + 1));
    if (head == "Map") {
        // Commas of nested arguments are not told apart; such a map is let through.
        const auto pieces = split(arguments, ",");
        if (pieces.size() != 2) return parse_simple_type(text);
        return CheckedType::map(parse_annotation(pieces[0], depth + 1), parse_annotation(pieces[1], depth + 1));
    }
    return CheckedType::named(std::string(text));
}

CheckedType TypeChecker::parse_simple_type(std::string_view text) {
    constexpr std::string_view builtin_prefix = "Builtin(";
    if (text.size() > builtin_prefix.size() && text.starts_with(builtin_prefix) && text.ends_with(')')) {
        const auto inner = text.substr(builtin_prefix.size(), text.size() - builtin_prefix.size() - 1);
        if (auto type = builtin_type(inner)) return *type;
    }
    if (auto type = builtin_type(text)) return *type;
    if (auto type = literal_base_type(text)) return *type;
    // The built-in types live in ::kiv::type; their qualified names are the same types.
    constexpr std::string_view builtin_namespace = "::kiv::type/";
    if (text.starts_with(builtin_namespace)) {
        if (auto type = builtin_type(text.substr(builtin_namespace.size()))) return *type;
    }
    const std::string name(text);
    if (known_type_names_.contains(name) || text.starts_with("::")) return CheckedType::named(name);
    if (complex_expression(text)) return allowed_complex_expression(text);
    // A type of the program whose definition has not been inferred yet.
    if (custom_type_names_.contains(name)) return allowed_complex_expression(text);
    // Generated annotations of library types: Named("Name").
    constexpr std::string_view named_prefix = "Named(\"";
    constexpr std::string_view named_suffix = "\")";
    if (text.size() > named_prefix.size() + named_suffix.size() - 1 && text.starts_with(named_prefix) &&
        text.ends_with(named_suffix)) {
        logger().debug("TypeChecker: Allowing Named() expression from kiv-std: {}", text);
        return CheckedType::any();
    }
    record_unresolved_type(name);
    return CheckedType::any();
}

void TypeChecker::record_unresolved_type(std::string name) {
    std::string message = fmt::format("Type '{}' is not defined", name);
    auto location = locate_text(name);
    compiler::CompileError error{
        compiler::CompileError::UnresolvedType{std::move(name), current_namespace_, std::move(message)},
        std::move(location)};
    // A parameter's annotation is read for its signature and again for its
    // body; one report is enough.
    if (std::ranges::find(errors_, error) == errors_.end()) errors_.push_back(std::move(error));
}

}  // namespace kiv::lang::type_checker
