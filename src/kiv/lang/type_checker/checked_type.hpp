#pragma once
// The static types the type checker works with, their texts, and which
// type may stand where another is required.

#include <string>
#include <variant>
#include <vector>

#include "kiv/lang/ast/ast.hpp"
#include "kiv/lang/ast/box.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::type_checker {

struct Constraint;

// A type, as a variant of its 22 kinds in kind order.
struct CheckedType {
    template <class T>
    using Box = ast::Box<T>;

    struct Int { friend bool operator==(const Int&, const Int&) = default; };
    struct Dec { friend bool operator==(const Dec&, const Dec&) = default; };
    struct Str { friend bool operator==(const Str&, const Str&) = default; };
    struct Bool { friend bool operator==(const Bool&, const Bool&) = default; };
    struct Vec {
        Box<CheckedType> element;
        friend bool operator==(const Vec&, const Vec&) = default;
    };
    struct Map {
        Box<CheckedType> key;
        Box<CheckedType> value;
        friend bool operator==(const Map&, const Map&) = default;
    };
    struct Bytes { friend bool operator==(const Bytes&, const Bytes&) = default; };
    struct Byte { friend bool operator==(const Byte&, const Byte&) = default; };
    struct Null { friend bool operator==(const Null&, const Null&) = default; };
    struct Literal {
        ast::TypeLiteral literal;
        friend bool operator==(const Literal&, const Literal&) = default;
    };
    struct Any { friend bool operator==(const Any&, const Any&) = default; };
    struct Never { friend bool operator==(const Never&, const Never&) = default; };
    struct Optional {
        Box<CheckedType> inner;
        friend bool operator==(const Optional&, const Optional&) = default;
    };
    struct Union {
        std::vector<CheckedType> members;
        friend bool operator==(const Union&, const Union&) = default;
    };
    struct Function {
        std::vector<CheckedType> params;
        Box<CheckedType> return_type;
        friend bool operator==(const Function&, const Function&) = default;
    };
    struct Named {
        std::string name;
        friend bool operator==(const Named&, const Named&) = default;
    };
    struct Generic {
        std::string name;
        std::vector<CheckedType> args;
        friend bool operator==(const Generic&, const Generic&) = default;
    };
    struct Lazy {
        Box<CheckedType> inner;
        friend bool operator==(const Lazy&, const Lazy&) = default;
    };
    struct Variadic {
        Box<CheckedType> inner;
        friend bool operator==(const Variadic&, const Variadic&) = default;
    };
    struct TypeVar {
        std::string name;
        friend bool operator==(const TypeVar&, const TypeVar&) = default;
    };
    struct NamedRef {
        std::string name;
        friend bool operator==(const NamedRef&, const NamedRef&) = default;
    };
    struct Constrained {
        Box<CheckedType> inner;
        std::vector<Constraint> constraints;
        friend bool operator==(const Constrained&, const Constrained&) = default;
    };

    using Kind = std::variant<Int, Dec, Str, Bool, Vec, Map, Bytes, Byte, Null, Literal, Any, Never, Optional, Union,
                              Function, Named, Generic, Lazy, Variadic, TypeVar, NamedRef, Constrained>;
    Kind kind;

    // Shorthands for the kinds the checker builds most.
    static CheckedType any() { return {Any{}}; }
    static CheckedType null() { return {Null{}}; }
    static CheckedType vec(CheckedType element) { return {Vec{std::move(element)}}; }
    static CheckedType map(CheckedType key, CheckedType value) { return {Map{std::move(key), std::move(value)}}; }
    static CheckedType optional(CheckedType inner) { return {Optional{std::move(inner)}}; }
    static CheckedType union_of(std::vector<CheckedType> members) { return {Union{std::move(members)}}; }
    static CheckedType named(std::string name) { return {Named{std::move(name)}}; }
    static CheckedType function(std::vector<CheckedType> params, CheckedType return_type) {
        return {Function{std::move(params), std::move(return_type)}};
    }

    template <class T>
    bool is() const { return std::holds_alternative<T>(kind); }
    template <class T>
    const T* if_is() const { return std::get_if<T>(&kind); }

    // The text every message that shows a type uses; nested types are
    // written by the same rules and no brackets are added.
    std::string to_string() const;

    friend bool operator==(const CheckedType&, const CheckedType&) = default;
};

// A requirement of a constrained type.
struct Constraint {
    struct Implements {
        std::string interface_name;
        friend bool operator==(const Implements&, const Implements&) = default;
    };
    struct Core { friend bool operator==(const Core&, const Core&) = default; };
    struct Method {
        std::string name;
        std::vector<CheckedType> params;
        CheckedType return_type;
        friend bool operator==(const Method&, const Method&) = default;
    };

    std::variant<Implements, Core, Method> requirement;

    std::string to_string() const;
    friend bool operator==(const Constraint&, const Constraint&) = default;
};

// A literal used as a type: a text in double quotes (nothing escaped), an
// integer in decimal, a decimal as written, true/false, null.
std::string literal_text(const ast::TypeLiteral& literal);

// Whether a value of type `actual` may stand where `expected` is required.
// `Any` fits everything both ways; an optional or union actual fits when
// each of its possibilities does.
bool types_compatible(const CheckedType& expected, const CheckedType& actual);

// The static type of a literal value; a list takes its first element's type.
CheckedType type_of_value(const ::kiv::val::Val& value);

}  // namespace kiv::lang::type_checker
