// Capture analysis: the free variables of a function or lambda body, which
// the lambda value copies from its defining scope when it is created.

#include <algorithm>
#include <set>

#include "kiv/lang/compiler/compiler.hpp"

namespace kiv::lang::compiler {

namespace {

using Names = std::unordered_set<std::string>;

class FreeVariableWalk {
public:
    FreeVariableWalk(const Compiler& compiler, Names bound) : compiler_(compiler), bound_(std::move(bound)) {}

    void walk(const ast::Value& node) {
        using Kind = ast::Value::Kind;
        switch (node.kind()) {
            case Kind::Ref: return walk_reference(node.as<ast::Ref>());
            case Kind::FnCall: {
                const auto& call = node.as<ast::FnCall>();
                walk(*call.function);
                for (const ast::FnCallArg& arg : call.args) walk(arg.value);
                return;
            }
            case Kind::Flow: return walk_flow(node.as<ast::Flow>().expressions);
            case Kind::Cond: {
                const auto& cond = node.as<ast::Value::Cond>();
                walk(*cond.condition);
                return walk_flow(cond.flow.expressions);
            }
            case Kind::CondDefault: return walk_flow(node.as<ast::Value::CondDefault>().flow.expressions);
            case Kind::TemplateLiteral:
                for (const ast::TemplatePart& part : node.as<ast::TemplateLiteral>().parts) {
                    if (const auto* expression = std::get_if<ast::TemplatePart::Expression>(&part.part))
                        walk(*expression->value);
                }
                return;
            case Kind::MultipleValues: {
                const auto& values = node.as<ast::Value::MultipleValues>().values;
                if (values.size() == 2 && assigned_name(values.front()) != nullptr) return walk_flow(values);
                for (const ast::Value& value : values) walk(value);
                return;
            }
            case Kind::Lambda: {
                const auto& lambda = node.as<ast::Lambda>();
                Names extended = bound_;
                for (const ast::FnArg& arg : lambda.args.args) extended.insert(arg.var.sym.name);
                return walk_with(extended, *lambda.body);
            }
            case Kind::Match: {
                const auto& match = node.as<ast::MatchExpr>();
                walk(*match.value);
                for (const ast::MatchArm& arm : match.arms) {
                    Names extended = bound_;
                    if (arm.binding) extended.insert(*arm.binding);
                    walk_with(extended, arm.body);
                }
                return;
            }
            default: return;
        }
    }

    std::vector<std::string> sorted_captures() const { return {captured_.begin(), captured_.end()}; }

private:
    void walk_reference(const ast::Ref& reference) {
        const auto* var = std::get_if<ast::VarRef>(&reference.ref);
        if (var == nullptr) return;
        const std::string& name = var->var.sym.name;
        if (bound_.contains(name) || name == "call-lib" || compiler_.core_functions.contains(name)) return;
        captured_.insert(name);
    }

    static const std::string* assigned_name(const ast::Value& value) {
        const auto* reference = value.if_is<ast::Ref>();
        const auto* var = reference != nullptr ? std::get_if<ast::VarRef>(&reference->ref) : nullptr;
        return var != nullptr ? &var->var.sym.name : nullptr;
    }

    // A reference followed by another expression is an assignment: the
    // name is bound from there on, also after the flow. The parser writes
    // an assignment in a flow as a two-value list, walked the same way.
    void walk_flow(const std::vector<ast::Value>& expressions) {
        for (std::size_t i = 0; i < expressions.size(); ++i) {
            const std::string* name = assigned_name(expressions[i]);
            if (name != nullptr && i + 1 < expressions.size()) {
                bound_.insert(*name);
                walk(expressions[++i]);
            } else {
                walk(expressions[i]);
            }
        }
    }

    // Walks with a scope of its own; names it binds end with it.
    void walk_with(Names bound, const ast::Value& node) {
        std::swap(bound_, bound);
        walk(node);
        std::swap(bound_, bound);
    }

    const Compiler& compiler_;
    Names bound_;
    std::set<std::string> captured_;
};

}  // namespace

std::vector<std::string> Compiler::find_captured_variables(const ast::Value& expression,
                                                           const std::vector<std::string>& bound) const {
    FreeVariableWalk walk(*this, Names(bound.begin(), bound.end()));
    walk.walk(expression);
    return walk.sorted_captures();
}

}  // namespace kiv::lang::compiler
