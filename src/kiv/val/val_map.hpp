#pragma once
// The insertion-ordered map of Map values.
//
// Keys are any values, hashed with Val::hash through a keyed hasher seeded
// per map and compared with Val::key_eq. Iteration follows insertion order;
// replacing the value of a present key keeps its position.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <tsl/ordered_map.h>

#include "kiv/val/hasher.hpp"
#include "kiv/val/val.hpp"

namespace kiv::json {
class Object;
class Value;
}  // namespace kiv::json

namespace kiv::val {

namespace detail {

struct MapKeyHash {
    using is_transparent = void;
    std::uint64_t key0 = 0;
    std::uint64_t key1 = 0;
    std::size_t operator()(const Val& key) const noexcept;
    std::size_t operator()(std::string_view text_key) const noexcept;
};

struct MapKeyEq {
    using is_transparent = void;
    bool operator()(const Val& a, const Val& b) const noexcept { return a.key_eq(b); }
    bool operator()(const Val& a, std::string_view b) const noexcept { return a.is_str() && a.as_str() == b; }
    bool operator()(std::string_view a, const Val& b) const noexcept { return b.is_str() && b.as_str() == a; }
};

}  // namespace detail

class ValMap {
public:
    using Entry = std::pair<Val, Val>;
    using Table = tsl::ordered_map<Val, Val, detail::MapKeyHash, detail::MapKeyEq, std::allocator<Entry>,
                                   std::vector<Entry>>;

    // A fresh map draws a new seed; copies keep the seed of their source.
    ValMap();
    ValMap(std::initializer_list<Entry> entries);

    std::size_t size() const noexcept { return table_.size(); }
    bool empty() const noexcept { return table_.empty(); }
    void reserve(std::size_t count) { table_.reserve(count); }

    // Entries in insertion order.
    const std::vector<Entry>& entries() const noexcept { return table_.values_container(); }
    auto begin() const noexcept { return entries().begin(); }
    auto end() const noexcept { return entries().end(); }
    const Entry& nth(std::size_t index) const { return entries()[index]; }

    const Val* get(const Val& key) const noexcept;
    const Val* get(std::string_view key) const noexcept;
    Val* get_mut(const Val& key) noexcept;
    Val* get_mut(std::string_view key) noexcept;
    bool contains(const Val& key) const noexcept { return get(key) != nullptr; }
    bool contains(std::string_view key) const noexcept { return get(key) != nullptr; }

    // A present key keeps its position; a new key goes last.
    void insert(Val key, Val value);
    void insert(std::string_view key, Val value) { insert(Val::str(key), std::move(value)); }
    // Removes a key and keeps the order of the rest.
    bool erase(const Val& key);

    // The member "data" of a JSON object (a marked bytes object, say), or nullptr.
    static const json::Value* get_data(const json::Object& object) noexcept;

    std::pair<std::uint64_t, std::uint64_t> seed() const noexcept {
        const auto& h = table_.hash_function();
        return {h.key0, h.key1};
    }

private:
    Table table_;
};

}  // namespace kiv::val
