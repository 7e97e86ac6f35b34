// Reading and writing members of values (named, decimal-index and computed
// properties), appending to lists, type paths, and text templates.
//
// Reading is forgiving: a missing member is Null. Writing changes the
// register's own value, never a value shared with other holders.

#include <algorithm>
#include <charconv>
#include <memory>

#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/kiv/registry.hpp"
#include "kiv/lang/type_ref.hpp"
#include "kiv/lang/vm/register_edit.hpp"
#include "kiv/lang/vm/type_names.hpp"
#include "kiv/lang/vm/vm_internal.hpp"
#include "kiv/val/unicode.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::vm {

namespace op = bytecode::op;

namespace {

constexpr std::string_view kFunctionAliasType = "::kiv::type/FunctionAlias";
// An alias may name another alias; a cycle of them must end somewhere.
constexpr std::uint32_t kMaxAliasHops = 256;

// A property text that names a position: digits only, one optional
// leading "+", fitting 64 bits.
std::optional<std::uint64_t> decimal_index(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t index = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, index);
    if (error != std::errc() || stop != end) return std::nullopt;
    return index;
}

// The character (not byte) at `index`, as text.
std::optional<std::string_view> nth_character(std::string_view text, std::uint64_t index) {
    std::size_t position = 0;
    for (std::uint64_t k = 0; position < text.size(); ++k) {
        const std::size_t start = position;
        val::unicode::next_code_point(text, position);
        if (k == index) return text.substr(start, position - start);
    }
    return std::nullopt;
}

Val character_at(const Val& text, std::uint64_t index) {
    auto character = nth_character(text.as_str(), index);
    return character ? Val::str(*character) : Val();
}

Val element_at(const Val& list, std::uint64_t index) {
    const auto& items = list.as_vec();
    return index < items.size() ? items[index] : Val();
}

Val byte_at(const Val& bytes, std::uint64_t index) {
    const auto& data = bytes.as_bytes();
    return index < data.size() ? Val::integer(data[index]) : Val();
}

// The qualified target of a function alias map, if it is one.
std::optional<std::string> alias_target(const Val& map) {
    const Val* type = map.get(val::kTypeKey);
    if (type == nullptr || !type->is_str() || type->as_str() != kFunctionAliasType) return std::nullopt;
    const Val* target = map.get("$target");
    if (target == nullptr || !target->is_str()) return std::nullopt;
    const std::string_view name = target->as_str();
    return name.starts_with("::") ? std::string(name) : "::" + std::string(name);
}

// A member of an ordinary map: the payload's member of a typed value
// first, then the map's own.
Val map_member(const Val& map, std::string_view name) {
    if (name != val::kValKey && name != val::kTypeKey) {
        const Val* payload = map.get(val::kValKey);
        if (payload != nullptr && payload->is_map()) {
            if (const Val* member = payload->get(name)) return *member;
        }
    }
    const Val* member = map.get(name);
    return member != nullptr ? *member : Val();
}

VmResult<Val> variant_of(const type_ref::TypeRef& type, std::string_view name) {
    const auto& variants = type.variants();
    auto variant = std::ranges::find_if(variants, [&](const auto& entry) { return entry.first == name; });
    if (variant == variants.end()) return fail(fmt::format("Type '{}' does not have variant '{}'", type.name(), name));
    std::string joined = type.name() + "." + std::string(name);
    if (variant->second) return make_function_ref_value(joined);
    return Val::map({{Val::str(val::kTypeKey), Val::from_string(std::move(joined))}});
}

std::string index_text(const Val& value) { return value.debug_string(); }

// A list index from a computed property: negative or past the end is Null.
Val computed_element(const Val& object, std::int64_t index) {
    if (index < 0) return Val();
    const auto position = static_cast<std::uint64_t>(index);
    if (object.is_str()) return character_at(object, position);
    if (object.is_vec()) return element_at(object, position);
    return byte_at(object, position);
}

VmResult<Val> computed_member(const Val& object, const Val& property) {
    switch (object.kind()) {
        case val::Kind::Map: {
            const Val* member = object.as_map().get(property);
            return member != nullptr ? *member : Val();
        }
        case val::Kind::Str:
            if (!property.is_int()) return fail("String index must be an integer, got " + index_text(property));
            return computed_element(object, property.as_int());
        case val::Kind::Vec:
            if (!property.is_int()) return fail("Vector index must be an integer, got " + index_text(property));
            return computed_element(object, property.as_int());
        case val::Kind::Bytes:
            if (!property.is_int()) return fail("Bytes index must be an integer, got " + index_text(property));
            return computed_element(object, property.as_int());
        default: return fail("Cannot access property on " + debug(object));
    }
}

