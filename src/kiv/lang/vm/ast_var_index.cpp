#include "kiv/lang/vm/ast_var_index.hpp"

namespace kiv::lang::ast {

std::size_t ScopedNameHash::operator()(const ScopedName& key) const {
    auto h = hasher();
    h.write_str(key.scope);
    h.write_str(key.name);
    return h.finish();
}

std::size_t ScopedNameHash::operator()(const std::string& scope) const {
    auto h = hasher();
    h.write_str(scope);
    return h.finish();
}

AstVarIndex::AstVarIndex() {
    auto maps = vm::build_ast_var_index(namespaces);
    lookup = std::move(maps.lookup);
    scopes = std::move(maps.scopes);
}

AstVarIndex AstVarIndex::from_namespaces(Program program) {
    AstVarIndex index;
    auto maps = vm::build_ast_var_index(program.namespaces);
    index.namespaces = program.namespaces;
    index.program = std::move(program);
    index.lookup = std::move(maps.lookup);
    index.scopes = std::move(maps.scopes);
    return index;
}

const std::vector<Definition>* AstVarIndex::find(std::string_view scope, std::string_view name) const {
    auto it = lookup.find(ScopedName{std::string(scope), std::string(name)});
    return it == lookup.end() ? nullptr : &it->second;
}

}  // namespace kiv::lang::ast

namespace kiv::lang::vm {

namespace {

using namespace ast;

class IndexBuilder {
public:
    VarIndexMaps maps;

    void add(const std::string& scope, const Var& var, const Value& value) {
        maps.lookup[ScopedName{scope, var.sym.name}].push_back(Definition{var, value});
    }

    void register_nested(const std::string& scope, const std::string& name, const Value& value) {
        if (const auto* fn = value.if_is<Value::Fn>()) {
            for (std::size_t i = 0; i < fn->defs.size(); ++i) {
                std::string body_scope = scope + "/" + name;
                if (fn->defs.size() >= 2) body_scope += "/" + std::to_string(i);
                enter_parameters(body_scope, fn->defs[i].args);
                walk(body_scope, fn->defs[i].body);
            }
        } else if (const auto* lambda = value.if_is<Lambda>()) {
            const std::string lambda_scope = scope + "/lambda";
            enter_parameters(lambda_scope, lambda->args);
            walk(lambda_scope, *lambda->body);
        } else if (const auto* flow = value.if_is<Flow>()) {
            register_flow(scope, *flow);
        } else {
            walk(scope, value);
        }
    }

    void walk(const std::string& scope, const Value& value) {
        switch (value.kind()) {
            case Value::Kind::Fn:
            case Value::Kind::Lambda:
            case Value::Kind::Flow: register_nested(scope, "_inline", value); break;
            case Value::Kind::FnCall: {
                const auto& call = value.as<FnCall>();
                walk(scope, *call.function);
                for (const auto& arg : call.args) walk(scope, arg.value);
                break;
            }
            case Value::Kind::TypeImplementation: walk(scope, value.as<Box<TypeImplementation>>()->implementation); break;
            case Value::Kind::Raw: walk(scope, *value.as<Value::Raw>().value); break;
            case Value::Kind::Do: walk(scope, *value.as<Value::Do>().value); break;
            case Value::Kind::MatchArm: walk(scope, value.as<Box<MatchArm>>()->body); break;
            case Value::Kind::Cond: {
                const auto& cond = value.as<Value::Cond>();
                walk(scope, *cond.condition);
                register_flow(scope, cond.flow);
                break;
            }
            case Value::Kind::CondDefault: register_flow(scope, value.as<Value::CondDefault>().flow); break;
            case Value::Kind::MultipleValues:
                for (const auto& item : value.as<Value::MultipleValues>().values) walk(scope, item);
                break;
            case Value::Kind::Match: {
                const auto& match = value.as<MatchExpr>();
                walk(scope, *match.value);
                for (const auto& arm : match.arms) walk(scope, arm.body);
                break;
            }
            default: break;
        }
    }

private:
    void enter_parameters(const std::string& scope, const FnArgs& args) {
        maps.scopes.insert(scope);
        for (const auto& arg : args.args) add(scope, arg.var, Value::literal(::kiv::val::Val::null()));
    }

    // Steps are walked in scopes of their own, which are not listed.
    void register_flow(const std::string& scope, const Flow& flow) {
        const std::string flow_scope = scope + "/flow";
        maps.scopes.insert(flow_scope);
        for (std::size_t i = 0; i < flow.expressions.size(); ++i)
            walk(flow_scope + "/" + std::to_string(i), flow.expressions[i]);
    }
};

}  // namespace

VarIndexMaps build_ast_var_index(const OrderedMap<NsPath, Namespace>& namespaces) {
    IndexBuilder builder;
    for (const auto& [path, ns] : namespaces) {
        const std::string scope = path.to_string();
        builder.maps.scopes.insert(scope);
        for (const auto& [var, value] : ns.scope) {
            builder.add(scope, var, value);
            builder.register_nested(scope, var.sym.name, value);
        }
    }
    return std::move(builder.maps);
}

}  // namespace kiv::lang::vm
