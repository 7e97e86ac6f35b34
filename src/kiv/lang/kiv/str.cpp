#include "kiv/lang/kiv/str.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/str_text.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::str {
namespace {

using ::kiv::val::Val;
using ::kiv::val::ValVec;

// No native builds a text larger than this: a small argument (a padding
// length, an empty pattern) must not be able to ask for all the memory.
constexpr std::size_t max_built_size = std::size_t{1} << 28;

// The count message of a native: its own fixed text, or (when it has none)
// the common form with its full name and the given count.
struct CountCheck {
    std::string_view name;
    std::size_t expected;
    std::string_view fixed_message = {};

    std::optional<std::string> error(std::size_t given) const {
        if (given == expected) return std::nullopt;
        if (!fixed_message.empty()) return std::string(fixed_message);
        return arity_message(name, expected, given);
    }
};

std::optional<std::string> size_error(std::string_view short_name, std::size_t size) {
    if (size <= max_built_size) return std::nullopt;
    return std::string(short_name) + " result would exceed " + std::to_string(max_built_size) + " bytes";
}

// The same Str when nothing was cut away, so no text is copied.
Val same_or_part(const Val& text, std::string_view part) {
    return part.size() == text.as_str().size() ? text : Val::str(part);
}

KivlibResult mapped_case(const Val& text, Case target) {
    auto mapped = map_case(text.as_str(), target);
    if (!mapped) return std::unexpected(std::move(mapped.error()));
    return Val::from_string(std::move(*mapped));
}

// Natives of one text giving a text.
struct TextMapping {
    CountCheck count;
    std::string_view kind_error;
    KivlibResult (*map)(const Val& text);
};

const TextMapping text_mappings[] = {
    {{"::kiv::str/trim", 1, "trim expects 1 argument"},
     "trim expects string argument",
     [](const Val& text) -> KivlibResult { return same_or_part(text, trim_start(trim_end(text.as_str()))); }},
    {{"::kiv::str/trim-start", 1},
     "trim-start expects a string",
     [](const Val& text) -> KivlibResult { return same_or_part(text, trim_start(text.as_str())); }},
    {{"::kiv::str/trim-end", 1},
     "trim-end expects a string",
     [](const Val& text) -> KivlibResult { return same_or_part(text, trim_end(text.as_str())); }},
    {{"::kiv::str/lowercase", 1, "lowercase expects 1 argument"},
     "lowercase expects string argument",
     [](const Val& text) { return mapped_case(text, Case::Lower); }},
    {{"::kiv::str/uppercase", 1, "uppercase expects 1 argument"},
     "uppercase expects string argument",
     [](const Val& text) { return mapped_case(text, Case::Upper); }},
};

KivlibFunction::Body body_of(const TextMapping& mapping) {
    return KivlibFunction::Regular{[&mapping](KivlibArgs args) -> KivlibResult {
        if (auto error = mapping.count.error(args.size())) return std::unexpected(std::move(*error));
        if (!args[0].is_str()) return failure(mapping.kind_error);
        return mapping.map(args[0]);
    }};
}

// Natives asking whether a text holds another at some place.
struct TextTest {
    CountCheck count;
    std::string_view first_error;
    bool first_error_shows_value;
    std::string_view second_error;
    bool (*holds)(std::string_view text, std::string_view part);
};

const TextTest text_tests[] = {
    {{"::kiv::str/starts-with", 2, "starts-with expects 2 arguments"},
     "starts-with expects string as first argument",
     false,
     "starts-with expects string as second argument",
     [](std::string_view text, std::string_view part) { return text.starts_with(part); }},
    {{"::kiv::str/ends-with", 2, "ends-with expects 2 arguments"},
     "ends-with expects string as first argument",
     false,
     "ends-with expects string as second argument",
     [](std::string_view text, std::string_view part) { return text.ends_with(part); }},
    {{"::kiv::str/contains", 2, "contains expects 2 arguments"},
     "contains expects string as first argument, got ",
     true,
     "contains expects string as second argument",
     [](std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }},
};

KivlibFunction::Body body_of(const TextTest& test) {
    return KivlibFunction::Regular{[&test](KivlibArgs args) -> KivlibResult {
        if (auto error = test.count.error(args.size())) return std::unexpected(std::move(*error));
        if (!args[0].is_str()) {
            std::string message(test.first_error);
            if (test.first_error_shows_value) args[0].fmt_debug(message);
            return std::unexpected(std::move(message));
        }
        if (!args[1].is_str()) return failure(test.second_error);
        return Val::boolean(test.holds(args[0].as_str(), args[1].as_str()));
    }};
}

KivlibResult join(KivlibArgs args) {
    if (args.size() != 2) return failure("join expects 2 arguments");
    if (!args[0].is_vec()) return failure("join expects vector as first argument");
    if (!args[1].is_str()) return failure("join expects string as second argument");
    const ValVec& items = args[0].as_vec();
    const std::string_view separator = args[1].as_str();
    std::size_t size = 0;
    for (const Val& item : items) {
        if (!item.is_str()) return failure("join expects all elements to be strings");
        size += item.as_str().size() + separator.size();
    }
    if (auto error = size_error("join", size)) return std::unexpected(std::move(*error));
    if (items.size() == 1) return items[0];
    std::string joined;
    joined.reserve(size);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) joined += separator;
        joined += items[i].as_str();
    }
    return Val::from_string(std::move(joined));
}

