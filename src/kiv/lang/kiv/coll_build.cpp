#include "kiv/lang/kiv/coll_build.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/coll_chars.hpp"
#include "kiv/lang/kiv/coll_form.hpp"
#include "kiv/lang/kiv/coll_range.hpp"
#include "kiv/log.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::kiv::coll_build {
namespace {

using ::kiv::val::ByteVec;
using ::kiv::val::Kind;
using ::kiv::val::Val;
using ::kiv::val::ValMap;
using ::kiv::val::ValVec;

spdlog::logger& logger() {
    static spdlog::logger& target = ::kiv::log::target("kiv::lang::kiv::coll");
    return target;
}

// The elements of a Vec, or the characters of a Str as one-character Strs;
// nothing for other kinds. A Vec is shared, not copied.
std::optional<Val> sequence_of(const Val& coll) {
    if (coll.is_vec()) return coll;
    if (coll.is_str()) return Val::vec(coll_chars::values(coll.as_str()));
    return std::nullopt;
}

// Argument kinds for the log; values are never logged, they may be secret.
std::string kinds_of(KivlibArgs args) {
    std::string kinds = "[";
    for (const auto& arg : args) {
        if (kinds.size() > 1) kinds += ", ";
        kinds += ::kiv::val::kind_name(arg.kind());
    }
    return kinds + "]";
}

// --- concat --------------------------------------------------------------------

enum class ConcatMode { Text, Bytes, List };

std::optional<ConcatMode> concat_mode(KivlibArgs args) {
    const auto any = [&args](auto test) { return std::any_of(args.begin(), args.end(), test); };
    const auto all = [&args](auto test) { return std::all_of(args.begin(), args.end(), test); };
    if (any([](const Val& arg) { return arg.is_str(); })) return ConcatMode::Text;
    if (all([](const Val& arg) { return arg.is_bytes() || arg.is_null(); })) return ConcatMode::Bytes;
    if (all([](const Val& arg) { return arg.is_vec() || arg.is_null(); })) return ConcatMode::List;
    return std::nullopt;
}

template <class Items, class Write>
void write_bracketed(std::string& out, char open, const Items& items, char close, Write write) {
    out += open;
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ", ";
        first = false;
        write(item);
    }
    out += close;
}

void append_text(std::string& out, const Val& arg) {
    switch (arg.kind()) {
        case Kind::Str: out += arg.as_str(); break;
        case Kind::Int: out += std::to_string(arg.as_int()); break;
        case Kind::Dec: out += arg.as_dec().to_string(); break;
        case Kind::Bool: out += arg.as_bool() ? "true" : "false"; break;
        case Kind::Byte: out += std::to_string(arg.as_byte()); break;
        case Kind::Box: out += arg.as_box().display(); break;
        case Kind::Null: break;
        case Kind::Vec:
            write_bracketed(out, '[', arg.as_vec(), ']', [&out](const Val& element) { element.fmt_debug(out); });
            break;
        case Kind::Map:
            write_bracketed(out, '{', arg.as_map(), '}', [&out](const ValMap::Entry& entry) {
                entry.first.fmt_debug(out);
                out += ": ";
                entry.second.fmt_debug(out);
            });
            break;
        case Kind::Bytes:
            write_bracketed(out, '[', arg.as_bytes(), ']', [&out](std::uint8_t byte) { out += std::to_string(byte); });
            break;
    }
}

Val concatenated(ConcatMode mode, KivlibArgs args) {
    std::string text;
    ByteVec bytes;
    ValVec elements;
    for (std::size_t position = 0; position < args.size(); ++position) {
        const Val& arg = args[position];
        if (arg.is_null()) {
            logger().debug("VM: concat ignoring null argument at position {}", position + 1);
            continue;
        }
        switch (mode) {
            case ConcatMode::Text: append_text(text, arg); break;
            case ConcatMode::Bytes: bytes.insert(bytes.end(), arg.as_bytes().begin(), arg.as_bytes().end()); break;
            case ConcatMode::List: elements.insert(elements.end(), arg.as_vec().begin(), arg.as_vec().end()); break;
        }
    }
    switch (mode) {
        case ConcatMode::Text: return Val::from_string(std::move(text));
        case ConcatMode::Bytes: return Val::bytes(std::move(bytes));
        case ConcatMode::List: break;
    }
    return Val::vec(std::move(elements));
}

