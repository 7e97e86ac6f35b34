#pragma once

// The JSON document model: null, boolean, number, string, array, object.
//
// Numbers keep their decimal literal text, so a number read from text is
// written back with the same characters and no precision is lost.
// Objects keep insertion order with unique keys.
//
// Copying, comparing, writing and destroying a value recurse on its depth.
// That is acceptable: parse() bounds the depth of what it reads, and trees
// built by code are bounded by their builders.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv::json {

// The six kinds of value; also available as Value::Type.
enum class Type { Null, Bool, Number, String, Array, Object };

class Value;
struct Member;

using Array = std::vector<Value>;

// Members in insertion order. Small objects are searched linearly; once an
// object grows past a few members it keeps a hash index of member positions,
// maintained on insertion so that lookups in a const object never write.
class Object {
public:
    using Members = std::vector<Member>;
    using const_iterator = Members::const_iterator;

    Object() noexcept;
    Object(const Object& other);
    Object(Object&& other) noexcept;
    Object& operator=(const Object& other);
    Object& operator=(Object&& other) noexcept;
    ~Object();

    std::size_t size() const noexcept;
    bool empty() const noexcept;
    const_iterator begin() const noexcept;
    const_iterator end() const noexcept;

    const Value* find(std::string_view key) const noexcept;
    Value* find(std::string_view key) noexcept;
    bool contains(std::string_view key) const noexcept;

    // A key already present keeps its position and gets the new value.
    void set(std::string key, Value value);
    void reserve(std::size_t member_count);
    // Moves the members out in order, leaving the object empty; lets a
    // reader consume a document without copying its strings.
    Members take_members() noexcept;

    // Same members with equal values, in any order.
    friend bool operator==(const Object& left, const Object& right);

private:
    class Index;

    std::size_t position_of(std::string_view key) const noexcept;

    Members members_;
    std::unique_ptr<Index> index_;
};

class Value {
public:
    using Type = json::Type;

    Value() noexcept = default;

    static Value null() noexcept;
    static Value boolean(bool value) noexcept;
    static Value number(std::int64_t value);
    // The caller guarantees that `literal` is a JSON number literal
    // (see is_number_literal); it is kept as given.
    static Value number_from_text(std::string literal);
    static Value string(std::string text);
    static Value array(Array elements = {});
    static Value object(Object members = {});

    Type type() const noexcept;
    bool is_null() const noexcept;
    bool is_bool() const noexcept;
    bool is_number() const noexcept;
    bool is_string() const noexcept;
    bool is_array() const noexcept;
    bool is_object() const noexcept;

    // Accessors of the wrong kind throw std::bad_variant_access.
    bool as_bool() const;
    std::string_view number_text() const;
    const std::string& as_string() const;
    std::string& as_string();
    const Array& as_array() const;
    Array& as_array();
    const Object& as_object() const;
    Object& as_object();

    // Structural; numbers compare by their text, so 1.0 differs from 1.
    friend bool operator==(const Value& left, const Value& right);

private:
    struct Number {
        std::string text;
        friend bool operator==(const Number&, const Number&) = default;
    };

    // Alternatives in the order of Type.
    using Data = std::variant<std::monostate, bool, Number, std::string, Array, Object>;

    template <typename Alternative>
    static Value holding(Alternative alternative);

    Data data_;
};

struct Member {
    std::string key;
    Value value;
};

// Whether `text` is exactly one number literal of the JSON grammar.
bool is_number_literal(std::string_view text) noexcept;

}  // namespace kiv::json
