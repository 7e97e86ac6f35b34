#pragma once
// The interface of native objects held by a Box value: function and type
// references, compiled lambdas, namespace references, iterators, output
// capture handles, syntax-tree nodes kept in literals, and plain text.

#include <compare>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

namespace kiv::json {
class Value;
}

namespace kiv::val {

class Hasher;

class BoxedValue {
public:
    virtual ~BoxedValue() = default;

    // Identity of the concrete type; two objects of one type always agree.
    const std::type_info& type_id() const { return typeid(*this); }

    virtual void fmt_debug(std::string& out) const = 0;
    virtual std::unique_ptr<BoxedValue> clone_box() const = 0;
    virtual bool eq(const BoxedValue& other) const = 0;
    // Feeds the object's fields; objects without a hash feed nothing.
    virtual void hash(Hasher& hasher) const;
    virtual std::string display() const = 0;
    // Objects without an order answer unordered.
    virtual std::partial_ordering partial_cmp(const BoxedValue& other) const;
    virtual std::expected<json::Value, std::string> to_json() const = 0;
    // Fed by the value hash of a boxed value, so it must be stable.
    virtual std::string_view type_name() const = 0;

    std::string debug_string() const {
        std::string out;
        fmt_debug(out);
        return out;
    }

    // Down-casts that check the concrete type first.
    template <class T>
    const T* as() const {
        return type_id() == typeid(T) ? static_cast<const T*>(this) : nullptr;
    }
    template <class T>
    T* as_mut() {
        return type_id() == typeid(T) ? static_cast<T*>(this) : nullptr;
    }

protected:
    BoxedValue() = default;
    BoxedValue(const BoxedValue&) = default;
    BoxedValue& operator=(const BoxedValue&) = default;
};

// Implements clone_box, eq and partial_cmp for a concrete type from its
// value equality and (optional) order; objects of other types are unequal
// and unordered.
template <class Derived>
class BoxedBase : public BoxedValue {
public:
    std::unique_ptr<BoxedValue> clone_box() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
    bool eq(const BoxedValue& other) const override {
        const Derived* same = other.as<Derived>();
        return same != nullptr && static_cast<const Derived&>(*this).same_as(*same);
    }
    std::partial_ordering partial_cmp(const BoxedValue& other) const override {
        const Derived* same = other.as<Derived>();
        if (same == nullptr) return std::partial_ordering::unordered;
        return static_cast<const Derived&>(*this).order(*same);
    }
    // Default for types without an order of their own.
    std::partial_ordering order(const Derived&) const { return std::partial_ordering::unordered; }
};

// Plain text in a box: how a function-reference constant is loaded.
class BoxedText final : public BoxedBase<BoxedText> {
public:
    explicit BoxedText(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }

    bool same_as(const BoxedText& other) const { return text_ == other.text_; }
    std::partial_ordering order(const BoxedText& other) const { return text_ <=> other.text_; }

    void fmt_debug(std::string& out) const override;
    void hash(Hasher& hasher) const override;
    std::string display() const override { return text_; }
    std::expected<json::Value, std::string> to_json() const override;
    std::string_view type_name() const override { return "std::string"; }

private:
    std::string text_;
};

// Writes text in double quotes with backslash escapes, as debug forms do.
void write_debug_quoted(std::string& out, std::string_view text);
// Some("text") or None.
void write_debug_optional(std::string& out, const std::optional<std::string>& text);

}  // namespace kiv::val