KivlibResult concat(KivlibArgs args) {
    if (args.size() < 2)
        return failure("::kiv::coll/concat expects at least 2 arguments, got " + std::to_string(args.size()));
    if (logger().should_log(spdlog::level::debug))
        logger().debug("VM: concat called with {} arguments: {}", args.size(), kinds_of(args));
    const auto mode = concat_mode(args);
    if (!mode) {
        logger().error("VM: concat unsupported argument mix: {}", kinds_of(args));
        return failure("concat expects all arguments to be strings, vectors, or bytes");
    }
    return concatenated(*mode, args);
}

// --- interleave, zipmap, merge, assoc ------------------------------------------

KivlibResult interleave(KivlibArgs args) {
    std::vector<Val> sequences;
    sequences.reserve(args.size());
    std::size_t longest = 0;
    std::size_t total = 0;
    for (const auto& arg : args) {
        auto sequence = sequence_of(arg);
        if (!sequence) return failure("interleave requires collections");
        longest = std::max(longest, sequence->as_vec().size());
        total += sequence->as_vec().size();
        sequences.push_back(std::move(*sequence));
    }
    ValVec woven;
    woven.reserve(total);
    for (std::size_t position = 0; position < longest; ++position) {
        for (const auto& sequence : sequences)
            if (position < sequence.as_vec().size()) woven.push_back(sequence.as_vec()[position]);
    }
    return Val::vec(std::move(woven));
}

KivlibResult zipmap(KivlibArgs args) {
    if (args.size() != 2) return failure(arity_message("::kiv::coll/zipmap", 2, args.size()));
    const auto keys = sequence_of(args[0]);
    if (!keys) return failure("zipmap keys must be a collection");
    const auto values = sequence_of(args[1]);
    if (!values) return failure("zipmap values must be a collection");
    const std::size_t pairs = std::min(keys->as_vec().size(), values->as_vec().size());
    ValMap zipped;
    zipped.reserve(pairs);
    for (std::size_t i = 0; i < pairs; ++i) zipped.insert(keys->as_vec()[i], values->as_vec()[i]);
    return Val::map(std::move(zipped));
}

KivlibResult merge(KivlibArgs args) {
    if (args.size() != 2) return failure(arity_message("::kiv::coll/merge", 2, args.size()));
    if (!args[0].is_map() || !args[1].is_map()) return failure("merge expects two maps");
    return Val::deep_merge(args[0], args[1]);
}

KivlibResult assoc(KivlibArgs args) {
    if (args.size() != 3)
        return failure("::kiv::coll/assoc expects 3 arguments (map, key, value), got " + std::to_string(args.size()));
    if (!args[0].is_map()) return failure("::kiv::coll/assoc expects a Map as the first argument");
    Val changed = args[0];
    changed.map_mut().insert(args[1], args[2]);
    return changed;
}

// --- delete ----------------------------------------------------------------------

// The position an Int index names among `count` items, a negative index
// counting from the end; nothing when it names none.
std::optional<std::size_t> position_among(const Val& index, std::size_t count) {
    if (!index.is_int()) return std::nullopt;
    std::int64_t position = index.as_int();
    if (position < 0) position += static_cast<std::int64_t>(count);
    if (position < 0 || static_cast<std::uint64_t>(position) >= count) return std::nullopt;
    return static_cast<std::size_t>(position);
}

