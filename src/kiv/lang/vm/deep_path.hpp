#pragma once
// A deep path as a flat list of steps, in the written left-to-right order,
// however its chains nest.

#include <variant>
#include <vector>

#include "kiv/lang/ast/ast.hpp"

namespace kiv::lang::vm {

struct DeepPathStep {
    using Index = ast::PathStep::Index;
    using Key = ast::PathStep::Key;
    using DynamicIndex = ast::PathStep::DynamicIndex;
    using Append = ast::PathStep::Append;

    std::variant<Index, Key, DynamicIndex, Append> step;
    friend bool operator==(const DeepPathStep&, const DeepPathStep&) = default;
};

// Appends the steps of `path` after those already in `steps`.
void flatten_into(const ast::DeepPath& path, std::vector<DeepPathStep>& steps);

}  // namespace kiv::lang::vm
