#include "kiv/lang/kiv/env.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/vm/vm.hpp"
#include "kiv/log.hpp"
#include "kiv/val/val_map.hpp"

extern char** environ;

namespace kiv::lang::kiv::env {
namespace {

using ::kiv::val::Val;

spdlog::logger& logger() {
    static spdlog::logger& target = ::kiv::log::target("kiv::lang::kiv::env");
    return target;
}

// The length of the well-formed sequence at the front of `text`, or 0.
std::size_t utf8_sequence_length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    const auto second = static_cast<unsigned char>(text[1]);
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
    return length;
}

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const auto length = utf8_sequence_length(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

// Unset and non-Unicode values alike answer nothing.
std::optional<std::string_view> unicode_variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string_view(value);
}

KivlibResult get_native(vm::VM& machine, KivlibArgs args) {
    if (args.size() != 2) return std::unexpected(arity_message("::kiv::env/get", 2, args.size()));
    const Val& name = args[0];
    const Val& fallback = args[1];
    if (machine.isolation()) {
        if (name.is_str())
            logger().debug("Isolation mode: ::kiv::env/get('{}') blocked, returning default", name.as_str());
        if (!fallback.is_str()) return std::unexpected("Default value must be a string");
        return fallback;
    }
    if (!fallback.is_str()) return std::unexpected("Both name and default value must be strings");
    if (!name.is_str()) return fallback;
    const auto value = unicode_variable(std::string(name.as_str()));
    return value ? Val::str(*value) : fallback;
}

// A variable whose name or value is not valid Unicode is left out, as get
// treats it as unset.
Val environment_map() {
    Val map = Val::new_map();
    auto& entries = map.map_mut();
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto separator = text.find('=');
        if (separator == std::string_view::npos || !is_valid_utf8(text)) continue;
        entries.insert(text.substr(0, separator), Val::str(text.substr(separator + 1)));
    }
    return map;
}

KivlibResult get_all_native(vm::VM& machine, KivlibArgs args) {
    if (!args.empty()) return std::unexpected("::kiv::env/get-all expects 0 arguments");
    if (machine.isolation()) {
        logger().debug("Isolation mode: ::kiv::env/get-all() blocked, returning empty map");
        return Val::new_map();
    }
    return environment_map();
}

}  // namespace

std::vector<NativeImplementation> natives() {
    return {
        {"::kiv::env/get", KivlibFunction::VmAware{get_native}},
        {"::kiv::env/get-all", KivlibFunction::VmAware{get_all_native}},
    };
}

}  // namespace kiv::lang::kiv::env
