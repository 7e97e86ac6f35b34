#pragma once
// The runtime value of Kiv.
//
// A Val is 16 bytes: a payload word and a kind tag. Int, Bool, Byte and Null
// live inline. Dec, Str, Vec, Map, Bytes and Box live in reference-counted
// heap blocks (atomic counts, so values may cross threads).
//
// Str and Dec blocks are immutable and simply shared. Vec, Map, Bytes and
// Box keep value semantics (a copy is independent) but share their block
// until one side writes: the *_mut accessors copy the block first when it is
// shared (copy-on-write). Copying a value, a register or a whole list is
// therefore O(1), and Val::clone is the same cheap copy.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/json/parse_error.hpp"

namespace kiv::json {
class Value;
class Writer;
}

namespace kiv::val {

class BoxedValue;
class Dec;
class Hasher;
class KeyedHasher;
class Val;
class ValMap;

// The kind order is the tag number fed by hashing.
enum class Kind : std::uint8_t { Int, Dec, Str, Bool, Vec, Map, Box, Byte, Bytes, Null };

std::string_view kind_name(Kind kind);

using ValVec = std::vector<Val>;
using ByteVec = std::vector<std::uint8_t>;

namespace detail {
struct RcBlock;
}

class Val {
public:
    Val() noexcept : kind_(Kind::Null) { payload_.i = 0; }
    Val(const Val& other) noexcept : payload_(other.payload_), kind_(other.kind_) { retain(); }
    Val(Val&& other) noexcept : payload_(other.payload_), kind_(other.kind_) { other.kind_ = Kind::Null; }
    Val& operator=(const Val& other) noexcept;
    Val& operator=(Val&& other) noexcept;
    ~Val() { release(); }

    // --- construction -------------------------------------------------------
    static Val null() noexcept { return Val(); }
    static Val integer(std::int64_t value) noexcept;
    static Val boolean(bool value) noexcept;
    static Val byte(std::uint8_t value) noexcept;
    static Val dec(const Dec& value);
    // Takes the text; one block holds count, length and bytes.
    static Val from_string(std::string&& text);
    // Copies the bytes into a new text block.
    static Val from_str_slice(std::string_view text);
    static Val str(std::string_view text) { return from_str_slice(text); }
    static Val vec(ValVec items);
    static Val vec(std::initializer_list<Val> items) { return vec(ValVec(items)); }
    static Val map(ValMap entries);
    static Val map(std::initializer_list<std::pair<Val, Val>> entries);
    static Val new_map();
    static Val bytes(ByteVec data);
    static Val boxed(std::unique_ptr<BoxedValue> object);

    // Typed values: a map with "$type" first, then "$val".
    static Val typed(std::string_view type_path, Val payload);
    static Val result_ok(Val payload);
    static Val result_err(Val payload);

    // --- kind tests and accessors ------------------------------------------
    Kind kind() const noexcept { return kind_; }
    bool is(Kind kind) const noexcept { return kind_ == kind; }
    bool is_null() const noexcept { return kind_ == Kind::Null; }
    bool is_int() const noexcept { return kind_ == Kind::Int; }
    bool is_dec() const noexcept { return kind_ == Kind::Dec; }
    bool is_str() const noexcept { return kind_ == Kind::Str; }
    bool is_bool() const noexcept { return kind_ == Kind::Bool; }
    bool is_vec() const noexcept { return kind_ == Kind::Vec; }
    bool is_map() const noexcept { return kind_ == Kind::Map; }
    bool is_box() const noexcept { return kind_ == Kind::Box; }
    bool is_byte() const noexcept { return kind_ == Kind::Byte; }
    bool is_bytes() const noexcept { return kind_ == Kind::Bytes; }

    // Accessors require the matching kind.
    std::int64_t as_int() const noexcept { return payload_.i; }
    bool as_bool() const noexcept { return payload_.b; }
    std::uint8_t as_byte() const noexcept { return payload_.byte; }
    const Dec& as_dec() const noexcept;
    std::string_view as_str() const noexcept;
    const ValVec& as_vec() const noexcept;
    const ValMap& as_map() const noexcept;
    const ByteVec& as_bytes() const noexcept;
    const BoxedValue& as_box() const noexcept;

    // Writable views; a shared block is copied first.
    ValVec& vec_mut();
    ValMap& map_mut();
    ByteVec& bytes_mut();
    BoxedValue& box_mut();

    // Map lookup by text key; absent for other kinds.
    const Val* get(std::string_view key) const noexcept;

    // --- typed values, results, truthiness ----------------------------------
    bool has_type(std::string_view type_path) const noexcept;
    bool is_typed_map() const noexcept;
    bool is_result_ok() const noexcept;
    bool is_result_err() const noexcept;
    bool is_cancellation() const noexcept;
    const Val* result_ok_inner() const noexcept;
    const Val* result_err_payload() const noexcept;
    const Val* cancellation_payload() const noexcept;
    bool is_truthy() const noexcept;
    bool is_simple() const noexcept;

