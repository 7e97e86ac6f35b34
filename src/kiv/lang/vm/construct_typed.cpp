// Typed construction: a plain value checked against a type description and
// turned into a typed value, through nested field and item descriptions,
// constructor functions and the inference of an enum variant.
//
// Problems of the data are values (a Result.Err holding a Str message), so
// the program can handle them; only failures of called constructors are
// run failures.

#include <algorithm>
#include <array>

#include "kiv/lang/vm/vm_internal.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::vm {

namespace {

using val::Kind;
using val::ValMap;
using val::ValVec;

// Descriptions nest no deeper in any compiled program; a deeper one is
// refused rather than walked on the native stack.
constexpr std::uint32_t kMaxTypeNesting = 256;

constexpr std::array<std::string_view, 13> kBuiltinTypeNames = {
    "Str", "Int", "Dec", "Vec", "Map", "Bool", "Null", "Float", "String", "Number", "Integer", "Boolean", "Any"};

bool is_builtin_type_name(std::string_view name) {
    return std::ranges::find(kBuiltinTypeNames, name) != kBuiltinTypeNames.end();
}

// The compiler qualifies the payload types of union variants with the
// current namespace ("::app/Int"); such a name still means the builtin.
std::string_view canonical_type_name(std::string_view name) {
    if (is_builtin_type_name(name)) return name;
    const auto slash = name.rfind('/');
    if (slash == std::string_view::npos) return name;
    const std::string_view short_name = name.substr(slash + 1);
    return is_builtin_type_name(short_name) ? short_name : name;
}

// A type path names its own type and, through a dot, its variants.
bool type_path_matches(std::string_view actual, std::string_view expected) {
    if (!actual.starts_with(expected)) return false;
    return actual.size() == expected.size() || actual[expected.size()] == '.';
}

Val data_error(std::string message) { return Val::result_err(Val::str(message)); }

// The display form of an error result's payload, for the enclosing message.
std::string error_text(const Val& error) {
    const Val* payload = error.get(val::kValKey);
    return payload != nullptr ? payload->to_string() : Val().to_string();
}

// The Str elements of a Vec entry of the description; none when absent.
std::vector<std::string> names_of(const Val& info, std::string_view key) {
    std::vector<std::string> names;
    const Val* list = info.get(key);
    if (list == nullptr || !list->is_vec()) return names;
    for (const Val& name : list->as_vec()) {
        if (name.is_str()) names.emplace_back(name.as_str());
    }
    return names;
}

class Construction {
public:
    explicit Construction(VM& vm) : vm_(vm) {}

    VmResult<Val> construct(const Val& value, const Val& info) {
        if (!info.is_map()) return value;
        const Val* type = info.get(val::kTypeKey);
        if (type == nullptr || !type->is_str()) return value;
        if (depth_ >= kMaxTypeNesting) return fail("Type description nested too deeply");
        ++depth_;
        auto built = construct_named(value, info, std::string(canonical_type_name(type->as_str())));
        --depth_;
        return built;
    }

private:
    VmResult<Val> construct_named(const Val& value, const Val& info, const std::string& type) {
        const bool has_item_type = info.get("$item_type") != nullptr;
        if (is_builtin_type_name(type) && !has_item_type) return value;
        if (type == "Vec") return construct_list(value, *info.get("$item_type"));
        const bool described =
            info.get("$fields") != nullptr || info.get("$required") != nullptr || info.get("$all_fields") != nullptr;
        if (!described && type.starts_with("::")) return construct_qualified(value, type);
        return construct_structured(value, info, type);
    }

    // Each element with the item description; the first bad one ends it.
    VmResult<Val> construct_list(const Val& value, const Val& item_type) {
        if (!value.is_vec()) return value;
        return construct_items(value.as_vec(), item_type,
                               [](std::size_t index) { return "In Vec item " + std::to_string(index) + ": "; });
    }

    template <class Prefix>
    VmResult<Val> construct_items(const ValVec& items, const Val& item_type, Prefix error_prefix) {
        ValVec built;
        built.reserve(items.size());
        for (std::size_t index = 0; index < items.size(); ++index) {
            auto item = construct(items[index], item_type);
            if (!item) return item;
            if (item->is_result_err()) return data_error(error_prefix(index) + error_text(*item));
            built.push_back(std::move(*item));
        }
        return Val::vec(std::move(built));
    }

    VmResult<Val> construct_qualified(const Val& value, const std::string& type) {
        if (!value.is_map()) return Val::typed(type, value);
        if (const Val* own = value.get(val::kTypeKey);
            own != nullptr && own->is_str() && type_path_matches(own->as_str(), type))
            return value;
        const Val argument[] = {value};
        if (has_mapping(type) || has_mapping(type + "/1")) {
            KIV_VM_TRACE("VM: Calling constructor '{}' for nested value", type);
            return vm_.execute_function_call_by_qualified_name(type, argument);
        }
        const std::vector<std::string> variants = enum_variants(type);
        if (variants.empty()) return vm_.execute_function_call_by_qualified_name(type, argument);
        return infer_variant(value, type, variants);
    }

