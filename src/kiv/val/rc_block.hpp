#pragma once
// The heap blocks behind Val. Internal to the value layer.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "kiv/val/boxed.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/val.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::val::detail {

struct RcBlock {
    mutable std::atomic<std::uint32_t> count{1};

    bool shared() const noexcept { return count.load(std::memory_order_acquire) != 1; }
};

// Count, length and bytes in one allocation; the bytes follow the header.
struct StrBlock : RcBlock {
    std::size_t size = 0;

    const char* data() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    char* data() noexcept { return reinterpret_cast<char*>(this + 1); }
    std::string_view view() const noexcept { return {data(), size}; }

    static StrBlock* make(std::string_view text);
    static void destroy(StrBlock* block) noexcept;
};

struct DecBlock : RcBlock {
    explicit DecBlock(const Dec& d) : value(d) {}
    Dec value;
};

struct VecBlock : RcBlock {
    explicit VecBlock(ValVec v) : items(std::move(v)) {}
    ValVec items;
};

struct MapBlock : RcBlock {
    explicit MapBlock(ValMap m) : map(std::move(m)) {}
    ValMap map;
};

struct BytesBlock : RcBlock {
    explicit BytesBlock(ByteVec b) : bytes(std::move(b)) {}
    ByteVec bytes;
};

struct BoxBlock : RcBlock {
    explicit BoxBlock(std::unique_ptr<BoxedValue> o) : object(std::move(o)) {}
    std::unique_ptr<BoxedValue> object;
};

}  // namespace kiv::val::detail