KivlibResult delete_entry(KivlibArgs args) {
    if (args.size() != 2) return failure(arity_message("::kiv::coll/delete", 2, args.size()));
    Val changed = args[0];
    const Val& index = args[1];
    switch (changed.kind()) {
        case Kind::Str: {
            auto characters = coll_chars::split(changed.as_str());
            const auto position = position_among(index, characters.size());
            if (!position) return changed;
            characters.erase(characters.begin() + static_cast<std::ptrdiff_t>(*position));
            return coll_chars::join(characters);
        }
        case Kind::Vec: {
            const auto position = position_among(index, changed.as_vec().size());
            if (position) changed.vec_mut().erase(changed.vec_mut().begin() + static_cast<std::ptrdiff_t>(*position));
            return changed;
        }
        case Kind::Map:
            // Only a text key removes an entry.
            if (index.is_str() && changed.as_map().contains(index)) changed.map_mut().erase(index);
            return changed;
        default: return failure("delete requires a map or vector");
    }
}

// --- slice -----------------------------------------------------------------------

KivlibResult slice(KivlibArgs args) {
    if (args.size() != 2 && args.size() != 3)
        return failure("::kiv::coll/slice expects 2 or 3 arguments, got " + std::to_string(args.size()));
    if (!args[1].is_int()) return failure("slice start index must be an integer");
    if (args.size() == 3 && !args[2].is_int()) return failure("slice end index must be an integer");
    const Val& coll = args[0];
    std::size_t size = 0;
    switch (coll.kind()) {
        case Kind::Str: size = coll_chars::count(coll.as_str()); break;
        case Kind::Vec: size = coll.as_vec().size(); break;
        case Kind::Map: size = coll.as_map().size(); break;
        case Kind::Bytes: size = coll.as_bytes().size(); break;
        default: return failure("slice requires a collection (Vec, Str, Map, or Bytes)");
    }
    // Read unsigned: a negative start lies past every end, a negative end
    // reaches to the end.
    const auto bound = [size](const Val& index) {
        return static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(index.as_int()), size));
    };
    const std::size_t start = bound(args[1]);
    const std::size_t end = std::max(start, args.size() == 3 ? bound(args[2]) : size);
    const auto from = static_cast<std::ptrdiff_t>(start);
    const auto to = static_cast<std::ptrdiff_t>(end);
    switch (coll.kind()) {
        case Kind::Str: return Val::str(coll_chars::between(coll.as_str(), start, end));
        case Kind::Vec: return Val::vec(ValVec(coll.as_vec().begin() + from, coll.as_vec().begin() + to));
        case Kind::Bytes: return Val::bytes(ByteVec(coll.as_bytes().begin() + from, coll.as_bytes().begin() + to));
        default: break;
    }
    ValMap entries;
    entries.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) entries.insert(coll.as_map().nth(i).first, coll.as_map().nth(i).second);
    return Val::map(std::move(entries));
}

// --- reverse, shuffle, distinct ------------------------------------------------

// Reorders or thins out the characters of a Str or the elements of a Vec,
// rebuilding the same kind.
template <class Rework>
KivlibResult rework_sequence(std::string_view name, std::string_view refused, KivlibArgs args, Rework rework) {
    if (args.size() != 1) return failure(arity_message(name, 1, args.size()));
    const Val& coll = args[0];
    if (coll.is_str()) {
        auto characters = coll_chars::split(coll.as_str());
        rework(characters);
        return coll_chars::join(characters);
    }
    if (coll.is_vec()) {
        ValVec elements = coll.as_vec();
        rework(elements);
        return Val::vec(std::move(elements));
    }
    return failure(refused);
}

struct Reversed {
    template <class Items>
    void operator()(Items& items) const {
        std::reverse(items.begin(), items.end());
    }
};

struct Shuffled {
    // Fisher–Yates over the calling thread's own generator.
    template <class Items>
    void operator()(Items& items) const {
        thread_local std::mt19937_64 generator{std::random_device{}()};
        for (std::size_t i = items.size(); i >= 2; --i) {
            std::uniform_int_distribution<std::size_t> draw(0, i - 1);
            std::swap(items[i - 1], items[draw(generator)]);
        }
    }
};