// Sets element `index` of a list, padding it with Null up to the index.
VmStatus set_padded_element(Val& list, const Val& property, Val value) {
    if (!property.is_int()) return fail("Vector index must be an integer, got " + index_text(property));
    const std::int64_t index = property.as_int();
    if (index < 0) return fail(fmt::format("Vector index cannot be negative: {}", index));
    if (static_cast<std::uint64_t>(index) >= kMaxListLength)
        return fail(
            fmt::format("Vector index {} exceeds the longest list allowed ({} elements)", index, kMaxListLength));
    auto& items = list.vec_mut();
    const auto position = static_cast<std::size_t>(index);
    if (position >= items.size()) items.resize(position + 1);
    items[position] = std::move(value);
    return {};
}

VmStatus set_computed_member(Val& object, const Val& property, Val value) {
    if (object.is_map()) {
        object.map_mut().insert(property, std::move(value));
        return {};
    }
    if (object.is_vec()) return set_padded_element(object, property, std::move(value));
    return fail("Cannot set property on " + debug(object));
}

// The Str constructor native, or nullptr while a placeholder serves it
// (the registry never changes, so one look-up serves the process).
const ::kiv::lang::kiv::KivlibFunction* str_constructor() {
    static const ::kiv::lang::kiv::KivlibFunction* const native = [] {
        const auto& registry = ::kiv::lang::kiv::kivlib_registry();
        constexpr std::string_view name = "::kiv::type/Str";
        const auto& unbuilt = registry.unbuilt_natives();
        if (std::ranges::find(unbuilt, name) != unbuilt.end())
            return static_cast<const ::kiv::lang::kiv::KivlibFunction*>(nullptr);
        return registry.get(name);
    }();
    return native;
}

// Stands in for the Str constructor until that native is built, which
// then replaces it: a text as it is, anything else as its display text.
std::string text_of(const Val& value) { return value.is_str() ? std::string(value.as_str()) : value.to_string(); }

std::string part_text(VM& vm, const Val& part) {
    const auto* native = str_constructor();
    if (native == nullptr) return text_of(part);
    auto converted = native->call(vm, std::span<const Val>(&part, 1));
    if (!converted) return std::move(converted.error());
    return text_of(*converted);
}

// Keeps template_depth raised while one template is built.
class TemplateDepthScope {
public:
    explicit TemplateDepthScope(VM& vm) : vm_(vm) { ++vm_.template_depth; }
    ~TemplateDepthScope() { --vm_.template_depth; }
    TemplateDepthScope(const TemplateDepthScope&) = delete;
    TemplateDepthScope& operator=(const TemplateDepthScope&) = delete;

private:
    VM& vm_;
};

VmResult<std::string> interpolate(VM& vm, std::uint32_t parts_start, std::uint32_t parts_count) {
    TemplateDepthScope depth(vm);
    std::string text;
    for (std::uint32_t k = 0; k < parts_count; ++k) {
        auto part = vm.read_register(parts_start + k);
        if (!part) return std::unexpected(std::move(part.error()));
        auto payload = vm.fail_on_error_result(*part);
        if (!payload) return std::unexpected(std::move(payload.error()));
        text += part_text(vm, *payload);
    }
    return text;
}

}  // namespace

VmResult<Val> VM::dot_access(const Val& object, std::string_view name) const {
    Val current = object;
    for (std::uint32_t hops = 0;; ++hops) {
        switch (current.kind()) {
            case val::Kind::Str: {
                auto index = decimal_index(name);
                return index ? character_at(current, *index) : Val();
            }
            case val::Kind::Vec: {
                auto index = decimal_index(name);
                return index ? element_at(current, *index) : Val();
            }
            case val::Kind::Bytes: {
                auto index = decimal_index(name);
                return index ? byte_at(current, *index) : Val();
            }
            case val::Kind::Map: {
                auto target = alias_target(current);
                if (!target) return map_member(current, name);
                if (hops == kMaxAliasHops)
                    return fail(fmt::format(
                        "Function alias target '{}' is part of a chain of aliases too long to follow", *target));
                auto found = lookup_qualified_variable(*target);
                if (!found) return fail(fmt::format("Function alias target '{}' not found as variable", *target));
                current = std::move(*found);
                continue;
            }
            case val::Kind::Box: {
                const auto* type = current.as_box().as<type_ref::TypeRef>();
                return type != nullptr ? variant_of(*type, name) : Val();
            }
            default: return Val();
        }
    }
}