    // --- equality, hashing, order, copies -----------------------------------
    // Language equality: Int equals a Byte of the same number, a Vec equals
    // Bytes of the same bytes, decimals compare by number.
    bool eq(const Val& other) const noexcept;
    // Key equality of maps: eq without the cross-kind cases, so that it
    // agrees with hash (Int 5 and Byte 5 are two keys).
    bool key_eq(const Val& other) const noexcept;
    template <class H>
    void hash(H& hasher) const;
    void hash_dyn(Hasher& hasher) const;
    // Total order: kinds by rank Null < Bool < Int < Dec < Str < Byte <
    // Bytes < Vec < Box < Map, then values.
    std::strong_ordering cmp(const Val& other) const noexcept;
    Val clone() const noexcept { return *this; }

    friend bool operator==(const Val& a, const Val& b) noexcept { return a.eq(b); }

    // --- text forms ----------------------------------------------------------
    void fmt_display(std::string& out) const;
    std::string to_string() const;
    void fmt_debug(std::string& out, bool alternate = false) const;
    std::string debug_string(bool alternate = false) const;
    std::string to_pretty_string(std::size_t level, bool inline_ok) const;
    std::string to_source_string(std::size_t level, bool inline_ok) const;
    std::string to_json_like_string(std::size_t level) const;

    // --- JSON ----------------------------------------------------------------
    json::Value to_json() const;
    // Outside data: "$box" objects stay ordinary maps, never revived.
    static Val from_json_value(json::Value&& json);
    // Reads JSON text straight into a value, as from_json_value would
    // convert the document that json::parse reads, with its faults.
    static std::expected<Val, json::ParseError> from_json_text(std::string_view text,
                                                               json::ParseOptions options = {});
    // The system's own files only: "$box" objects become boxed references.
    static Val from_trusted_json_value(json::Value&& json);
    std::expected<void, std::string> serialize(json::Writer& writer) const;

    // --- dotted paths, typed getters, merge ---------------------------------
    std::optional<Val> get_path(std::string_view path) const;
    std::optional<Val> get_path_parts(std::span<const std::string_view> parts) const;
    std::expected<Val, std::string> set_path(std::string_view path, Val value) const;
    std::expected<Val, std::string> set_path_parts(std::span<const std::string_view> parts, Val value) const;
    std::expected<Val, std::string> set_path_str(std::string_view path, const std::optional<std::string>& text,
                                                 std::string_view default_text) const;
    std::expected<std::string, std::string> get_string(std::string_view path) const;
    std::string get_path_string_or(std::string_view path, std::string_view default_text) const;
    std::expected<bool, std::string> get_bool(std::string_view path) const;
    bool get_bool_or(std::string_view path, bool default_value) const;
    std::expected<std::int64_t, std::string> get_int(std::string_view path) const;
    std::int64_t get_path_i64_or(std::string_view path, std::int64_t default_value) const;
    static Val deep_merge(const Val& base, const Val& overlay);
    std::string to_dotted_lines(std::string_view prefix) const;
    void flatten_into(std::string_view prefix, std::vector<std::string>& lines) const;
    std::string dotted_leaf_text() const;

private:
    union Payload {
        std::int64_t i;
        bool b;
        std::uint8_t byte;
        detail::RcBlock* block;
    };

    static constexpr bool on_heap(Kind kind) noexcept {
        return kind == Kind::Dec || kind == Kind::Str || kind == Kind::Vec || kind == Kind::Map ||
               kind == Kind::Box || kind == Kind::Bytes;
    }
    Val(Kind kind, detail::RcBlock* block) noexcept : kind_(kind) { payload_.block = block; }
    // Scalars carry no block: the common case costs a compare, not a call.
    void retain() const noexcept {
        if (on_heap(kind_)) retain_block();
    }
    void release() noexcept {
        if (on_heap(kind_)) release_block();
    }
    void retain_block() const noexcept;
    void release_block() noexcept;

    Payload payload_;
    Kind kind_;
};

static_assert(sizeof(Val) == 16);

// The type paths of the built-in typed values.
inline constexpr std::string_view kResultOkType = "::kiv::type/Result.Ok";
inline constexpr std::string_view kResultErrType = "::kiv::type/Result.Err";
inline constexpr std::string_view kCancellationType = "::kiv::run/Cancellation";
inline constexpr std::string_view kTypeKey = "$type";
inline constexpr std::string_view kValKey = "$val";

// Text helpers of the text forms.
std::string format_map_key(const Val& key);
std::string format_for_output(const Val& value, const Val* config);
std::string strip_type_wrappers(std::string_view text);
bool key_needs_quotes(std::string_view key);

}  // namespace kiv::val
