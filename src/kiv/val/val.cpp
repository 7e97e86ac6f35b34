// Construction, ownership and copy-on-write of values.

#include "kiv/val/val.hpp"

#include <cassert>
#include <cstring>
#include <new>

#include "kiv/json/value.hpp"
#include "kiv/val/rc_block.hpp"

namespace kiv::val {

using namespace detail;

std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::Int: return "Int";
        case Kind::Dec: return "Dec";
        case Kind::Str: return "Str";
        case Kind::Bool: return "Bool";
        case Kind::Vec: return "Vec";
        case Kind::Map: return "Map";
        case Kind::Box: return "Box";
        case Kind::Byte: return "Byte";
        case Kind::Bytes: return "Bytes";
        case Kind::Null: return "Null";
    }
    return "Null";
}

StrBlock* StrBlock::make(std::string_view text) {
    void* memory = ::operator new(sizeof(StrBlock) + text.size());
    auto* block = new (memory) StrBlock();
    block->size = text.size();
    if (!text.empty()) std::memcpy(block->data(), text.data(), text.size());
    return block;
}

void StrBlock::destroy(StrBlock* block) noexcept {
    const std::size_t bytes = sizeof(StrBlock) + block->size;
    block->~StrBlock();
    ::operator delete(block, bytes);
}

// --- ownership ---------------------------------------------------------------

Val& Val::operator=(const Val& other) noexcept {
    if (this != &other) {
        other.retain();
        release();
        payload_ = other.payload_;
        kind_ = other.kind_;
    }
    return *this;
}

Val& Val::operator=(Val&& other) noexcept {
    if (this != &other) {
        release();
        payload_ = other.payload_;
        kind_ = other.kind_;
        other.kind_ = Kind::Null;
    }
    return *this;
}

void Val::retain_block() const noexcept { payload_.block->count.fetch_add(1, std::memory_order_relaxed); }

