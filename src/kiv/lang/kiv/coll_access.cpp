#include "kiv/lang/kiv/coll_access.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/coll_chars.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::kiv::coll_access {
namespace {

using ::kiv::val::Kind;
using ::kiv::val::Val;
using ::kiv::val::ValVec;

Val integer_of(std::size_t number) { return Val::integer(static_cast<std::int64_t>(number)); }

Val characters_without_first(std::string_view text) {
    if (text.empty()) return Val::str("");
    return Val::str(text.substr(coll_chars::at(text, 0)->size()));
}

Val characters_without_last(std::string_view text) {
    return Val::str(text.substr(0, text.size() - coll_chars::last(text).size()));
}

Val positions(std::size_t count) {
    ValVec indexes;
    indexes.reserve(count);
    for (std::size_t index = 0; index < count; ++index) indexes.push_back(integer_of(index));
    return Val::vec(std::move(indexes));
}

Val elements_between(const ValVec& elements, std::size_t drop_front, std::size_t drop_back) {
    if (elements.size() <= drop_front + drop_back) return Val::vec(ValVec{});
    return Val::vec(ValVec(elements.begin() + static_cast<std::ptrdiff_t>(drop_front),
                           elements.end() - static_cast<std::ptrdiff_t>(drop_back)));
}

// --- natives of one argument --------------------------------------------------
// Each reads the collection, or gives nothing for a kind it refuses.

std::optional<Val> first(const Val& coll) {
    if (coll.is_str()) {
        const auto character = coll_chars::at(coll.as_str(), 0);
        return character ? Val::str(*character) : Val::null();
    }
    if (coll.is_vec()) return coll.as_vec().empty() ? Val::null() : coll.as_vec().front();
    return std::nullopt;
}

std::optional<Val> last(const Val& coll) {
    if (coll.is_str()) return coll.as_str().empty() ? Val::null() : Val::str(coll_chars::last(coll.as_str()));
    if (coll.is_vec()) return coll.as_vec().empty() ? Val::null() : coll.as_vec().back();
    return std::nullopt;
}

std::optional<Val> rest(const Val& coll) {
    if (coll.is_str()) return characters_without_first(coll.as_str());
    if (coll.is_vec()) return elements_between(coll.as_vec(), 1, 0);
    if (coll.is_null()) return Val::vec(ValVec{});
    return std::nullopt;
}

std::optional<Val> butlast(const Val& coll) {
    if (coll.is_str()) return characters_without_last(coll.as_str());
    if (coll.is_vec()) return elements_between(coll.as_vec(), 0, 1);
    if (coll.is_null()) return Val::vec(ValVec{});
    return std::nullopt;
}

std::optional<Val> keys(const Val& coll) {
    if (coll.is_str()) return positions(coll_chars::count(coll.as_str()));
    if (coll.is_vec()) return positions(coll.as_vec().size());
    if (!coll.is_map()) return std::nullopt;
    ValVec keys;
    keys.reserve(coll.as_map().size());
    for (const auto& entry : coll.as_map()) keys.push_back(entry.first);
    return Val::vec(std::move(keys));
}

std::optional<Val> values(const Val& coll) {
    if (coll.is_str()) return Val::vec(coll_chars::values(coll.as_str()));
    if (coll.is_vec()) return coll;
    if (!coll.is_map()) return std::nullopt;
    ValVec values;
    values.reserve(coll.as_map().size());
    for (const auto& entry : coll.as_map()) values.push_back(entry.second);
    return Val::vec(std::move(values));
}

std::optional<Val> count(const Val& coll) {
    switch (coll.kind()) {
        case Kind::Str: return integer_of(coll_chars::count(coll.as_str()));
        case Kind::Vec: return integer_of(coll.as_vec().size());
        case Kind::Map: return integer_of(coll.as_map().size());
        default: return std::nullopt;
    }
}

std::optional<Val> length(const Val& coll) {
    switch (coll.kind()) {
        case Kind::Str: return integer_of(coll.as_str().size());
        case Kind::Vec: return integer_of(coll.as_vec().size());
        case Kind::Map: return integer_of(coll.as_map().size());
        case Kind::Bytes: return integer_of(coll.as_bytes().size());
        default: return std::nullopt;
    }
}

std::optional<Val> is_empty(const Val& coll) {
    switch (coll.kind()) {
        case Kind::Str: return Val::boolean(coll.as_str().empty());
        case Kind::Vec: return Val::boolean(coll.as_vec().empty());
        case Kind::Map: return Val::boolean(coll.as_map().empty());
        case Kind::Null: return Val::boolean(true);
        default: return std::nullopt;
    }
}

// Its own rule, unlike the truthiness of conditions: zero, empty texts and
// empty collections are false, and an Err result is an ordinary map.
std::optional<Val> is_truthy(const Val& value) {
    switch (value.kind()) {
        case Kind::Int: return Val::boolean(value.as_int() != 0);
        case Kind::Dec: return Val::boolean(!value.as_dec().is_zero());
        case Kind::Str: return Val::boolean(!value.as_str().empty());
        case Kind::Bool: return value;
        case Kind::Vec: return Val::boolean(!value.as_vec().empty());
        case Kind::Map: return Val::boolean(!value.as_map().empty());
        case Kind::Null: return Val::boolean(false);
        case Kind::Box:
        case Kind::Byte:
        case Kind::Bytes: return Val::boolean(true);
    }
    return Val::boolean(true);
}

struct OneArgumentNative {
    std::string_view name;
    std::string_view refused;  // the message for a kind the native does not take
    std::optional<Val> (*read)(const Val&);
};

constexpr OneArgumentNative one_argument_natives[] = {
    {"::kiv::coll/first", "first requires a collection", &first},
    {"::kiv::coll/last", "last requires a collection", &last},
    {"::kiv::coll/rest", "rest requires a collection", &rest},
    {"::kiv::coll/butlast", "butlast requires a collection", &butlast},
    {"::kiv::coll/keys", "keys requires a collection", &keys},
    {"::kiv::coll/values", "values requires a collection", &values},
    {"::kiv::coll/count", "count requires a collection", &count},
    {"::kiv::coll/length", "length expects collection (Vec, Map, Str, or Bytes)", &length},
    {"::kiv::coll/is-empty", "is-empty requires a collection", &is_empty},
    {"::kiv::bool/is-truthy", "", &is_truthy},
};

KivlibFunction::Body body_of(const OneArgumentNative& native) {
    return KivlibFunction::Regular{[&native](KivlibArgs args) -> KivlibResult {
        if (args.size() != 1) return std::unexpected(arity_message(native.name, 1, args.size()));
        auto answer = native.read(args[0]);
        if (!answer) return std::unexpected(std::string(native.refused));
        return std::move(*answer);
    }};
}

// --- get and nth -------------------------------------------------------------

// A non-negative Int index, as a position.
std::optional<std::size_t> position_of(std::int64_t index) {
    if (index < 0) return std::nullopt;
    return static_cast<std::size_t>(index);
}

std::optional<Val> character_at(std::string_view text, std::optional<std::size_t> index) {
    if (!index) return std::nullopt;
    const auto character = coll_chars::at(text, *index);
    if (!character) return std::nullopt;
    return Val::str(*character);
}

std::optional<Val> element_at(const ValVec& elements, std::optional<std::size_t> index) {
    if (!index || *index >= elements.size()) return std::nullopt;
    return elements[*index];
}

KivlibResult get(KivlibArgs args) {
    if (args.size() != 2 && args.size() != 3)
        return std::unexpected(std::string("::kiv::coll/get expects 2 or 3 arguments (coll, key, [not-found])"));
    const Val& coll = args[0];
    const Val& key = args[1];
    const Val not_found = args.size() == 3 ? args[2] : Val::null();
    const auto or_not_found = [&not_found](std::optional<Val> found) { return found ? std::move(*found) : not_found; };
    const auto index_message = [](std::string_view kind) {
        return std::unexpected("::kiv::coll/get: " + std::string(kind) + " index must be an Int");
    };
    switch (coll.kind()) {
        case Kind::Str:
            if (!key.is_int()) return index_message("Str");
            return or_not_found(character_at(coll.as_str(), position_of(key.as_int())));
        case Kind::Vec:
            if (!key.is_int()) return index_message("Vec");
            return or_not_found(element_at(coll.as_vec(), position_of(key.as_int())));
        case Kind::Map: {
            const Val* value = coll.as_map().get(key);
            return value ? *value : not_found;
        }
        case Kind::Bytes: {
            if (!key.is_int()) return index_message("Bytes");
            const auto& bytes = coll.as_bytes();
            const auto index = position_of(key.as_int());
            if (!index || *index >= bytes.size()) return not_found;
            return Val::integer(bytes[*index]);
        }
        default: return std::unexpected(std::string("::kiv::coll/get expects collection (Map, Vec, Str, or Bytes)"));
    }
}

KivlibResult nth(KivlibArgs args) {
    if (args.size() != 2) return std::unexpected(arity_message("::kiv::coll/nth", 2, args.size()));
    const Val& coll = args[0];
    if (!args[1].is_int()) return std::unexpected(std::string("nth requires an integer index"));
    // Read unsigned, a negative index lies past every end.
    const auto index = std::optional(static_cast<std::size_t>(static_cast<std::uint64_t>(args[1].as_int())));
    if (coll.is_str()) return character_at(coll.as_str(), index).value_or(Val::null());
    if (coll.is_vec()) return element_at(coll.as_vec(), index).value_or(Val::null());
    return std::unexpected(std::string("nth requires a collection"));
}

}  // namespace

std::vector<NativeImplementation> natives() {
    std::vector<NativeImplementation> implementations{
        {"::kiv::coll/get", KivlibFunction::Regular{&get}},
        {"::kiv::coll/nth", KivlibFunction::Regular{&nth}},
    };
    for (const auto& native : one_argument_natives) implementations.push_back({native.name, body_of(native)});
    return implementations;
}

}  // namespace kiv::lang::kiv::coll_access