VmStatus VM::set_property(Val& target, std::string_view name, Val value) const {
    switch (target.kind()) {
        case val::Kind::Null: target = Val::map({{Val::str(name), std::move(value)}}); return {};
        case val::Kind::Map: target.map_mut().insert(name, std::move(value)); return {};
        case val::Kind::Vec: {
            auto index = decimal_index(name);
            if (!index)
                return fail(fmt::format("Cannot set property '{}' on vector - property must be a valid index", name));
            const std::size_t length = target.as_vec().size();
            if (*index >= length)
                return fail(fmt::format("Vector index {} out of bounds (length: {})", *index, length));
            target.vec_mut()[static_cast<std::size_t>(*index)] = std::move(value);
            return {};
        }
        default:
            return fail(fmt::format("Cannot set property '{}' on value of type Discriminant({})", name,
                                    static_cast<int>(target.kind())));
    }
}

VmStatus VM::exec(const op::TemplateInterpolate& instruction) {
    if (template_depth >= kTemplateDepthLimit) {
        logger().warn("Template recursion limit hit at depth {}", template_depth);
        if (auto set = set_register(instruction.dest, Val::str("<template-recursion>")); !set) return set;
        ++pc;
        return {};
    }
    auto text = interpolate(*this, instruction.parts_start, instruction.parts_count);
    if (!text) return std::unexpected(std::move(text.error()));
    if (auto set = set_register(instruction.dest, Val::from_string(std::move(*text))); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::DotAccess& instruction) {
    auto object = read_register(instruction.object);
    if (!object) return std::unexpected(std::move(object.error()));
    auto name = get_string_constant(instruction.property);
    if (!name) return std::unexpected(std::move(name.error()));
    auto member = dot_access(*object, *name);
    if (!member) return std::unexpected(std::move(member.error()));
    if (auto set = set_register(instruction.dest, std::move(*member)); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::DotAccessOrDefault& instruction) {
    auto object = read_register(instruction.object);
    if (!object) return std::unexpected(std::move(object.error()));
    auto name = get_string_constant(instruction.property);
    if (!name) return std::unexpected(std::move(name.error()));
    auto member = dot_access(*object, *name);
    if (!member) {
        KIV_VM_TRACE("VM: DotAccessOrDefault using the default after: {}", member.error().to_string());
        member = load_constant(instruction.default_value);
        if (!member) return std::unexpected(std::move(member.error()));
    }
    if (auto set = set_register(instruction.dest, std::move(*member)); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::DynamicDotAccess& instruction) {
    auto object = read_register(instruction.object);
    if (!object) return std::unexpected(std::move(object.error()));
    auto property = read_register(instruction.property);
    if (!property) return std::unexpected(std::move(property.error()));
    auto member = computed_member(*object, *property);
    if (!member) return std::unexpected(std::move(member.error()));
    if (auto set = set_register(instruction.dest, std::move(*member)); !set) return set;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::DynamicDotSet& instruction) {
    if (instruction.object >= registers.size()) return std::unexpected(VMError(InvalidRegister{instruction.object}));
    auto property = read_register(instruction.property);
    if (!property) return std::unexpected(std::move(property.error()));
    auto value = read_register(instruction.value);
    if (!value) return std::unexpected(std::move(value.error()));
    auto edited = edit_register(*this, instruction.object,
                                [&](Val& object) { return set_computed_member(object, *property, std::move(*value)); });
    if (!edited) return edited;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::DotSet& instruction) {
    if (instruction.object >= registers.size()) return std::unexpected(VMError(InvalidRegister{instruction.object}));
    auto name = get_string_constant(instruction.property);
    if (!name) return std::unexpected(std::move(name.error()));
    auto value = read_register(instruction.value);
    if (!value) return std::unexpected(std::move(value.error()));
    auto edited = edit_register(*this, instruction.object,
                                [&](Val& object) { return set_property(object, *name, std::move(*value)); });
    if (!edited) return edited;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::VecAppend& instruction) {
    auto list = read_register(instruction.vec);
    if (!list) return std::unexpected(std::move(list.error()));
    auto value = read_register(instruction.value);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!list->is_null() && !list->is_vec())
        return fail(fmt::format("Cannot append to {}, expected a vector", debug(*list)));
    *list = Val();  // drop this copy so an unshared list is appended to in place
    auto edited = edit_register(*this, instruction.vec, [&](Val& target) -> VmStatus {
        if (target.is_null()) target = Val::vec(val::ValVec{});
        target.vec_mut().push_back(std::move(*value));
        return {};
    });
    if (!edited) return edited;
    ++pc;
    return {};
}

VmStatus VM::exec(const op::GetTypePath& instruction) {
    auto value = read_register(instruction.value);
    if (!value) return std::unexpected(std::move(value.error()));
    if (auto set = set_register(instruction.dest, Val::from_string(value_type_path(*value))); !set) return set;
    ++pc;
    return {};
}

}  // namespace kiv::lang::vm
