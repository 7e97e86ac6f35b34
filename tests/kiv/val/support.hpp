#pragma once
// Small builders that keep value tables readable.

#include <memory>
#include <string_view>

#include "kiv/lang/cache/namespace_ref.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/type_ref.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/val.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::val::testing {

inline Val I(std::int64_t v) { return Val::integer(v); }
inline Val S(std::string_view v) { return Val::str(v); }
inline Val B(bool v) { return Val::boolean(v); }
inline Val D(std::string_view text) { return Val::dec(*Dec::parse(text)); }
inline Val Y(std::uint8_t v) { return Val::byte(v); }
inline Val N() { return Val::null(); }
inline Val V(std::initializer_list<Val> items) { return Val::vec(items); }
inline Val M(std::initializer_list<std::pair<Val, Val>> entries) { return Val::map(entries); }
inline Val Bs(std::initializer_list<std::uint8_t> bytes) { return Val::bytes(ByteVec(bytes)); }

inline Val fn_ref(std::string name, std::optional<std::uint8_t> arity) {
    return Val::boxed(std::make_unique<lang::function_ref::FunctionRef>(std::move(name), arity));
}
inline Val type_ref(std::string name, lang::type_ref::TypeRef::Variants variants = {}) {
    return Val::boxed(std::make_unique<lang::type_ref::TypeRef>(std::move(name), std::move(variants)));
}
inline Val ns_ref(std::string path, std::optional<std::string> metadata = std::nullopt) {
    return Val::boxed(std::make_unique<lang::cache::NamespaceRef>(std::move(path), std::move(metadata)));
}

inline std::uint64_t hash_of(const Val& v) {
    KeyedHasher hasher(1, 2);
    v.hash(hasher);
    return hasher.finish();
}

}  // namespace kiv::val::testing
