#pragma once
// Dependency analysis of a parallel flow: which variables refer to which
// names, a topological order of the variables, and the levels the machine
// runs one after the other (the variables of one level run concurrently).

#include <expected>
#include <string>
#include <unordered_set>
#include <vector>

#include "kiv/lang/ast/ast.hpp"
#include "kiv/lang/bytecode/text_map.hpp"

namespace kiv::lang::compiler {

// Variable name to the names its values refer to; one entry per distinct
// name, in the order of the name's first assignment in the flow.
using FlowDependencies = bytecode::TextOrderedMap<std::unordered_set<std::string>>;
using DependencyLevels = std::vector<std::vector<std::string>>;

FlowDependencies collect_flow_dependencies(const ast::Flow& flow);
// Adds every name the expression refers to, qualified and function names included.
void collect_referenced_names(const ast::Value& expression, std::unordered_set<std::string>& names);
// The variables in dependency order, or the circular dependency error.
std::expected<std::vector<std::string>, std::string> order_parallel_variables(const FlowDependencies& dependencies);
// Level 0 first. Only references to variables of the flow hold a variable
// back: names from outside the flow are there before the flow starts.
DependencyLevels group_into_levels(const FlowDependencies& dependencies, const std::vector<std::string>& order);
// The variables of the order that no level holds: they wait on each other.
std::vector<std::string> unplaced_variables(const std::vector<std::string>& order, const DependencyLevels& levels);
// "Circular dependency detected in parallel flow. Variables involved: " and the names.
std::string circular_dependency_error(const std::vector<std::string>& names);

}  // namespace kiv::lang::compiler
