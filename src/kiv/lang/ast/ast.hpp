#pragma once
// The syntax tree of Kiv source.
//
// The tree is a value type: every node owns its children, copies are deep,
// and equality is structural. Literal values are kiv::val::Val values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tsl/ordered_map.h>

#include "kiv/lang/ast/box.hpp"
#include "kiv/val/hasher.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::ast {

// --- names, paths and positions ---------------------------------------------------

struct Sym {
    std::string name;
    friend bool operator==(const Sym&, const Sym&) = default;
};

struct NsPath {
    std::vector<Sym> parts;

    static NsPath from_segments(const std::vector<std::string>& segments);
    // "::" followed by the segments joined by "::"; the empty path is "::".
    std::string to_string() const;
    friend bool operator==(const NsPath&, const NsPath&) = default;
};

std::vector<std::string> split_ns_path(std::string_view text);
std::string ns_segments_to_string(const std::vector<std::string>& segments);

struct Source {
    std::optional<std::string> file;
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    std::uint64_t position = 0;  // characters
    std::uint64_t length = 0;    // characters
    friend bool operator==(const Source&, const Source&) = default;
};

struct Meta {
    ::kiv::val::Val val;
    friend bool operator==(const Meta&, const Meta&) = default;
};

// --- access paths -------------------------------------------------------------------

struct PathStep {
    struct Index { std::uint64_t index; friend bool operator==(const Index&, const Index&) = default; };
    struct Key { std::string key; friend bool operator==(const Key&, const Key&) = default; };
    struct DynamicIndex { std::string name; friend bool operator==(const DynamicIndex&, const DynamicIndex&) = default; };
    struct Append { friend bool operator==(const Append&, const Append&) = default; };

    std::variant<Index, Key, DynamicIndex, Append> step;
    friend bool operator==(const PathStep&, const PathStep&) = default;
};

struct DeepPath {
    using Index = PathStep::Index;
    using Key = PathStep::Key;
    using DynamicIndex = PathStep::DynamicIndex;
    using Append = PathStep::Append;
    struct Chain {
        Box<DeepPath> first;
        Box<DeepPath> second;
        friend bool operator==(const Chain&, const Chain&) = default;
    };

    std::variant<Index, Key, DynamicIndex, Chain, Append> step;

    // No step: an empty Key; one step: that step; more: a left-nested chain.
    static DeepPath from_steps(std::vector<PathStep> steps);
    friend bool operator==(const DeepPath&, const DeepPath&) = default;
};

// --- types ----------------------------------------------------------------------------

enum class BuiltinType : std::uint8_t { Str, Int, Dec, Bool, Vec, Map, Null };

struct TypeLiteral {
    struct Str { std::string text; friend bool operator==(const Str&, const Str&) = default; };
    struct Int { std::int64_t value; friend bool operator==(const Int&, const Int&) = default; };
    struct Dec { std::string text; friend bool operator==(const Dec&, const Dec&) = default; };
    struct Bool { bool value; friend bool operator==(const Bool&, const Bool&) = default; };
    struct Null { friend bool operator==(const Null&, const Null&) = default; };

    std::variant<Str, Int, Dec, Bool, Null> literal;
    friend bool operator==(const TypeLiteral&, const TypeLiteral&) = default;
};

struct TypeExpr {
    struct Simple { std::string name; friend bool operator==(const Simple&, const Simple&) = default; };
    struct Generic {
        std::string name;
        std::vector<TypeExpr> args;
        friend bool operator==(const Generic&, const Generic&) = default;
    };
    struct Union { std::vector<TypeExpr> members; friend bool operator==(const Union&, const Union&) = default; };
    struct Optional { Box<TypeExpr> inner; friend bool operator==(const Optional&, const Optional&) = default; };
    struct Named { std::string name; friend bool operator==(const Named&, const Named&) = default; };
    struct Builtin { BuiltinType type; friend bool operator==(const Builtin&, const Builtin&) = default; };
    struct Literal { TypeLiteral literal; friend bool operator==(const Literal&, const Literal&) = default; };
    struct Any { friend bool operator==(const Any&, const Any&) = default; };

    std::variant<Simple, Generic, Union, Optional, Named, Builtin, Literal, Any> expr;

    // The canonical text stored for parameter, return and field types.
    std::string fmt() const;
    friend bool operator==(const TypeExpr&, const TypeExpr&) = default;
};

// --- flows ------------------------------------------------------------------------------

