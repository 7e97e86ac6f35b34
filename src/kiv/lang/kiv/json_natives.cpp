#include "kiv/lang/kiv/json_natives.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "kiv/json/json.hpp"
#include "kiv/json/reader.hpp"
#include "kiv/lang/kiv/arity.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/val.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::kiv::json_natives {
namespace {

using ::kiv::val::Dec;
using ::kiv::val::Val;
using ::kiv::val::ValMap;
using ::kiv::val::ValVec;

// Containers open at once, writing as reading: what to-json writes,
// from-json can read back.
constexpr std::size_t max_depth = 128;

// Writes a value straight to text, without a document tree in between.
class ValWriter {
public:
    std::expected<std::string, std::string> write(const Val& value) {
        if (!put(value)) return std::unexpected("nesting deeper than " + std::to_string(max_depth) + " levels");
        return writer_.take();
    }

private:
    bool put(const Val& value) {
        switch (value.kind()) {
            case ::kiv::val::Kind::Int: writer_.number(value.as_int()); return true;
            case ::kiv::val::Kind::Dec: put_dec(value.as_dec()); return true;
            case ::kiv::val::Kind::Str: writer_.string(value.as_str()); return true;
            case ::kiv::val::Kind::Bool: writer_.boolean(value.as_bool()); return true;
            case ::kiv::val::Kind::Null: writer_.null(); return true;
            case ::kiv::val::Kind::Box: writer_.string(value.as_box().display()); return true;
            case ::kiv::val::Kind::Vec: return put_vec(value.as_vec());
            case ::kiv::val::Kind::Map: return put_map(value.as_map());
            case ::kiv::val::Kind::Byte:
                return put_marked("Byte", [&] { writer_.number(std::int64_t{value.as_byte()}); });
            case ::kiv::val::Kind::Bytes:
                return put_marked("Bytes", [&] {
                    writer_.begin_array();
                    for (const std::uint8_t byte : value.as_bytes()) writer_.number(std::int64_t{byte});
                    writer_.end_array();
                });
        }
        return true;
    }

    // A number with the decimal's own text when that is a number literal;
    // "NaN", "Inf" and "-Inf" are not, and go as strings.
    void put_dec(const Dec& dec) {
        const std::string text = dec.to_string();
        if (::kiv::json::is_number_literal(text)) {
            writer_.number(std::string_view(text));
        } else {
            writer_.string(text);
        }
    }

    bool open(bool is_object) {
        if (depth_ == max_depth) return false;
        ++depth_;
        if (is_object) {
            writer_.begin_object();
        } else {
            writer_.begin_array();
        }
        return true;
    }

    void close(bool is_object) {
        --depth_;
        if (is_object) {
            writer_.end_object();
        } else {
            writer_.end_array();
        }
    }

    bool put_vec(const ValVec& items) {
        if (!open(false)) return false;
        for (const Val& item : items)
            if (!put(item)) return false;
        close(false);
        return true;
    }

    // Str keys are unique already and go as they are; only other keys can
    // come out alike and need merging.
    bool put_map(const ValMap& map) {
        if (!open(true)) return false;
        if (std::ranges::all_of(map, [](const auto& entry) { return entry.first.is_str(); })) {
            for (const auto& [key, value] : map)
                if (!put_member(key.as_str(), value)) return false;
        } else {
            for (const auto& [name, value] : merged_members(map))
                if (!put_member(name, *value)) return false;
        }
        close(true);
        return true;
    }

    bool put_member(std::string_view name, const Val& value) {
        writer_.key(name);
        return put(value);
    }

    // {"$type": <type>, "data": <written by put_data>}
    template <class PutData>
    bool put_marked(std::string_view type, PutData put_data) {
        if (!open(true)) return false;
        writer_.key("$type");
        writer_.string(type);
        writer_.key("data");
        put_data();
        close(true);
        return true;
    }

