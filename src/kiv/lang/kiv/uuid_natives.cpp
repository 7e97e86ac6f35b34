#include "kiv/lang/kiv/uuid_natives.hpp"

#include <exception>
#include <string>
#include <string_view>

#include "kiv/uuid/uuid.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::uuid_natives {
namespace {

using ::kiv::uuid::Uuid;
using ::kiv::val::Val;

constexpr std::string_view uuid_type = "::kiv::uuid/Uuid";

Val typed(const Uuid& id) { return Val::typed(uuid_type, Val::from_string(id.to_string())); }

// A new identifier; the random source failing is the only way to fail.
template <Uuid (*Make)()>
KivlibResult fresh() {
    try {
        return typed(Make());
    } catch (const std::exception& failure) {
        return std::unexpected(std::string(failure.what()));
    }
}

KivlibResult constructor(KivlibArgs args) {
    if (args.empty()) return fresh<&Uuid::v4>();
    if (args.size() > 1)
        return std::unexpected("UUID constructor expects 0 or 1 arguments, got " + std::to_string(args.size()));
    const Val& version = args[0];
    if (version.is_null()) return typed(Uuid::nil());
    if (!version.is_int()) return std::unexpected("UUID constructor expects Int version or null");
    if (version.as_int() == 4) return fresh<&Uuid::v4>();
    if (version.as_int() == 7) return fresh<&Uuid::v7>();
    return std::unexpected("Invalid UUID version: " + std::to_string(version.as_int()));
}

template <Uuid (*Make)()>
KivlibResult without_arguments(KivlibArgs args, std::string_view name) {
    if (!args.empty()) return std::unexpected(std::string(name) + " expects no arguments");
    return fresh<Make>();
}

KivlibResult uuid_v4(KivlibArgs args) { return without_arguments<&Uuid::v4>(args, "uuid-v4"); }
KivlibResult uuid_v7(KivlibArgs args) { return without_arguments<&Uuid::v7>(args, "uuid-v7"); }

KivlibResult uuid_nil(KivlibArgs args) {
    if (!args.empty()) return std::unexpected("uuid-nil expects no arguments");
    return Val::from_string(Uuid::nil().to_string());
}

bool parses(const Val* text) { return text != nullptr && text->is_str() && Uuid::parse(text->as_str()).has_value(); }

bool is_uuid_value(const Val& value) {
    if (value.is_str()) return parses(&value);
    if (!value.is_map()) return false;
    const Val* type = value.get(::kiv::val::kTypeKey);
    return type != nullptr && type->is_str() && type->as_str() == uuid_type && parses(value.get(::kiv::val::kValKey));
}

KivlibResult is_uuid(KivlibArgs args) {
    if (args.size() != 1) return std::unexpected("is-uuid expects 1 argument, got " + std::to_string(args.size()));
    return Val::boolean(is_uuid_value(args[0]));
}

}  // namespace

std::vector<NativeImplementation> natives() {
    return {
        {"::kiv::uuid/Uuid", KivlibFunction::Regular{constructor}},
        {"::kiv::uuid/uuid-v4", KivlibFunction::Regular{uuid_v4}},
        {"::kiv::uuid/uuid-v7", KivlibFunction::Regular{uuid_v7}},
        {"::kiv::uuid/uuid-nil", KivlibFunction::Regular{uuid_nil}},
        {"::kiv::uuid/is-uuid", KivlibFunction::Regular{is_uuid}},
    };
}

}  // namespace kiv::lang::kiv::uuid_natives