enum class FlowType : std::uint8_t {
    Parallel, Serial, Cond, CondAll, SerialShort, ParallelShort, CondShort, CondAllShort,
    Pipe, Match, MatchAll, MatchShort, MatchAllShort,
};

enum class ResultModifier : std::uint8_t { One, Map, Vec };

std::string_view flow_type_name(FlowType type);
std::string_view result_modifier_name(ResultModifier modifier);

// --- variables --------------------------------------------------------------------------

struct Var {
    Sym sym;
    std::optional<DeepPath> deep_set;   // in a definition: the path it assigns to
    std::optional<DeepPath> deep_path;  // in a reference: the access path
    std::optional<Meta> meta;
    std::optional<Source> src;

    static Var named(std::string name) { return Var{Sym{std::move(name)}, {}, {}, {}, {}}; }
    friend bool operator==(const Var&, const Var&) = default;
};

struct VarData {
    std::optional<std::string> type_annotation;
    friend bool operator==(const VarData&, const VarData&) = default;
};

struct VarRef {
    Var var;
    std::optional<VarData> data;
    std::optional<Source> src;
    friend bool operator==(const VarRef&, const VarRef&) = default;
};

struct NsRef {
    NsPath ns;
    std::optional<Source> src;
    std::optional<std::string> function_name;
    friend bool operator==(const NsRef&, const NsRef&) = default;
};

struct Ref {
    std::variant<VarRef, NsRef> ref;
    friend bool operator==(const Ref&, const Ref&) = default;
};

// --- nodes --------------------------------------------------------------------------------

struct Value;
struct FnCallArg;
struct FnDef;
struct MatchArm;
struct TypeImplementation;
struct TypeField;
struct VariantDef;

struct FnCall {
    Box<Value> function;
    std::vector<FnCallArg> args;
    std::optional<DeepPath> result_path;
    std::optional<Source> src;
    friend bool operator==(const FnCall&, const FnCall&) = default;
};

struct FnArg {
    Var var;
    bool lazy = false;
    std::optional<std::string> type_annotation;  // canonical type text
    friend bool operator==(const FnArg&, const FnArg&) = default;
};

struct FnArgs {
    std::vector<FnArg> args;
    bool variadic = false;
    friend bool operator==(const FnArgs&, const FnArgs&) = default;
};

struct Lambda {
    FnArgs args;
    Box<Value> body;
    std::optional<FlowType> flow_type;
    friend bool operator==(const Lambda&, const Lambda&) = default;
};

struct Flow {
    FlowType flow_type = FlowType::Serial;
    std::vector<Value> expressions;
    std::optional<ResultModifier> result_modifier;
    std::optional<Source> src;
    friend bool operator==(const Flow&, const Flow&) = default;
};

struct MatchExpr {
    Box<Value> value;
    std::vector<MatchArm> arms;
    bool match_all = false;
    std::optional<ResultModifier> result_modifier;
    std::optional<Source> src;
    friend bool operator==(const MatchExpr&, const MatchExpr&) = default;
};

struct Unbound {
    std::string name;
    friend bool operator==(const Unbound&, const Unbound&) = default;
};

struct TypeDef {
    Sym name;
    std::optional<std::vector<TypeField>> fields;
    std::optional<TypeExpr> type_alias;
    std::optional<std::vector<VariantDef>> variants;
    std::optional<std::vector<FnDef>> constructor_functions;
    std::optional<std::vector<TypeImplementation>> implementations;
    std::optional<Meta> meta;
    friend bool operator==(const TypeDef&, const TypeDef&) = default;
};

struct TemplatePart {
    struct Text { std::string text; friend bool operator==(const Text&, const Text&) = default; };
    struct Expression { Box<Value> value; friend bool operator==(const Expression&, const Expression&) = default; };

    std::variant<Text, Expression> part;
    friend bool operator==(const TemplatePart&, const TemplatePart&) = default;
};

struct TemplateLiteral {
    std::vector<TemplatePart> parts;
    friend bool operator==(const TemplateLiteral&, const TemplateLiteral&) = default;
};

// One syntax-tree node. The alternatives follow the kind order.
struct Value {
    enum class Kind : std::uint8_t {
        Val, Ref, FnCall, Flow, Fn, TypeDef, TypeImplementation, Unbound, Cond, CondDefault,
        TemplateLiteral, Raw, Do, VariadicExpansion, MultipleValues, Lambda, Match, MatchArm,
    };

