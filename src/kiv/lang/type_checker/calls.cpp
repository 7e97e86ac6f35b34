// Calls: which signature a call selects, and what is reported when none
// accepts it.

#include <fmt/format.h>

#include "kiv/lang/type_checker/type_checker.hpp"

namespace kiv::lang::type_checker {
namespace {

constexpr std::string_view type_namespace_prefix = "::kiv::type::";

// The fewest arguments a variadic signature takes.
std::size_t least_arguments(const FunctionSignature& signature) {
    return signature.params.empty() ? 0 : signature.params.size() - 1;
}

bool accepts_arity(const FunctionSignature& signature, std::size_t count) {
    return signature.variadic ? count >= least_arguments(signature) : count == signature.params.size();
}

std::string arity_text(const FunctionSignature& signature) {
    return signature.variadic ? fmt::format("{}+", least_arguments(signature))
                              : std::to_string(signature.params.size());
}

// `::kiv::type::Name(...)` builds a value of the type Name; the lower-case
// members of that namespace are ordinary functions.
std::optional<std::string_view> constructed_type(std::string_view name) {
    if (!name.starts_with(type_namespace_prefix)) return std::nullopt;
    const std::string_view rest = name.substr(type_namespace_prefix.size());
    if (rest.empty() || rest.front() < 'A' || rest.front() > 'Z') return std::nullopt;
    return rest;
}

// Keeps the pipe flag off while the arguments of a call are inferred: the
// piped value belongs to the stage's own call, not to calls nested in it.
class PipeFlagOff {
public:
    explicit PipeFlagOff(bool& flag) : flag_(flag), saved_(flag) { flag_ = false; }
    PipeFlagOff(const PipeFlagOff&) = delete;
    PipeFlagOff& operator=(const PipeFlagOff&) = delete;
    ~PipeFlagOff() { flag_ = saved_; }

private:
    bool& flag_;
    bool saved_;
};

}  // namespace

std::optional<std::string> TypeChecker::called_function_name(const ast::Value& callee) {
    const auto* ref = callee.if_is<ast::Ref>();
    if (ref == nullptr) return std::nullopt;
    if (const auto* var_ref = std::get_if<ast::VarRef>(&ref->ref)) return var_ref->var.sym.name;
    const auto& ns_ref = std::get<ast::NsRef>(ref->ref);
    std::string name = ns_ref.ns.to_string();
    if (ns_ref.function_name) name += "::" + *ns_ref.function_name;
    return name;
}

CheckedType TypeChecker::infer_call(const ast::FnCall& call) {
    const auto name = called_function_name(*call.function);
    if (!name) return CheckedType::any();
    const CallShape shape{call.args.size() + (in_pipe_ ? 1 : 0), in_pipe_ ? std::size_t{1} : 0};
    const PipeFlagOff arguments_outside_pipe(in_pipe_);
    if (const auto type_name = constructed_type(*name)) return infer_constructor_call(call, *type_name);

    const auto* signatures = lookup_signatures(*name);
    if (signatures == nullptr || signatures->empty()) return CheckedType::any();
    if (const FunctionSignature* selected = select_signature(call, *signatures, shape)) return selected->return_type;
    report_call_mismatch(call, *name, *signatures, shape);
    return signatures->front().return_type;
}

CheckedType TypeChecker::infer_constructor_call(const ast::FnCall& call, std::string_view type_name) {
    if (!call.args.empty()) infer_type(call.args.front().value);
    return parse_type_annotation(type_name);
}

const std::vector<FunctionSignature>* TypeChecker::lookup_signatures(const std::string& name) const {
    // A function of the current namespace hides a built-in of the same name.
    if (const auto* own = function_signatures(current_namespace_ + "/" + name)) return own;
    return function_signatures(name);
}

const FunctionSignature* TypeChecker::select_signature(const ast::FnCall& call,
                                                       const std::vector<FunctionSignature>& signatures,
                                                       CallShape shape) {
    for (const FunctionSignature& signature : signatures) {
        if (!accepts_arity(signature, shape.count)) continue;
        bool fits = true;
        for (std::size_t i = 0; fits && i < call.args.size() && i + shape.offset < signature.params.size(); ++i) {
            const CheckedType argument = infer_type(call.args[i].value);
            fits = types_compatible(argument, signature.params[i + shape.offset]);
        }
        if (fits) return &signature;
    }
    return nullptr;
}

void TypeChecker::report_call_mismatch(const ast::FnCall& call, const std::string& name,
                                       const std::vector<FunctionSignature>& signatures, CallShape shape) {
    std::vector<const FunctionSignature*> candidates;
    for (const FunctionSignature& signature : signatures) {
        if (accepts_arity(signature, shape.count)) candidates.push_back(&signature);
    }
    if (candidates.empty()) return report_arity_mismatch(call, name, signatures, shape);

    struct Failure {
        const CheckedType* expected;
        CheckedType found;
        std::size_t index;
    };
    for (const FunctionSignature* candidate : candidates) {
        std::vector<Failure> failures;
        for (std::size_t i = 0; i < call.args.size() && i + shape.offset < candidate->params.size(); ++i) {
            CheckedType argument = infer_type(call.args[i].value);
            const CheckedType& param = candidate->params[i + shape.offset];
            if (!types_compatible(param, argument)) failures.push_back({&param, std::move(argument), i});
        }
        if (failures.empty()) return;
        // Among several candidates no single one is the one meant.
        if (candidates.size() > 1) continue;
        for (const Failure& failure : failures) {
            const std::string expected = failure.expected->to_string();
            const std::string found = failure.found.to_string();
            std::string message = fmt::format("Type mismatch in function '{}' argument {}: expected {}, got {}", name,
                                              failure.index + shape.offset + 1, expected, found);
            auto location = location_of(call.args[failure.index].src);
            if (!location) location = location_of(call.src);
            if (!location) location = locate_function_name(name);
            errors_.push_back(compiler::CompileError{
                compiler::CompileError::TypeMismatch{expected, found, std::move(message), std::nullopt},
                std::move(location)});
        }
        return;
    }
}

void TypeChecker::report_arity_mismatch(const ast::FnCall& call, const std::string& name,
                                        const std::vector<FunctionSignature>& signatures, CallShape shape) {
    const FunctionSignature& first = signatures.front();
    std::string message;
    if (signatures.size() == 1 && !first.variadic) {
        message = fmt::format("Function '{}' expects {} arguments, but {} were provided", name, first.params.size(),
                              shape.count);
    } else if (signatures.size() == 1) {
        message = fmt::format("Function '{}' expects at least {} arguments, but {} were provided", name,
                              least_arguments(first), shape.count);
    } else {
        std::vector<std::string> arities;
        for (const FunctionSignature& signature : signatures) arities.push_back(arity_text(signature));
        message = fmt::format("Function '{}' expects {} arguments, but {} were provided. Available arities: {}", name,
                              compiler::join_texts(arities, " or "), shape.count, compiler::join_texts(arities, ", "));
    }
    auto location = location_of(call.src);
    if (!location) location = locate_function_name(name);
    errors_.push_back(compiler::CompileError{
        compiler::CompileError::ArityMismatch{name, std::move(message), first.params.size(), shape.count},
        std::move(location)});
}

}  // namespace kiv::lang::type_checker
