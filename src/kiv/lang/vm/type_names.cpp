// The names of a value's type: short names for type dispatch and for
// signature matching, and the full type path.

#include "kiv/lang/vm/type_names.hpp"

#include <string_view>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/cache/namespace_ref.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/val/boxed.hpp"

namespace kiv::lang::vm {

namespace {

using val::Kind;
using val::Val;

// The "$type" text of a typed map; absent for plain maps (no "$type", or
// one that is not a text).
std::optional<std::string_view> typed_map_path(const Val& map) {
    const Val* type = map.get(val::kTypeKey);
    if (type == nullptr || !type->is_str()) return std::nullopt;
    return type->as_str();
}

// The part after the last "/" (all of it when there is none).
std::string short_type_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string map_type_name(const Val& map) {
    const auto path = typed_map_path(map);
    return path ? short_type_name(*path) : std::string("Map");
}

std::string boxed_type_path(const val::BoxedValue& object) {
    if (object.as<function_ref::FunctionRef>() != nullptr || object.as<bytecode::LambdaInfo>() != nullptr)
        return "::kiv::type/Fn";
    if (object.as<cache::NamespaceRef>() != nullptr) return "::kiv::type/Namespace";
    // The iterator natives' box is known here only by its type name.
    if (object.type_name() == "IteratorBox") return "::kiv::iter/Iter";
    return "::kiv::type/Any";
}

}  // namespace

std::string value_type_name(const Val& value) {
    if (value.is_map()) return map_type_name(value);
    return std::string(val::kind_name(value.kind()));
}

std::string signature_type_name(const Val& value) {
    if (value.is_box()) return "Any";
    return value_type_name(value);
}

std::string value_type_path(const Val& value) {
    switch (value.kind()) {
        case Kind::Map: {
            const auto path = typed_map_path(value);
            return path ? std::string(*path) : std::string("::kiv::type/Map");
        }
        case Kind::Box: return boxed_type_path(value.as_box());
        default: return "::kiv::type/" + std::string(val::kind_name(value.kind()));
    }
}

}  // namespace kiv::lang::vm
