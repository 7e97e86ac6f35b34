#include "kiv/lang/kiv/coll_tree.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/kiv/coll_callable.hpp"
#include "kiv/lang/kiv/coll_predicates.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::kiv::coll_tree {
namespace {

using ::kiv::lang::vm::VM;
using ::kiv::val::Val;
using ::kiv::val::ValMap;
using ::kiv::val::ValVec;

using Outcome = std::expected<Val, std::string>;

class TreeWalk {
public:
    TreeWalk(VM& machine, std::string_view name) : machine_(machine), name_(name) {}

    // The function after the children, on the rebuilt node.
    Outcome post(const Val& function, const Val& node, std::size_t depth) {
        auto rebuilt =
            children(node, depth, [&](const Val& child, std::size_t below) { return post(function, child, below); });
        if (!rebuilt) return rebuilt;
        return coll::call_with_arg(machine_, function, *rebuilt);
    }

    // The function first, then the children of whatever it returned.
    Outcome pre(const Val& function, const Val& node, std::size_t depth) {
        auto replaced = coll::call_with_arg(machine_, function, node);
        if (!replaced) return replaced;
        return children(*replaced, depth,
                        [&](const Val& child, std::size_t below) { return pre(function, child, below); });
    }

    // The first entry of the table whose predicate accepts the rebuilt node
    // replaces it; a table that is not a Map replaces nothing.
    Outcome replace(const Val& table, const Val& node, std::size_t depth) {
        auto rebuilt =
            children(node, depth, [&](const Val& child, std::size_t below) { return replace(table, child, below); });
        if (!rebuilt || !table.is_map()) return rebuilt;
        for (const auto& [predicate, replacement] : table.as_map()) {
            auto verdict = coll::call_with_arg(machine_, predicate, *rebuilt);
            if (!verdict) return verdict;
            if (coll_predicates::holds(*verdict)) return coll::call_with_arg(machine_, replacement, *rebuilt);
        }
        return rebuilt;
    }

private:
    // A Vec or Map rebuilt with `step` on each element or value (keys copied,
    // order kept); any other value is a leaf and comes back as it is.
    template <class Step>
    Outcome children(const Val& node, std::size_t depth, Step step) {
        if (!node.is_vec() && !node.is_map()) return node;
        if (depth >= max_depth)
            return std::unexpected(std::string(name_) + ": value nested deeper than " + std::to_string(max_depth) +
                                   " levels");
        if (node.is_vec()) {
            ValVec elements;
            elements.reserve(node.as_vec().size());
            for (const auto& element : node.as_vec()) {
                auto stepped = step(element, depth + 1);
                if (!stepped) return stepped;
                elements.push_back(std::move(*stepped));
            }
            return Val::vec(std::move(elements));
        }
        ValMap entries;
        entries.reserve(node.as_map().size());
        for (const auto& [key, value] : node.as_map()) {
            auto stepped = step(value, depth + 1);
            if (!stepped) return stepped;
            entries.insert(key, std::move(*stepped));
        }
        return Val::map(std::move(entries));
    }

    VM& machine_;
    std::string_view name_;
};

using Order = Outcome (TreeWalk::*)(const Val&, const Val&, std::size_t);

KivlibFunction::Body walker(std::string_view name, Order order) {
    return KivlibFunction::VmAware{[name, order](VM& machine, KivlibArgs args) -> KivlibResult {
        if (args.size() != 2) return std::unexpected(arity_message(name, 2, args.size()));
        TreeWalk walk(machine, name);
        return (walk.*order)(args[0], args[1], 0);
    }};
}

}  // namespace

std::vector<NativeImplementation> natives() {
    return {
        {"::kiv::coll/walk", walker("::kiv::coll/walk", &TreeWalk::post)},
        {"::kiv::coll/postwalk", walker("::kiv::coll/postwalk", &TreeWalk::post)},
        {"::kiv::coll/prewalk", walker("::kiv::coll/prewalk", &TreeWalk::pre)},
        {"::kiv::coll/postwalk-replace", walker("::kiv::coll/postwalk-replace", &TreeWalk::replace)},
    };
}

}  // namespace kiv::lang::kiv::coll_tree