void Val::release_block() noexcept {
    RcBlock* block = payload_.block;
    if (block->count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    switch (kind_) {
        case Kind::Str: StrBlock::destroy(static_cast<StrBlock*>(block)); break;
        case Kind::Dec: delete static_cast<DecBlock*>(block); break;
        case Kind::Vec: delete static_cast<VecBlock*>(block); break;
        case Kind::Map: delete static_cast<MapBlock*>(block); break;
        case Kind::Bytes: delete static_cast<BytesBlock*>(block); break;
        case Kind::Box: delete static_cast<BoxBlock*>(block); break;
        default: break;
    }
}

// --- construction ------------------------------------------------------------

Val Val::integer(std::int64_t value) noexcept {
    Val v;
    v.kind_ = Kind::Int;
    v.payload_.i = value;
    return v;
}

Val Val::boolean(bool value) noexcept {
    Val v;
    v.kind_ = Kind::Bool;
    v.payload_.i = 0;
    v.payload_.b = value;
    return v;
}

Val Val::byte(std::uint8_t value) noexcept {
    Val v;
    v.kind_ = Kind::Byte;
    v.payload_.i = 0;
    v.payload_.byte = value;
    return v;
}

Val Val::dec(const Dec& value) { return Val(Kind::Dec, new DecBlock(value)); }
Val Val::from_string(std::string&& text) {
    Val v(Kind::Str, StrBlock::make(text));
    std::string().swap(text);
    return v;
}
Val Val::from_str_slice(std::string_view text) { return Val(Kind::Str, StrBlock::make(text)); }
Val Val::vec(ValVec items) { return Val(Kind::Vec, new VecBlock(std::move(items))); }
Val Val::map(ValMap entries) { return Val(Kind::Map, new MapBlock(std::move(entries))); }
Val Val::map(std::initializer_list<std::pair<Val, Val>> entries) { return map(ValMap(entries)); }
Val Val::new_map() { return map(ValMap()); }
Val Val::bytes(ByteVec data) { return Val(Kind::Bytes, new BytesBlock(std::move(data))); }
Val Val::boxed(std::unique_ptr<BoxedValue> object) {
    assert(object);
    return Val(Kind::Box, new BoxBlock(std::move(object)));
}

Val Val::typed(std::string_view type_path, Val payload) {
    ValMap m;
    m.reserve(2);
    m.insert(Val::str(kTypeKey), Val::str(type_path));
    m.insert(Val::str(kValKey), std::move(payload));
    return map(std::move(m));
}
Val Val::result_ok(Val payload) { return typed(kResultOkType, std::move(payload)); }
Val Val::result_err(Val payload) { return typed(kResultErrType, std::move(payload)); }

// --- accessors ---------------------------------------------------------------

const Dec& Val::as_dec() const noexcept { return static_cast<const DecBlock*>(payload_.block)->value; }
std::string_view Val::as_str() const noexcept { return static_cast<const StrBlock*>(payload_.block)->view(); }
const ValVec& Val::as_vec() const noexcept { return static_cast<const VecBlock*>(payload_.block)->items; }
const ValMap& Val::as_map() const noexcept { return static_cast<const MapBlock*>(payload_.block)->map; }
const ByteVec& Val::as_bytes() const noexcept { return static_cast<const BytesBlock*>(payload_.block)->bytes; }
const BoxedValue& Val::as_box() const noexcept { return *static_cast<const BoxBlock*>(payload_.block)->object; }

// Copy-on-write: a shared block is replaced by a private copy before writing.
ValVec& Val::vec_mut() {
    assert(is_vec());
    if (payload_.block->shared()) *this = vec(as_vec());
    return static_cast<VecBlock*>(payload_.block)->items;
}

ValMap& Val::map_mut() {
    assert(is_map());
    if (payload_.block->shared()) *this = map(as_map());
    return static_cast<MapBlock*>(payload_.block)->map;
}

ByteVec& Val::bytes_mut() {
    assert(is_bytes());
    if (payload_.block->shared()) *this = bytes(as_bytes());
    return static_cast<BytesBlock*>(payload_.block)->bytes;
}

BoxedValue& Val::box_mut() {
    assert(is_box());
    if (payload_.block->shared()) *this = boxed(as_box().clone_box());
    return *static_cast<BoxBlock*>(payload_.block)->object;
}

const Val* Val::get(std::string_view key) const noexcept { return is_map() ? as_map().get(key) : nullptr; }

// --- map ---------------------------------------------------------------------

ValMap::ValMap() : table_(0, [] {
                              auto [k0, k1] = next_map_seed();
                              return detail::MapKeyHash{.key0 = k0, .key1 = k1};
                          }()) {}

ValMap::ValMap(std::initializer_list<Entry> entries) : ValMap() {
    table_.reserve(entries.size());
    for (const auto& [k, v] : entries) insert(k, v);
}

const Val* ValMap::get(const Val& key) const noexcept {
    auto it = table_.find(key);
    return it == table_.end() ? nullptr : &it->second;
}

const Val* ValMap::get(std::string_view key) const noexcept {
    auto it = table_.find(key);
    return it == table_.end() ? nullptr : &it->second;
}

Val* ValMap::get_mut(const Val& key) noexcept {
    auto it = table_.find(key);
    return it == table_.end() ? nullptr : &it.value();
}

Val* ValMap::get_mut(std::string_view key) noexcept {
    auto it = table_.find(key);
    return it == table_.end() ? nullptr : &it.value();
}

void ValMap::insert(Val key, Val value) { table_.insert_or_assign(std::move(key), std::move(value)); }

bool ValMap::erase(const Val& key) { return table_.erase(key) > 0; }

const json::Value* ValMap::get_data(const json::Object& object) noexcept { return object.find("data"); }

std::size_t detail::MapKeyHash::operator()(const Val& key) const noexcept {
    KeyedHasher hasher(key0, key1);
    key.hash(hasher);
    return hasher.finish();
}

// Must feed exactly what Val::hash feeds for a Str.
std::size_t detail::MapKeyHash::operator()(std::string_view text_key) const noexcept {
    KeyedHasher hasher(key0, key1);
    hasher.write_usize(static_cast<std::size_t>(Kind::Str));
    hasher.write_str(text_key);
    return hasher.finish();
}

}  // namespace kiv::val
