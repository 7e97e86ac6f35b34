#include "kiv/lang/compiler/parallel_dependencies.hpp"

#include <deque>

#include "kiv/lang/ast/ast_node.hpp"
#include "kiv/lang/compiler/flow_elements.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::compiler {

namespace {

void collect_call_names(const ast::FnCall& call, std::unordered_set<std::string>& names) {
    collect_referenced_names(*call.function, names);
    for (const ast::FnCallArg& arg : call.args) collect_referenced_names(arg.value, names);
}

void collect_flow_names(const ast::Flow& flow, std::unordered_set<std::string>& names) {
    for (const ast::Value& element : flow.expressions) collect_referenced_names(element, names);
}

// Expressions written inside a literal collection are kept as boxed nodes;
// they run with the flow like any other expression.
void collect_literal_names(const ::kiv::val::Val& literal, std::unordered_set<std::string>& names) {
    switch (literal.kind()) {
        case ::kiv::val::Kind::Box:
            if (const auto* node = literal.as_box().as<ast::AstNode>()) collect_referenced_names(node->node(), names);
            return;
        case ::kiv::val::Kind::Vec:
            for (const ::kiv::val::Val& element : literal.as_vec()) collect_literal_names(element, names);
            return;
        case ::kiv::val::Kind::Map:
            for (const auto& [key, value] : literal.as_map()) {
                collect_literal_names(key, names);
                collect_literal_names(value, names);
            }
            return;
        default: return;
    }
}

}  // namespace

FlowDependencies collect_flow_dependencies(const ast::Flow& flow) {
    FlowDependencies dependencies;
    const auto& elements = flow.expressions;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const ast::Var* var = i + 1 < elements.size() ? assigned_variable(elements[i]) : nullptr;
        if (var == nullptr) continue;
        // A name assigned twice runs both thunks: it waits for what either reads.
        collect_referenced_names(elements[++i], dependencies[var->sym.name]);
    }
    return dependencies;
}

void collect_referenced_names(const ast::Value& expression, std::unordered_set<std::string>& names) {
    using Kind = ast::Value::Kind;
    switch (expression.kind()) {
        case Kind::Ref:
            if (const auto* var = std::get_if<ast::VarRef>(&expression.as<ast::Ref>().ref)) names.insert(var->var.sym.name);
            return;
        case Kind::FnCall: return collect_call_names(expression.as<ast::FnCall>(), names);
        case Kind::Flow: return collect_flow_names(expression.as<ast::Flow>(), names);
        case Kind::Cond: {
            const auto& branch = expression.as<ast::Value::Cond>();
            collect_referenced_names(*branch.condition, names);
            return collect_flow_names(branch.flow, names);
        }
        case Kind::CondDefault: return collect_flow_names(expression.as<ast::Value::CondDefault>().flow, names);
        case Kind::TemplateLiteral:
            for (const ast::TemplatePart& part : expression.as<ast::TemplateLiteral>().parts) {
                if (const auto* inner = std::get_if<ast::TemplatePart::Expression>(&part.part))
                    collect_referenced_names(*inner->value, names);
            }
            return;
        case Kind::Raw: return collect_referenced_names(*expression.as<ast::Value::Raw>().value, names);
        case Kind::Do: return collect_referenced_names(*expression.as<ast::Value::Do>().value, names);
        case Kind::MatchArm: return collect_referenced_names(expression.as<ast::Box<ast::MatchArm>>()->body, names);
        case Kind::VariadicExpansion: names.insert(expression.as<ast::Value::VariadicExpansion>().name); return;
        case Kind::MultipleValues:
            for (const ast::Value& value : expression.as<ast::Value::MultipleValues>().values)
                collect_referenced_names(value, names);
            return;
        case Kind::Lambda: return collect_referenced_names(*expression.as<ast::Lambda>().body, names);
        case Kind::Match: {
            const auto& match = expression.as<ast::MatchExpr>();
            collect_referenced_names(*match.value, names);
            for (const ast::MatchArm& arm : match.arms) collect_referenced_names(arm.body, names);
            return;
        }
        case Kind::Fn:
            for (const ast::FnDef& def : expression.as<ast::Value::Fn>().defs) collect_referenced_names(def.body, names);
            return;
        case Kind::Val: return collect_literal_names(expression.as<ast::Value::Literal>().val, names);
        case Kind::TypeDef:
        case Kind::TypeImplementation:
        case Kind::Unbound: return;
    }
}

std::expected<std::vector<std::string>, std::string> order_parallel_variables(const FlowDependencies& dependencies) {
    // Only the variable itself and earlier variables count: a later one is
    // not a key yet when an entry is read. Entries are read in map order, so
    // every dependents list is in map order too.
    bytecode::TextOrderedMap<std::size_t> in_degree;
    bytecode::TextOrderedMap<std::vector<std::string>> dependents;
    for (const auto& [name, referenced] : dependencies) {
        in_degree.try_emplace(name, 0);
        dependents.try_emplace(name);
        for (const std::string& dependency : referenced) {
            if (!in_degree.contains(dependency)) continue;
            ++in_degree[name];
            dependents[dependency].push_back(name);
        }
    }
    std::deque<std::string> ready;
    for (const auto& [name, count] : in_degree) {
        if (count == 0) ready.push_back(name);
    }
    std::vector<std::string> order;
    while (!ready.empty()) {
        std::string name = std::move(ready.front());
        ready.pop_front();
        for (const std::string& dependent : dependents.at(name)) {
            if (--in_degree[dependent] == 0) ready.push_back(dependent);
        }
        order.push_back(std::move(name));
    }
    if (order.size() == in_degree.size()) return order;
    std::vector<std::string> involved;
    for (const auto& [name, count] : in_degree) {
        if (count != 0) involved.push_back(name);
    }
    return std::unexpected(circular_dependency_error(involved));
}

DependencyLevels group_into_levels(const FlowDependencies& dependencies, const std::vector<std::string>& order) {
    std::unordered_set<std::string> placed;
    DependencyLevels levels;
    while (placed.size() < order.size()) {
        std::vector<std::string> level;
        for (const std::string& name : order) {
            if (placed.contains(name)) continue;
            const auto entry = dependencies.find(name);
            bool waits = false;
            if (entry != dependencies.end()) {
                for (const std::string& dependency : entry->second) {
                    if (dependencies.contains(dependency) && !placed.contains(dependency)) waits = true;
                }
            }
            if (!waits) level.push_back(name);
        }
        if (level.empty()) break;
        placed.insert(level.begin(), level.end());
        levels.push_back(std::move(level));
    }
    return levels;
}

std::vector<std::string> unplaced_variables(const std::vector<std::string>& order, const DependencyLevels& levels) {
    std::unordered_set<std::string> placed;
    for (const auto& level : levels) placed.insert(level.begin(), level.end());
    std::vector<std::string> unplaced;
    for (const std::string& name : order) {
        if (!placed.contains(name)) unplaced.push_back(name);
    }
    return unplaced;
}

std::string circular_dependency_error(const std::vector<std::string>& names) {
    std::string message = "Circular dependency detected in parallel flow. Variables involved: ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) message += ", ";
        message += names[i];
    }
    return message;
}

}  // namespace kiv::lang::compiler