    // The members of a map as object members: a key that is not a Str goes
    // by its display text, and keys that come out alike make one member at
    // the first one's place with the last one's value.
    static std::vector<std::pair<std::string, const Val*>> merged_members(const ValMap& map) {
        std::vector<std::pair<std::string, const Val*>> members;
        members.reserve(map.size());
        std::unordered_map<std::string, std::size_t> positions;
        for (const auto& [key, value] : map) {
            std::string name = key.is_str() ? std::string(key.as_str()) : key.to_string();
            const auto [at, added] = positions.try_emplace(name, members.size());
            if (added) {
                members.emplace_back(std::move(name), &value);
            } else {
                members[at->second].second = &value;
            }
        }
        return members;
    }

    ::kiv::json::Writer writer_;
    std::size_t depth_ = 0;
};

// An Int when the literal is a 64-bit integer, else a Dec when the decimal
// reader takes it, else the literal as text.
Val number_value(std::string_view literal) {
    std::int64_t integer = 0;
    const char* end = literal.data() + literal.size();
    if (const auto read = std::from_chars(literal.data(), end, integer); read.ec == std::errc() && read.ptr == end)
        return Val::integer(integer);
    if (const auto decimal = Dec::parse(literal)) return Val::dec(*decimal);
    return Val::str(literal);
}

// Builds the value of a document from the reader's events. Finished values
// wait on one stack until their container closes, which then takes them.
class ValReader {
public:
    void null() { pending_.push_back(Val::null()); }
    void boolean(bool value) { pending_.push_back(Val::boolean(value)); }
    void number(std::string_view literal) { pending_.push_back(number_value(literal)); }
    void string(std::string_view text) { pending_.push_back(Val::str(text)); }
    void key(std::string_view name) { pending_.push_back(Val::str(name)); }
    void begin_array() { starts_.push_back(pending_.size()); }
    void begin_object() { starts_.push_back(pending_.size()); }

    void end_array() {
        const auto start = close();
        ValVec items(std::make_move_iterator(start), std::make_move_iterator(pending_.end()));
        replace_from(start, Val::vec(std::move(items)));
    }

    // A repeated key keeps its first place and takes the later value.
    void end_object() {
        const auto start = close();
        ValMap members;
        members.reserve(static_cast<std::size_t>(pending_.end() - start) / 2);
        for (auto member = start; member != pending_.end(); member += 2)
            members.insert(std::move(member[0]), std::move(member[1]));
        replace_from(start, Val::map(std::move(members)));
    }

    Val take() { return std::move(pending_.back()); }

private:
    std::vector<Val>::iterator close() {
        const std::size_t start = starts_.back();
        starts_.pop_back();
        return pending_.begin() + static_cast<std::ptrdiff_t>(start);
    }

    void replace_from(std::vector<Val>::iterator start, Val value) {
        pending_.erase(start, pending_.end());
        pending_.push_back(std::move(value));
    }

    std::vector<Val> pending_;
    std::vector<std::size_t> starts_;
};

KivlibResult to_json(KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message("::kiv::json/to-json", 1, args.size()));
    auto text = ValWriter().write(args[0]);
    if (!text) return std::unexpected("Failed to serialize to JSON: " + text.error());
    return Val::from_string(std::move(*text));
}

KivlibResult from_json(KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message("::kiv::json/from-json", 1, args.size()));
    if (!args[0].is_str()) return std::unexpected(std::string("from-json expects a string argument"));
    ValReader reader;
    const auto read = ::kiv::json::read_events(args[0].as_str(), reader, {.max_depth = max_depth});
    if (!read) return std::unexpected("Failed to parse JSON: " + read.error().message);
    return reader.take();
}

}  // namespace

std::vector<NativeImplementation> natives() {
    return {
        {"::kiv::json/to-json", KivlibFunction::Regular{to_json}},
        {"::kiv::json/from-json", KivlibFunction::Regular{from_json}},
    };
}

}  // namespace kiv::lang::kiv::json_natives