    // The variant whose constructor alone accepts the value; with none or
    // several the value stays as it is.
    VmResult<Val> infer_variant(const Val& value, const std::string& type, const std::vector<std::string>& variants) {
        KIV_VM_TRACE("VM: Found {} enum variants for {}", variants.size(), type);
        const Val argument[] = {value};
        std::vector<Val> accepted;
        std::string accepted_by;
        for (const std::string& variant : variants) {
            auto built = vm_.execute_function_call_by_qualified_name(variant, argument);
            if (!built || built->is_result_err()) continue;
            accepted.push_back(std::move(*built));
            accepted_by = variant;
        }
        if (accepted.size() == 1) {
            KIV_VM_TRACE("VM: Inferred enum variant {} for {}", accepted_by, type);
            return std::move(accepted.front());
        }
        if (accepted.empty())
            KIV_VM_TRACE("VM: No enum variant matched for {}", type);
        else
            KIV_VM_TRACE("VM: Ambiguous enum variant match for {} ({} variants accept)", type, accepted.size());
        return value;
    }

    VmResult<Val> construct_structured(const Val& value, const Val& info, const std::string& type) {
        const std::vector<std::string> all_fields = names_of(info, "$all_fields");
        if (all_fields.empty() && !value.is_map()) return Val::typed(type, value);
        const Val& payload = payload_of(value);
        VmResult<Val> built = Val();
        if (payload.is_map()) {
            built = construct_fields(payload.as_map(), info, type);
        } else if (payload.is_vec()) {
            const Val* item_type = info.get("$item_type");
            if (item_type == nullptr)
                built = payload;
            else
                built = construct_items(payload.as_vec(), *item_type, [&type](std::size_t index) {
                    return "In item " + std::to_string(index) + " of " + type + ": ";
                });
        } else {
            return data_error("Type " + type + " expected a map/object, got " +
                              std::string(val::kind_name(payload.kind())));
        }
        if (!built || built->is_result_err()) return built;
        return Val::typed(type, std::move(*built));
    }

    // A value that already is a typed value of some type is re-checked by
    // its payload, so it is not wrapped twice.
    static const Val& payload_of(const Val& value) {
        if (!value.is_map() || value.get(val::kTypeKey) == nullptr) return value;
        const Val* inner = value.get(val::kValKey);
        return inner != nullptr ? *inner : value;
    }

    VmResult<Val> construct_fields(const ValMap& payload, const Val& info, const std::string& type) {
        if (auto missing = missing_required(payload, info); !missing.empty())
            return data_error("Type " + type + " is missing required field(s): " + missing);
        const Val* fields = info.get("$fields");
        if (fields != nullptr && !fields->is_map()) fields = nullptr;
        ValMap built;
        built.reserve(payload.size());
        for (const auto& [key, entry] : payload) {
            const Val* field_type = fields != nullptr && key.is_str() ? fields->as_map().get(key.as_str()) : nullptr;
            if (field_type == nullptr) {
                built.insert(key, entry);
                continue;
            }
            auto field = construct(entry, *field_type);
            if (!field) return field;
            if (field->is_result_err())
                return data_error("In field '" + std::string(key.as_str()) + "' of type " + type + ": " +
                                  error_text(*field));
            built.insert(key, std::move(*field));
        }
        return Val::map(std::move(built));
    }

    // The required names the payload lacks, in their declared order, joined.
    static std::string missing_required(const ValMap& payload, const Val& info) {
        std::string missing;
        for (const std::string& name : names_of(info, "$required")) {
            if (payload.contains(std::string_view(name))) continue;
            if (!missing.empty()) missing += ", ";
            missing += name;
        }
        return missing;
    }

    bool has_mapping(const std::string& key) const {
        const auto& mapping = vm_.artefacts().function_mapping;
        return mapping != nullptr && mapping->contains(key);
    }

    // The variant constructors "T.V" of a type, from the keys "T.V/arity",
    // in table order, each once.
    std::vector<std::string> enum_variants(const std::string& type) const {
        std::vector<std::string> variants;
        const auto& mapping = vm_.artefacts().function_mapping;
        if (mapping == nullptr) return variants;
        const std::string prefix = type + ".";
        for (const auto& [key, id] : *mapping) {
            if (!key.starts_with(prefix)) continue;
            const std::string_view rest = std::string_view(key).substr(prefix.size());
            const auto slash = rest.find('/');
            if (slash == std::string_view::npos || slash == 0) continue;
            const std::string_view variant = rest.substr(0, slash);
            if (variant.find('.') != std::string_view::npos) continue;
            std::string name = prefix + std::string(variant);
            if (std::ranges::find(variants, name) == variants.end()) variants.push_back(std::move(name));
        }
        return variants;
    }

    VM& vm_;
    std::uint32_t depth_ = 0;
};

}  // namespace

VmResult<Val> VM::construct_typed_recursive(const Val& value, const Val& type_info) {
    return Construction(*this).construct(value, type_info);
}

}  // namespace kiv::lang::vm
