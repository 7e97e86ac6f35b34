// The static type of each syntax-tree kind, and the checks of type
// definitions and type implementations made on the way.

#include <fmt/format.h>

#include "kiv/lang/type_checker/type_checker.hpp"

namespace kiv::lang::type_checker {
namespace {

using Kind = ast::Value::Kind;
using ast::FlowType;

// Holds one level of inference nesting while alive.
class DepthGuard {
public:
    explicit DepthGuard(std::size_t& depth) : depth_(depth) { ++depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    ~DepthGuard() { --depth_; }

private:
    std::size_t& depth_;
};

// One possibility for each expression, in order: an optional when there is
// just one.
CheckedType one_of(std::vector<CheckedType> types) {
    if (types.size() == 1) return CheckedType::optional(std::move(types.front()));
    return CheckedType::union_of(std::move(types));
}

}  // namespace

CheckedType TypeChecker::infer_type(const ast::Value& value) {
    if (inference_depth_ >= max_inference_depth) return CheckedType::any();
    DepthGuard guard(inference_depth_);
    return infer_node(value);
}

CheckedType TypeChecker::infer_node(const ast::Value& value) {
    switch (value.kind()) {
        case Kind::Val: return type_of_value(value.as<ast::Value::Literal>().val);
        case Kind::Ref: return infer_reference(value.as<ast::Ref>());
        case Kind::FnCall: return infer_call(value.as<ast::FnCall>());
        case Kind::Flow: return infer_flow(value.as<ast::Flow>());
        case Kind::Fn: return infer_function(value.as<ast::Value::Fn>());
        case Kind::TypeDef: return infer_type_definition(value.as<ast::TypeDef>());
        case Kind::TypeImplementation: return check_implementation(*value.as<ast::Box<ast::TypeImplementation>>());
        case Kind::TemplateLiteral: return {CheckedType::Str{}};
        default: return CheckedType::any();
    }
}

CheckedType TypeChecker::infer_reference(const ast::Ref& ref) const {
    const auto* var_ref = std::get_if<ast::VarRef>(&ref.ref);
    // A reference with an access path yields a part of the variable, whose
    // type the checker does not follow.
    if (var_ref == nullptr || var_ref->var.deep_path) return CheckedType::any();
    const CheckedType* type = variable_type(var_ref->var.sym.name);
    return type != nullptr ? *type : CheckedType::any();
}

// --- flows ---------------------------------------------------------------------------------

CheckedType TypeChecker::infer_flow(const ast::Flow& flow) {
    const auto& expressions = flow.expressions;
    if (expressions.empty()) return CheckedType::null();
    const auto infer_from = [&](std::size_t first) {
        std::vector<CheckedType> types;
        for (std::size_t i = first; i < expressions.size(); ++i) types.push_back(infer_type(expressions[i]));
        return types;
    };
    switch (flow.flow_type) {
        case FlowType::Serial:
        case FlowType::SerialShort: return infer_type(expressions.back());
        case FlowType::Pipe: return infer_pipe(expressions);
        case FlowType::Parallel: {
            auto types = infer_from(0);
            if (types.size() == 1) return std::move(types.front());
            return CheckedType::vec(CheckedType::union_of(std::move(types)));
        }
        case FlowType::ParallelShort: return CheckedType::vec(CheckedType::union_of(infer_from(0)));
        case FlowType::Cond: {
            // The first expression of a cond flow is its subject, not a branch.
            auto types = infer_from(1);
            if (types.empty()) return CheckedType::null();
            return one_of(std::move(types));
        }
        case FlowType::CondShort: return CheckedType::optional(CheckedType::union_of(infer_from(1)));
        case FlowType::Match:
        case FlowType::MatchShort: return one_of(infer_from(0));
        case FlowType::CondAll:
        case FlowType::CondAllShort:
        case FlowType::MatchAll:
        case FlowType::MatchAllShort: return CheckedType::union_of(infer_from(0));
    }
    return CheckedType::any();
}

CheckedType TypeChecker::infer_pipe(const std::vector<ast::Value>& stages) {
    const bool outer = in_pipe_;
    CheckedType type = infer_type(stages.front());
    in_pipe_ = true;
    for (std::size_t i = 1; i < stages.size(); ++i) type = infer_type(stages[i]);
    in_pipe_ = outer;
    return type;
}

// --- definitions -----------------------------------------------------------------------------

CheckedType TypeChecker::infer_function(const ast::Value::Fn& fn) {
    if (fn.defs.empty()) return CheckedType::any();
    std::vector<CheckedType> params;
    for (const ast::FnArg& arg : fn.defs.front().args.args) params.push_back(parameter_type(arg));
    return CheckedType::function(std::move(params), CheckedType::any());
}

CheckedType TypeChecker::infer_type_definition(const ast::TypeDef& def) {
    known_type_names_.insert(def.name.name);
    return CheckedType::named(def.name.name);
}

CheckedType TypeChecker::check_implementation(const ast::TypeImplementation& implementation) {
    if (const auto* fn = implementation.implementation.if_is<ast::Value::Fn>(); fn != nullptr && !fn->defs.empty())
        return check_conversion_function(implementation, fn->defs.front());
    return infer_type(implementation.implementation);
}

CheckedType TypeChecker::check_conversion_function(const ast::TypeImplementation& implementation,
                                                   const ast::FnDef& def) {
    const auto invalid = [&](std::string message) {
        errors_.push_back(compiler::CompileError{
            compiler::CompileError::InvalidImplementation{implementation.source_type, implementation.target_type,
                                                          std::move(message)},
            std::nullopt});
    };
    const CheckedType source = parse_type_annotation(implementation.source_type);
    const CheckedType target = parse_type_annotation(implementation.target_type);

    // The parameters are visible to the body only; the variables they hide
    // are put back afterwards.
    std::vector<std::pair<std::string, std::optional<CheckedType>>> hidden;
    std::vector<CheckedType> params;
    for (std::size_t i = 0; i < def.args.args.size(); ++i) {
        const ast::FnArg& arg = def.args.args[i];
        CheckedType param = parameter_type(arg);
        if (i == 0 && arg.type_annotation && !types_compatible(param, source))
            invalid(fmt::format("Implementation parameter type {} is not compatible with source type {}",
                                param.to_string(), source.to_string()));
        const CheckedType* before = variable_type(arg.var.sym.name);
        hidden.emplace_back(arg.var.sym.name, before ? std::optional(*before) : std::nullopt);
        register_variable_type(arg.var.sym.name, param);
        params.push_back(std::move(param));
    }

    CheckedType returned = target;
    if (def.return_type) {
        returned = parse_type_annotation(*def.return_type);
        if (!types_compatible(target, returned))
            invalid(fmt::format("Implementation declares return type {}, but should return {}", returned.to_string(),
                                target.to_string()));
    }
    const CheckedType body = infer_type(def.body);
    if (!types_compatible(returned, body))
        invalid(fmt::format("Implementation body returns {}, but should return {}", body.to_string(),
                            returned.to_string()));

    for (auto it = hidden.rbegin(); it != hidden.rend(); ++it) {
        if (it->second) register_variable_type(it->first, std::move(*it->second));
        else variable_types_.erase(it->first);
    }
    return CheckedType::function(std::move(params), std::move(returned));
}

}  // namespace kiv::lang::type_checker
