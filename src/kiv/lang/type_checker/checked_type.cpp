#include "kiv/lang/type_checker/checked_type.hpp"

#include <algorithm>

namespace kiv::lang::type_checker {
namespace {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

using T = CheckedType;

template <class Item>
std::string joined(const std::vector<Item>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i].to_string();
    }
    return out;
}

std::string signature_text(const std::vector<CheckedType>& params, const CheckedType& return_type) {
    return "(" + joined(params, ", ") + ") -> " + return_type.to_string();
}

// --- compatibility ------------------------------------------------------------------

template <class Kind>
bool both(const CheckedType& expected, const CheckedType& actual) {
    return expected.is<Kind>() && actual.is<Kind>();
}

bool same_scalar(const CheckedType& expected, const CheckedType& actual) {
    return both<T::Int>(expected, actual) || both<T::Dec>(expected, actual) || both<T::Str>(expected, actual) ||
           both<T::Bool>(expected, actual) || both<T::Bytes>(expected, actual) || both<T::Byte>(expected, actual) ||
           both<T::Null>(expected, actual);
}

// A literal type where its plain type is expected; an integer literal also
// where a decimal is.
bool literal_fits(const CheckedType& expected, const ast::TypeLiteral& literal) {
    using L = ast::TypeLiteral;
    const auto& value = literal.literal;
    if (expected.is<T::Int>()) return std::holds_alternative<L::Int>(value);
    if (expected.is<T::Dec>()) return std::holds_alternative<L::Int>(value) || std::holds_alternative<L::Dec>(value);
    if (expected.is<T::Str>()) return std::holds_alternative<L::Str>(value);
    if (expected.is<T::Bool>()) return std::holds_alternative<L::Bool>(value);
    if (expected.is<T::Null>()) return std::holds_alternative<L::Null>(value);
    return false;
}

bool all_fit(const std::vector<CheckedType>& expected, const std::vector<CheckedType>& actual) {
    if (expected.size() != actual.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (!types_compatible(expected[i], actual[i])) return false;
    }
    return true;
}

bool functions_compatible(const T::Function& expected, const T::Function& actual) {
    // The actual function must accept whatever the expected one is given.
    return all_fit(actual.params, expected.params) && types_compatible(*expected.return_type, *actual.return_type);
}

// The rules for two types of the same shape; nothing when no rule applies.
std::optional<bool> same_shape(const CheckedType& expected, const CheckedType& actual) {
    if (const auto* e = expected.if_is<T::Vec>()) {
        if (const auto* a = actual.if_is<T::Vec>()) return types_compatible(*e->element, *a->element);
        if (const auto* a = actual.if_is<T::Variadic>()) return types_compatible(*e->element, *a->inner);
    }
    if (const auto* e = expected.if_is<T::Variadic>()) {
        if (const auto* a = actual.if_is<T::Vec>()) return types_compatible(*e->inner, *a->element);
        if (actual.is<T::Variadic>()) return false;
    }
    if (const auto* e = expected.if_is<T::Map>()) {
        if (const auto* a = actual.if_is<T::Map>())
            return types_compatible(*e->key, *a->key) && types_compatible(*e->value, *a->value);
    }
    if (const auto* e = expected.if_is<T::Function>()) {
        if (const auto* a = actual.if_is<T::Function>()) return functions_compatible(*e, *a);
    }
    if (const auto* e = expected.if_is<T::Generic>()) {
        if (const auto* a = actual.if_is<T::Generic>()) return e->name == a->name && all_fit(e->args, a->args);
    }
    if (const auto* e = expected.if_is<T::Named>()) {
        if (const auto* a = actual.if_is<T::Named>()) return e->name == a->name;
        if (e->name == "Fn" && actual.is<T::Function>()) return true;
        // A bare collection name takes any list or map: a Vec<Int> is a Vec.
        if (e->name == "Vec" && (actual.is<T::Vec>() || actual.is<T::Variadic>())) return true;
        if (e->name == "Map" && actual.is<T::Map>()) return true;
    }
    if (both<T::TypeVar>(expected, actual)) return true;
    if (const auto* e = expected.if_is<T::NamedRef>()) {
        if (const auto* a = actual.if_is<T::NamedRef>()) return e->name == a->name;
    }
    if (const auto* e = expected.if_is<T::Literal>()) {
        if (const auto* a = actual.if_is<T::Literal>()) return e->literal == a->literal;
    }
    return std::nullopt;
}

}  // namespace

// --- texts ----------------------------------------------------------------------------

std::string literal_text(const ast::TypeLiteral& literal) {
    using L = ast::TypeLiteral;
    return std::visit(Overloaded{
                          [](const L::Str& l) { return "\"" + l.text + "\""; },
                          [](const L::Int& l) { return std::to_string(l.value); },
                          [](const L::Dec& l) { return l.text; },
                          [](const L::Bool& l) { return std::string(l.value ? "true" : "false"); },
                          [](const L::Null&) { return std::string("null"); },
                      },
                      literal.literal);
}