KivlibResult split_native(KivlibArgs args) {
    if (args.size() != 2) return std::unexpected(arity_message("::kiv::str/split", 2, args.size()));
    if (!args[0].is_str()) return failure("split expects string as first argument");
    if (!args[1].is_str()) return failure("split expects string as second argument");
    ValVec pieces;
    for (const std::string_view piece : split(args[0].as_str(), args[1].as_str())) pieces.push_back(Val::str(piece));
    return Val::vec(std::move(pieces));
}

KivlibResult replace(KivlibArgs args) {
    if (args.size() != 3) return std::unexpected(arity_message("::kiv::str/replace", 3, args.size()));
    if (!args[0].is_str()) return failure("replace text must be a string");
    if (!args[1].is_str()) return failure("replace from must be a string");
    if (!args[2].is_str()) return failure("replace to must be a string");
    const std::string_view text = args[0].as_str();
    const std::string_view from = args[1].as_str();
    const std::string_view to = args[2].as_str();
    if (!from.empty() && text.find(from) == std::string_view::npos) return args[0];
    if (auto error = size_error("replace", replaced_size(text, from, to))) return std::unexpected(std::move(*error));
    return Val::from_string(replace_all(text, from, to));
}

// A text argument of the padding natives: a Str as it is, anything else by
// its display form without surrounding double quotes.
std::string pad_text(const Val& value) {
    if (value.is_str()) return std::string(value.as_str());
    std::string shown = value.to_string();
    const auto first = shown.find_first_not_of('"');
    if (first == std::string::npos) return {};
    return shown.substr(first, shown.find_last_not_of('"') - first + 1);
}

struct Padding {
    std::string_view name;
    std::string_view short_name;
    PadSide side;
};

constexpr Padding paddings[] = {
    {"::kiv::str/pad-start", "pad-start", PadSide::Start},
    {"::kiv::str/pad-end", "pad-end", PadSide::End},
};

KivlibFunction::Body body_of(const Padding& padding) {
    return KivlibFunction::Regular{[&padding](KivlibArgs args) -> KivlibResult {
        if (args.size() < 2 || args.size() > 3)
            return std::unexpected(std::string(padding.name) + " expects 2 to 3 arguments, got " +
                                   std::to_string(args.size()));
        std::string text = pad_text(args[0]);
        if (!args[1].is_int()) return std::unexpected(std::string(padding.short_name) + " length must be an integer");
        const std::int64_t length = args[1].as_int();
        const std::string pad_with = args.size() == 3 ? pad_text(args[2]) : std::string(" ");
        if (length < 0 || static_cast<std::uint64_t>(length) <= text.size() || pad_with.empty())
            return args[0].is_str() ? args[0] : Val::from_string(std::move(text));
        const auto size = static_cast<std::size_t>(length);
        if (auto error = size_error(padding.short_name, size)) return std::unexpected(std::move(*error));
        return Val::from_string(pad(text, size, pad_with, padding.side));
    }};
}

}  // namespace

std::vector<NativeImplementation> natives() {
    std::vector<NativeImplementation> implementations;
    for (const auto& mapping : text_mappings) implementations.push_back({mapping.count.name, body_of(mapping)});
    for (const auto& test : text_tests) implementations.push_back({test.count.name, body_of(test)});
    for (const auto& padding : paddings) implementations.push_back({padding.name, body_of(padding)});
    implementations.push_back({"::kiv::str/join", KivlibFunction::Regular{join}});
    implementations.push_back({"::kiv::str/split", KivlibFunction::Regular{split_native}});
    implementations.push_back({"::kiv::str/replace", KivlibFunction::Regular{replace}});
    return implementations;
}

}  // namespace kiv::lang::kiv::str