    struct Literal {
        ::kiv::val::Val val;
        std::optional<std::string> type_info;
        friend bool operator==(const Literal&, const Literal&) = default;
    };
    struct Fn { std::vector<FnDef> defs; friend bool operator==(const Fn&, const Fn&) = default; };
    struct Cond {
        std::optional<std::string> label;
        Box<Value> condition;
        Flow flow;
        friend bool operator==(const Cond&, const Cond&) = default;
    };
    struct CondDefault { Flow flow; friend bool operator==(const CondDefault&, const CondDefault&) = default; };
    struct Raw { Box<Value> value; friend bool operator==(const Raw&, const Raw&) = default; };
    struct Do { Box<Value> value; friend bool operator==(const Do&, const Do&) = default; };
    struct VariadicExpansion {
        std::string name;
        friend bool operator==(const VariadicExpansion&, const VariadicExpansion&) = default;
    };
    struct MultipleValues {
        std::vector<Value> values;
        friend bool operator==(const MultipleValues&, const MultipleValues&) = default;
    };

    using Node = std::variant<Literal, Ref, FnCall, Flow, Fn, TypeDef, Box<TypeImplementation>, Unbound, Cond,
                              CondDefault, TemplateLiteral, Raw, Do, VariadicExpansion, MultipleValues, Lambda,
                              MatchExpr, Box<MatchArm>>;
    Node node;

    Kind kind() const { return static_cast<Kind>(node.index()); }
    template <class T>
    bool is() const { return std::holds_alternative<T>(node); }
    template <class T>
    const T& as() const { return std::get<T>(node); }
    template <class T>
    T& as() { return std::get<T>(node); }
    template <class T>
    const T* if_is() const { return std::get_if<T>(&node); }

    static Value literal(::kiv::val::Val val, std::optional<std::string> type_info = std::nullopt) {
        return Value{Literal{std::move(val), std::move(type_info)}};
    }

    friend bool operator==(const Value&, const Value&) = default;
};

std::string_view kind_name(Value::Kind kind);

struct FnCallArg {
    Value value;
    bool lazy = false;
    bool spread = false;
    std::optional<Source> src;
    friend bool operator==(const FnCallArg&, const FnCallArg&) = default;
};

struct FnDef {
    FnArgs args;
    Value body;
    std::optional<std::string> return_type;
    friend bool operator==(const FnDef&, const FnDef&) = default;
};

struct MatchArm {
    std::optional<std::string> type_name;
    std::optional<std::string> variant;
    std::optional<std::string> binding;
    Value body;
    std::optional<Source> src;
    friend bool operator==(const MatchArm&, const MatchArm&) = default;
};

struct TypeField {
    Sym name;
    std::string type_annotation;
    friend bool operator==(const TypeField&, const TypeField&) = default;
};

struct VariantDef {
    Sym name;
    std::optional<std::string> type_ref;
    friend bool operator==(const VariantDef&, const VariantDef&) = default;
};

struct TypeImplementation {
    std::string source_type;
    std::string target_type;
    Value implementation;
    friend bool operator==(const TypeImplementation&, const TypeImplementation&) = default;
};

// --- hashing of map keys ------------------------------------------------------------

// A hash function object seeded per map like the value maps.
struct SeededHash {
    std::uint64_t key0;
    std::uint64_t key1;
    SeededHash();
    ::kiv::val::KeyedHasher hasher() const { return ::kiv::val::KeyedHasher(key0, key1); }
};

// Structural hashing of the syntax-tree map keys.
struct SyntaxHash : SeededHash {
    std::size_t operator()(const Var& var) const;
    std::size_t operator()(const NsPath& path) const;
};

template <class K, class V>
using OrderedMap = tsl::ordered_map<K, V, SyntaxHash, std::equal_to<K>, std::allocator<std::pair<K, V>>,
                                    std::vector<std::pair<K, V>>>;

// Stores into an ordered map: an equal key keeps its place and first key.
template <class K, class V>
void store(OrderedMap<K, V>& map, K key, V value) {
    if (auto it = map.find(key); it != map.end()) it.value() = std::move(value);
    else map.emplace(std::move(key), std::move(value));
}

// --- debug text -------------------------------------------------------------------------

// Structural text for diagnostics: tuple kinds as Name(fields), records as
// Name { field: value, ... }.
std::string debug_text(const Value& value);
std::string debug_text(const Var& var);
std::string debug_text(const DeepPath& path);
std::string debug_text(const TypeExpr& type);

}  // namespace kiv::lang::ast