std::string CheckedType::to_string() const {
    return std::visit(Overloaded{
                          [](const Int&) { return std::string("Int"); },
                          [](const Dec&) { return std::string("Dec"); },
                          [](const Str&) { return std::string("Str"); },
                          [](const Bool&) { return std::string("Bool"); },
                          [](const Vec& t) { return "Vec<" + t.element->to_string() + ">"; },
                          [](const Map& t) { return "Map<" + t.key->to_string() + ", " + t.value->to_string() + ">"; },
                          [](const Bytes&) { return std::string("Bytes"); },
                          [](const Byte&) { return std::string("Byte"); },
                          [](const Null&) { return std::string("Null"); },
                          [](const Literal& t) { return literal_text(t.literal); },
                          [](const Any&) { return std::string("Any"); },
                          [](const Never&) { return std::string("Never"); },
                          [](const Optional& t) { return t.inner->to_string() + "?"; },
                          [](const Union& t) { return joined(t.members, " | "); },
                          [](const Function& t) { return signature_text(t.params, *t.return_type); },
                          [](const Named& t) { return t.name; },
                          [](const Generic& t) { return t.name + "<" + joined(t.args, ", ") + ">"; },
                          [](const Lazy& t) { return "lazy " + t.inner->to_string(); },
                          [](const Variadic& t) { return "..." + t.inner->to_string(); },
                          [](const TypeVar& t) { return t.name; },
                          [](const NamedRef& t) { return "&" + t.name; },
                          [](const Constrained& t) {
                              std::string text = t.inner->to_string();
                              if (!t.constraints.empty()) text += " where " + joined(t.constraints, ", ");
                              return text;
                          },
                      },
                      kind);
}

std::string Constraint::to_string() const {
    return std::visit(Overloaded{
                          [](const Implements& c) { return "implements " + c.interface_name; },
                          [](const Core&) { return std::string("core"); },
                          [](const Method& c) { return c.name + signature_text(c.params, c.return_type); },
                      },
                      requirement);
}

// --- compatibility --------------------------------------------------------------------

bool types_compatible(const CheckedType& expected_type, const CheckedType& actual_type) {
    const CheckedType* expected = &expected_type;
    const CheckedType* actual = &actual_type;
    while (true) {
        if (expected->is<T::Any>() || actual->is<T::Any>()) return true;
        if (const auto* lazy = expected->if_is<T::Lazy>()) {
            expected = &*lazy->inner;
            continue;
        }
        if (const auto* constrained = expected->if_is<T::Constrained>()) {
            expected = &*constrained->inner;
            continue;
        }
        // Each possibility of the actual side must fit on its own.
        if (const auto* possible = actual->if_is<T::Union>()) {
            return std::ranges::all_of(possible->members,
                                       [&](const CheckedType& member) { return types_compatible(*expected, member); });
        }
        if (const auto* optional = actual->if_is<T::Optional>())
            return types_compatible(*expected, CheckedType::null()) && types_compatible(*expected, *optional->inner);
        if (const auto* optional = expected->if_is<T::Optional>()) {
            if (actual->is<T::Null>()) return true;
            expected = &*optional->inner;
            continue;
        }
        if (const auto* choice = expected->if_is<T::Union>()) {
            return std::ranges::any_of(choice->members,
                                       [&](const CheckedType& member) { return types_compatible(member, *actual); });
        }
        if (auto shaped = same_shape(*expected, *actual)) return *shaped;
        if (same_scalar(*expected, *actual)) return true;
        if (expected->is<T::Dec>() && actual->is<T::Int>()) return true;
        if (const auto* literal = actual->if_is<T::Literal>(); literal != nullptr && literal_fits(*expected, literal->literal))
            return true;
        if (const auto* lazy = actual->if_is<T::Lazy>()) {
            actual = &*lazy->inner;
            continue;
        }
        if (const auto* constrained = actual->if_is<T::Constrained>()) {
            actual = &*constrained->inner;
            continue;
        }
        return false;
    }
}

// --- literal values ---------------------------------------------------------------------

CheckedType type_of_value(const ::kiv::val::Val& value) {
    using ::kiv::val::Kind;
    switch (value.kind()) {
        case Kind::Int: return {T::Int{}};
        case Kind::Dec: return {T::Dec{}};
        case Kind::Str: return {T::Str{}};
        case Kind::Bool: return {T::Bool{}};
        case Kind::Vec: {
            const auto& items = value.as_vec();
            return CheckedType::vec(items.empty() ? CheckedType::any() : type_of_value(items.front()));
        }
        case Kind::Map: return CheckedType::map(CheckedType::any(), CheckedType::any());
        case Kind::Box: return CheckedType::any();
        case Kind::Byte: return {T::Byte{}};
        case Kind::Bytes: return {T::Bytes{}};
        case Kind::Null: return CheckedType::null();
    }
    return CheckedType::any();
}

}  // namespace kiv::lang::type_checker
