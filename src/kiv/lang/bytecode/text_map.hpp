#pragma once
// Maps keyed by text for compiled-program records: seeded per map, like
// the value maps, since the keys come from source.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tsl/ordered_map.h>

#include "kiv/val/hasher.hpp"

namespace kiv::lang::bytecode {

struct TextHash {
    using is_transparent = void;
    std::uint64_t key0;
    std::uint64_t key1;
    TextHash() { std::tie(key0, key1) = ::kiv::val::next_map_seed(); }
    std::size_t operator()(std::string_view text) const noexcept {
        ::kiv::val::KeyedHasher hasher(key0, key1);
        hasher.write_str(text);
        return hasher.finish();
    }
};

// Unspecified iteration order.
template <class V>
using TextHashMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// Insertion order; replacing a value keeps its position.
template <class V>
using TextOrderedMap = tsl::ordered_map<std::string, V, TextHash, std::equal_to<>,
                                        std::allocator<std::pair<std::string, V>>,
                                        std::vector<std::pair<std::string, V>>>;

}  // namespace kiv::lang::bytecode
