#include "kiv/lang/kiv/coll_partition.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/coll_callable.hpp"
#include "kiv/lang/kiv/coll_chars.hpp"
#include "kiv/lang/kiv/coll_predicates.hpp"
#include "kiv/log.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::kiv::coll_partition {
namespace {

using ::kiv::lang::vm::VM;
using ::kiv::val::Val;
using ::kiv::val::ValMap;
using ::kiv::val::ValVec;

spdlog::logger& logger() {
    static spdlog::logger& target = ::kiv::log::target("kiv::lang::kiv::coll");
    return target;
}

// --- pieces of a fixed size ------------------------------------------------------

Val vec_pieces(const ValVec& elements, std::size_t size) {
    ValVec pieces;
    pieces.reserve((elements.size() + size - 1) / size);
    for (std::size_t start = 0; start < elements.size(); start += size) {
        const std::size_t end = start + std::min(size, elements.size() - start);
        pieces.push_back(Val::vec(ValVec(elements.begin() + static_cast<std::ptrdiff_t>(start),
                                         elements.begin() + static_cast<std::ptrdiff_t>(end))));
    }
    return Val::vec(std::move(pieces));
}

Val map_pieces(const ValMap& entries, std::size_t size) {
    ValVec pieces;
    ValMap piece;
    for (const auto& [key, value] : entries) {
        piece.insert(key, value);
        if (piece.size() == size) pieces.push_back(Val::map(std::exchange(piece, ValMap{})));
    }
    if (!piece.empty()) pieces.push_back(Val::map(std::move(piece)));
    return Val::vec(std::move(pieces));
}

KivlibResult by_size(const Val& coll, std::int64_t size) {
    if (size <= 0) return failure("partition size must be > 0");
    const auto piece_size = static_cast<std::size_t>(size);
    if (coll.is_vec()) return vec_pieces(coll.as_vec(), piece_size);
    if (coll.is_str()) return vec_pieces(coll_chars::values(coll.as_str()), piece_size);
    if (coll.is_map()) return map_pieces(coll.as_map(), piece_size);
    return failure("partition requires a collection");
}

// --- two sides by a predicate ------------------------------------------------------

// Whether the predicate holds for one element; a failed call is the
// native's failure.
std::expected<bool, std::string> accepts(VM& machine, const Val& predicate, const Val& element) {
    auto answer = coll::call_with_arg(machine, predicate, element);
    if (!answer) return std::unexpected("Partition predicate call failed: " + answer.error());
    return coll_predicates::holds(*answer);
}

KivlibResult vec_sides(VM& machine, const ValVec& elements, const Val& predicate) {
    ValVec kept;
    ValVec rejected;
    for (const auto& element : elements) {
        const auto verdict = accepts(machine, predicate, element);
        if (!verdict) return std::unexpected(verdict.error());
        (*verdict ? kept : rejected).push_back(element);
    }
    return Val::vec({Val::vec(std::move(kept)), Val::vec(std::move(rejected))});
}

KivlibResult map_sides(VM& machine, const ValMap& entries, const Val& predicate) {
    ValMap kept;
    ValMap rejected;
    for (const auto& [key, value] : entries) {
        const auto verdict = accepts(machine, predicate, Val::vec({key, value}));
        if (!verdict) return std::unexpected(verdict.error());
        (*verdict ? kept : rejected).insert(key, value);
    }
    return Val::vec({Val::map(std::move(kept)), Val::map(std::move(rejected))});
}

KivlibResult partition(VM& machine, KivlibArgs args) {
    if (args.size() != 2) return failure(arity_message("::kiv::coll/partition", 2, args.size()));
    const Val& coll = args[0];
    const Val& how = args[1];
    // Kinds only: the values may be secret.
    logger().debug("VM: partition_vm_aware called with args: {}, {}", ::kiv::val::kind_name(coll.kind()),
                   ::kiv::val::kind_name(how.kind()));
    if (how.is_int()) return by_size(coll, how.as_int());
    if (coll.is_vec()) return vec_sides(machine, coll.as_vec(), how);
    if (coll.is_map()) return map_sides(machine, coll.as_map(), how);
    return failure("partition requires a collection");
}

}  // namespace

std::vector<NativeImplementation> natives() { return {{"::kiv::coll/partition", KivlibFunction::VmAware{&partition}}}; }

}  // namespace kiv::lang::kiv::coll_partition