struct FirstOccurrences {
    // Characters are the same when their bytes are; elements when their
    // forms are (Int 1 and Dec 1 differ).
    void operator()(std::vector<std::string_view>& characters) const {
        std::unordered_set<std::string_view> seen;
        std::erase_if(characters, [&seen](std::string_view character) { return !seen.insert(character).second; });
    }
    void operator()(ValVec& elements) const {
        std::unordered_set<Val, coll_form::FormHash, coll_form::FormEq> seen;
        std::erase_if(elements, [&seen](const Val& element) { return !seen.insert(element).second; });
    }
};

// --- flatten, interpose ----------------------------------------------------------

KivlibResult flatten(KivlibArgs args) {
    if (args.size() != 1) return failure(arity_message("::kiv::coll/flatten", 1, args.size()));
    if (!args[0].is_vec()) return failure("flatten requires a vector");
    // An explicit stack of lists being walked, so nesting depth costs heap,
    // not call stack.
    struct Walk {
        const ValVec* elements;
        std::size_t next;
    };
    std::vector<Walk> stack{{&args[0].as_vec(), 0}};
    ValVec flat;
    while (!stack.empty()) {
        Walk& walk = stack.back();
        if (walk.next == walk.elements->size()) {
            stack.pop_back();
            continue;
        }
        const Val& element = (*walk.elements)[walk.next++];
        if (element.is_vec())
            stack.push_back({&element.as_vec(), 0});
        else if (element.is_str()) {
            auto characters = coll_chars::values(element.as_str());
            flat.insert(flat.end(), std::make_move_iterator(characters.begin()),
                        std::make_move_iterator(characters.end()));
        } else
            flat.push_back(element);
    }
    return Val::vec(std::move(flat));
}

KivlibResult interpose(KivlibArgs args) {
    if (args.size() != 2) return failure(arity_message("::kiv::coll/interpose", 2, args.size()));
    const Val& coll = args[0];
    const Val& separator = args[1];
    if (coll.is_vec()) {
        ValVec spaced;
        spaced.reserve(coll.as_vec().size() * 2);
        for (const auto& element : coll.as_vec()) {
            if (!spaced.empty()) spaced.push_back(separator);
            spaced.push_back(element);
        }
        return Val::vec(std::move(spaced));
    }
    if (!coll.is_str()) return failure("interpose requires a collection");
    const std::string separator_text = separator.is_str() ? std::string(separator.as_str()) : separator.debug_string();
    std::string spaced;
    for (const auto character : coll_chars::split(coll.as_str())) {
        if (!spaced.empty()) spaced += separator_text;
        spaced += character;
    }
    return Val::from_string(std::move(spaced));
}

}  // namespace

std::vector<NativeImplementation> natives() {
    return {
        {"::kiv::coll/concat", KivlibFunction::Regular{&concat}},
        {"::kiv::coll/interleave", KivlibFunction::Regular{&interleave}},
        {"::kiv::coll/zipmap", KivlibFunction::Regular{&zipmap}},
        {"::kiv::coll/merge", KivlibFunction::Regular{&merge}},
        {"::kiv::coll/assoc", KivlibFunction::Regular{&assoc}},
        {"::kiv::coll/delete", KivlibFunction::Regular{&delete_entry}},
        {"::kiv::coll/slice", KivlibFunction::Regular{&slice}},
        {"::kiv::coll/reverse", KivlibFunction::Regular{[](KivlibArgs args) {
             return rework_sequence("::kiv::coll/reverse", "reverse requires a collection", args, Reversed{});
         }}},
        {"::kiv::coll/shuffle", KivlibFunction::Regular{[](KivlibArgs args) {
             return rework_sequence("::kiv::coll/shuffle", "shuffle requires a collection", args, Shuffled{});
         }}},
        {"::kiv::coll/distinct", KivlibFunction::Regular{[](KivlibArgs args) {
             return rework_sequence("::kiv::coll/distinct", "distinct requires a collection", args, FirstOccurrences{});
         }}},
        {"::kiv::coll/flatten", KivlibFunction::Regular{&flatten}},
        {"::kiv::coll/interpose", KivlibFunction::Regular{&interpose}},
        {"::kiv::coll/range", KivlibFunction::Regular{&coll_range::range}},
    };
}

}  // namespace kiv::lang::kiv::coll_build
