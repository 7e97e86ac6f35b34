#include "kiv/lang/kiv/mime.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/mime_table.hpp"
#include "kiv/val/unicode.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::mime {
namespace {

using ::kiv::val::Val;
using ::kiv::val::ValVec;

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trimmed(std::string_view text) {
    std::size_t start = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t character = at;
        if (!is_white_space(::kiv::val::unicode::next_code_point(text, at))) {
            start = std::min(start, character);
            end = at;
        }
    }
    return start < end ? text.substr(start, end - start) : std::string_view{};
}

std::string_view before(std::string_view text, char separator) { return text.substr(0, text.find(separator)); }

Val optional_text(std::optional<std::string_view> text) { return text ? Val::str(*text) : Val::null(); }

Val type_native(std::string_view text) { return Val::str(before(text, '/')); }

Val subtype_native(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return Val::null();
    return Val::str(trimmed(before(before(text.substr(slash + 1), '/'), ';')));
}

template <std::string_view const& Prefix>
Val starts_with_native(std::string_view text) {
    return Val::boolean(text.starts_with(Prefix));
}

constexpr std::string_view text_prefix = "text/";
constexpr std::string_view image_prefix = "image/";
constexpr std::string_view audio_prefix = "audio/";
constexpr std::string_view video_prefix = "video/";
constexpr std::string_view application_prefix = "application/";

Val from_ext_native(std::string_view text) {
    if (text.starts_with('.')) text.remove_prefix(1);
    return optional_text(type_of_extension(text));
}

// The extension of a path's file name: after its last dot, unless that dot
// starts the name. "." components and empty ones (doubled or trailing
// separators) are no file names.
std::optional<std::string_view> extension_of_path(std::string_view path) {
    std::optional<std::string_view> file_name;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
        const std::string_view component = path.substr(start, end - start);
        if (!component.empty() && component != ".") file_name = component;
        start = end + 1;
    }
    if (!file_name || *file_name == "..") return std::nullopt;
    const std::size_t dot = file_name->rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return file_name->substr(dot + 1);
}

Val from_path_native(std::string_view path) {
    const auto extension = extension_of_path(path);
    return extension ? optional_text(type_of_extension(*extension)) : Val::null();
}

std::vector<std::string_view> extensions_of(std::string_view type_text) {
    const std::string_view essence = trimmed(before(trimmed(type_text), ';'));
    const std::size_t slash = essence.find('/');
    if (slash == std::string_view::npos) return {};
    return extensions_of_type(trimmed(essence.substr(0, slash)), trimmed(essence.substr(slash + 1)));
}

Val to_ext_native(std::string_view type_text) {
    const auto extensions = extensions_of(type_text);
    return extensions.empty() ? Val::null() : Val::str(extensions.front());
}

Val to_exts_native(std::string_view type_text) {
    ValVec extensions;
    for (const std::string_view extension : extensions_of(type_text)) extensions.push_back(Val::str(extension));
    return Val::vec(std::move(extensions));
}

struct Native {
    std::string_view name;
    Val (*on_text)(std::string_view);
};

constexpr Native mime_natives[] = {
    {"::kiv::mime/type", type_native},
    {"::kiv::mime/subtype", subtype_native},
    {"::kiv::mime/is-text", starts_with_native<text_prefix>},
    {"::kiv::mime/is-image", starts_with_native<image_prefix>},
    {"::kiv::mime/is-audio", starts_with_native<audio_prefix>},
    {"::kiv::mime/is-video", starts_with_native<video_prefix>},
    {"::kiv::mime/is-application", starts_with_native<application_prefix>},
    {"::kiv::mime/from-ext", from_ext_native},
    {"::kiv::mime/from-path", from_path_native},
    {"::kiv::mime/to-ext", to_ext_native},
    {"::kiv::mime/to-exts", to_exts_native},
};

KivlibFunction::Body body(const Native& native) {
    return KivlibFunction::Regular{[&native](KivlibArgs args) -> KivlibResult {
        if (args.size() != 1) return std::unexpected(arity_message(native.name, 1, args.size()));
        if (!args[0].is_str()) return std::unexpected(std::string(native.name) + ": Argument must be a string");
        return native.on_text(args[0].as_str());
    }};
}

}  // namespace

std::vector<NativeImplementation> natives() {
    std::vector<NativeImplementation> implementations;
    for (const auto& native : mime_natives) implementations.push_back({native.name, body(native)});
    return implementations;
}

}  // namespace kiv::lang::kiv::mime
