// JSON text straight to values, without a document tree in between. The
// result is the one from_json_value gives for the parsed document: outside
// data, so "$box" objects stay maps.

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/json/reader.hpp"
#include "kiv/val/json_rules.hpp"
#include "kiv/val/val.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::val {

namespace {

// Documents tend to repeat their keys (arrays of records): a key met again
// shares the text made the first time, which saves an allocation per member.
// A direct-mapped table: fixed in size whatever the input, and a collision
// only costs the sharing of one key. Made once a document has shown enough
// keys, so that small documents do not pay for it.
class KeyMemo {
public:
    Val key(std::string_view text) {
        if (slots_ == nullptr) {
            if (++keys_seen_ < kKeysBeforeTable) return Val::from_str_slice(text);
            slots_ = std::make_unique<Val[]>(kSlots);
        }
        if (text.size() > kMaxLength) return Val::from_str_slice(text);
        Val& slot = slots_[std::hash<std::string_view>{}(text) % kSlots];
        if (!slot.is_str() || slot.as_str() != text) slot = Val::from_str_slice(text);
        return slot;
    }

private:
    static constexpr std::size_t kKeysBeforeTable = 64;
    static constexpr std::size_t kSlots = 256;
    static constexpr std::size_t kMaxLength = 64;

    std::size_t keys_seen_ = 0;
    std::unique_ptr<Val[]> slots_;
};

// Finished values wait on one stack until their container closes: elements
// of an array, keys and values alternating in an object. The container is
// then built at its exact size and the stack's room is reused, so reading
// costs little beyond the values themselves.
class ValBuilder {
public:
    void null() { pending_.push_back(Val::null()); }
    void boolean(bool value) { pending_.push_back(Val::boolean(value)); }
    void number(std::string_view literal) { pending_.push_back(json_rules::number_to_val(literal)); }
    void string(std::string_view text) { pending_.push_back(Val::from_str_slice(text)); }
    void begin_array() { open_.push_back(Container{pending_.size(), std::nullopt, std::nullopt}); }
    void begin_object() { open_.push_back(Container{pending_.size(), std::nullopt, std::nullopt}); }

    void key(std::string_view name) {
        Container& top = open_.back();
        // A repeated key's last value counts, as in the document tree.
        if (name == kTypeKey) top.type_key = pending_.size();
        if (name == json_rules::kDataKey) top.data_key = pending_.size();
        pending_.push_back(keys_.key(name));
    }

    void end_array() {
        const std::size_t start = close().start;
        ValVec items(std::make_move_iterator(pending_.begin() + static_cast<std::ptrdiff_t>(start)),
                     std::make_move_iterator(pending_.end()));
        replace_from(start, Val::vec(std::move(items)));
    }

    void end_object() {
        const Container object = close();
        json_rules::ObjectRule rule = json_rules::object_rule(text_after(object.type_key), text_after(object.data_key));
        if (rule.bytes) {
            replace_from(object.start, std::move(*rule.bytes));
            return;
        }
        const Val* type = rule.type_first ? &pending_[*object.type_key + 1] : nullptr;
        replace_from(object.start, map_of(std::span(pending_).subspan(object.start), type));
    }

    Val take() { return std::move(pending_.back()); }

private:
    struct Container {
        std::size_t start;                    // of its items on the pending stack
        std::optional<std::size_t> type_key;  // where the last "$type" key is
        std::optional<std::size_t> data_key;  // where the last "data" key is
    };

    Container close() {
        const Container top = open_.back();
        open_.pop_back();
        return top;
    }

    // The value after the key at `key_at`, when it is text.
    std::optional<std::string_view> text_after(std::optional<std::size_t> key_at) const {
        if (!key_at) return std::nullopt;
        const Val& value = pending_[*key_at + 1];
        if (!value.is_str()) return std::nullopt;
        return value.as_str();
    }

    // The members in order; with `type`, "$type" leads with that value.
    // A repeated key keeps its first position and takes the later value, so
    // the "$type" members met again in the loop leave it where it is.
    static Val map_of(std::span<Val> members, const Val* type) {
        ValMap map;
        map.reserve(members.size() / 2);
        if (type != nullptr) map.insert(Val::str(kTypeKey), *type);
        for (std::size_t i = 0; i < members.size(); i += 2)
            map.insert(std::move(members[i]), std::move(members[i + 1]));
        return Val::map(std::move(map));
    }

    void replace_from(std::size_t start, Val value) {
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(start), pending_.end());
        pending_.push_back(std::move(value));
    }

    std::vector<Container> open_;
    std::vector<Val> pending_;
    KeyMemo keys_;
};

}  // namespace

std::expected<Val, json::ParseError> Val::from_json_text(std::string_view text, json::ParseOptions options) {
    ValBuilder builder;
    if (auto read = json::read_events(text, builder, options); !read) return std::unexpected(std::move(read.error()));
    return builder.take();
}

}  // namespace kiv::val
