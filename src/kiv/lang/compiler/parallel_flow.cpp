// Parallel flows: the dependency levels go to the machine right after
// BeginFlow, and every assignment's value becomes a deferred thunk (a
// zero-parameter lambda with registers of its own) registered under its
// variable's name. The machine runs the thunks level by level at EndFlow.

#include <algorithm>
#include <utility>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/bytecode/used_registers.hpp"
#include "kiv/lang/compiler/flow_elements.hpp"
#include "kiv/lang/compiler/log.hpp"
#include "kiv/lang/compiler/parallel_dependencies.hpp"
#include "kiv/lang/compiler/parallel_flow.hpp"

namespace kiv::lang::compiler {

namespace {

std::string join(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += names[i];
    }
    return out;
}

std::string debug_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += "\"" + names[i] + "\"";
    }
    return out + "]";
}

// The levels as the machine reads them: a list of lists of names.
::kiv::val::Val levels_value(const DependencyLevels& levels) {
    ::kiv::val::ValVec outer;
    for (const auto& level : levels) {
        ::kiv::val::ValVec names;
        for (const std::string& name : level) names.push_back(::kiv::val::Val::str(name));
        outer.push_back(::kiv::val::Val::vec(std::move(names)));
    }
    return ::kiv::val::Val::vec(std::move(outer));
}

std::uint32_t thunk_register_count(const std::vector<bytecode::Instruction>& instructions) {
    std::uint32_t count = 1;
    for (const bytecode::Instruction& instruction : instructions) {
        if (!has_destination_register(instruction)) continue;
        instruction.visit([&](const auto& record) {
            if constexpr (requires { record.dest; }) count = std::max(count, record.dest + 1);
            else if constexpr (requires { record.value; }) count = std::max(count, record.value + 1);
        });
    }
    return count;
}

// The state a thunk's separate code block replaces, put back afterwards
// whether or not the value compiled.
struct ThunkContext {
    explicit ThunkContext(Compiler& compiler)
        : compiler_(compiler),
          code_(std::exchange(compiler.program.entry_point, {})),
          function_(std::exchange(compiler.current_function, std::nullopt)),
          function_id_(std::exchange(compiler.current_function_id, std::nullopt)),
          tail_(std::exchange(compiler.tail_position, false)),
          next_register_(std::exchange(compiler.next_register, 0)),
          // The thunk's instructions are numbered from 0 in a unit of their
          // own: their locations are recorded for that unit afterwards, not
          // over the enclosing code's.
          location_(std::exchange(compiler.current_location, std::nullopt)) {}
    ~ThunkContext() {
        compiler_.program.entry_point = std::move(code_);
        compiler_.current_function = std::move(function_);
        compiler_.current_function_id = function_id_;
        compiler_.tail_position = tail_;
        compiler_.next_register = next_register_;
        compiler_.current_location = std::move(location_);
    }
    ThunkContext(const ThunkContext&) = delete;
    ThunkContext& operator=(const ThunkContext&) = delete;

    const std::optional<bytecode::SourceLocation>& location() const { return location_; }

private:
    Compiler& compiler_;
    std::vector<bytecode::Instruction> code_;
    std::optional<std::string> function_;
    std::optional<std::uint32_t> function_id_;
    bool tail_;
    std::uint32_t next_register_;
    std::optional<bytecode::SourceLocation> location_;
};

// Compiles the value into a thunk record; every instruction of it gets the
// location in force for the flow.
std::expected<std::unique_ptr<bytecode::LambdaInfo>, std::string> compile_thunk(Compiler& compiler, const ast::Value& value,
                                                                                 std::vector<std::string> captures) {
    auto thunk = std::make_unique<bytecode::LambdaInfo>();
    std::optional<bytecode::SourceLocation> location;
    {
        ThunkContext context(compiler);
        location = context.location();
        auto result = compiler.compile_value(value);
        if (!result) return std::unexpected(std::move(result.error()));
        compiler.emit_instruction(bytecode::op::Return{.value = *result});
        thunk->instructions = std::move(compiler.program.entry_point);
    }
    thunk->register_count = thunk_register_count(thunk->instructions);
    thunk->used_registers = bytecode::collect_index_set(thunk->instructions);
    for (const std::string& name : captures) thunk->closure_env.insert_or_assign(name, ::kiv::val::Val::null());
    thunk->capture_vars = std::move(captures);
    thunk->defining_namespace = compiler.current_namespace;
    if (location) {
        bytecode::InstructionLocations locations;
        for (std::size_t i = 0; i < thunk->instructions.size(); ++i) locations.insert_or_assign(i, *location);
        compiler.program.source_map.store_unit(bytecode::CodeUnit::lambda(*thunk), std::move(locations));
    }
    return thunk;
}

CompileStatus compile_deferred_variable(Compiler& compiler, const std::string& name, const ast::Value& value) {
    auto& log = logger();
    if (log.should_log(spdlog::level::trace))
        log.trace("Compiler: Creating deferred thunk for parallel variable: '{}' = {}", name, ast::debug_text(value));
    std::vector<std::string> captures;
    compiler.collect_captured_variables(value, captures);
    std::ranges::sort(captures);
    captures.erase(std::ranges::unique(captures).begin(), captures.end());
    if (log.should_log(spdlog::level::trace))
        log.trace("Compiler: Creating thunk for expression, captured variables: {}", debug_list(captures));

    auto thunk = compile_thunk(compiler, value, std::move(captures));
    if (!thunk) return std::unexpected(std::move(thunk.error()));
    const std::uint32_t constant = compiler.find_constant(bytecode::Constant::val(::kiv::val::Val::boxed(std::move(*thunk))));
    const std::uint32_t thunk_register = compiler.take_register();
    compiler.emit_instruction(bytecode::op::LoadConst{.dest = thunk_register, .constant = constant});
    log.trace("Compiler: Compiled expression as thunk");
    compiler.emit_instruction(bytecode::op::DeferredVarExpr{
        .var_name = compiler.find_constant(bytecode::Constant::string_ref(name)), .thunk = thunk_register});
    return {};
}

std::expected<DependencyLevels, std::string> analyse_dependencies(const ast::Flow& flow) {
    const FlowDependencies dependencies = collect_flow_dependencies(flow);
    auto order = order_parallel_variables(dependencies);
    if (!order) return std::unexpected(std::move(order.error()));
    DependencyLevels levels = group_into_levels(dependencies, *order);
    // Variables that wait on each other through a later one never get a level.
    if (auto unplaced = unplaced_variables(*order, levels); !unplaced.empty())
        return std::unexpected(circular_dependency_error(unplaced));

    auto& log = logger();
    log.trace("Compiler: Parallel flow dependency analysis completed. {} variables in {} levels", order->size(),
              levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i)
        log.trace("Compiler:   Level {}: {} variables ({})", i, levels[i].size(), join(levels[i]));
    return levels;
}

}  // namespace

CompileResult compile_parallel_flow(Compiler& compiler, const ast::Flow& flow, ast::ResultModifier shape) {
    const std::uint32_t dest = compiler.take_register();
    auto levels = analyse_dependencies(flow);
    if (!levels) return std::unexpected(std::move(levels.error()));
    const std::uint32_t levels_constant = compiler.find_constant(bytecode::Constant::val(levels_value(*levels)));
    compiler.emit_instruction(bytecode::op::BeginFlow{.flow_type = bytecode::FlowKind::Parallel,
                                                      .result_modifier = shape,
                                                      .source = compiler.flow_source_location(flow.src)});
    compiler.emit_instruction(bytecode::op::LoadConst{.dest = compiler.take_register(), .constant = levels_constant});

    const auto& elements = flow.expressions;
    for (std::size_t j = 0; j < elements.size(); ++j) {
        const ast::Var* var = j + 1 < elements.size() ? assigned_variable(elements[j]) : nullptr;
        if (var != nullptr) {
            if (auto deferred = compile_deferred_variable(compiler, var->sym.name, elements[++j]); !deferred)
                return std::unexpected(std::move(deferred.error()));
            continue;
        }
        const bool tail = std::exchange(compiler.tail_position, false);
        auto inline_value = compiler.compile_value(elements[j]);
        compiler.tail_position = tail;
        if (!inline_value) return inline_value;
    }
    compiler.emit_instruction(bytecode::op::EndFlow{.dest = dest});
    return dest;
}

// --- captured variables ---------------------------------------------------------------------

namespace {

class CapturedNames {
public:
    CapturedNames(const Compiler& compiler, std::vector<std::string>& names) : compiler_(compiler), names_(names) {}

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
            case Kind::Flow: return walk_all(node.as<ast::Flow>().expressions);
            case Kind::Cond: {
                const auto& branch = node.as<ast::Value::Cond>();
                walk(*branch.condition);
                return walk_all(branch.flow.expressions);
            }
            case Kind::CondDefault: return walk_all(node.as<ast::Value::CondDefault>().flow.expressions);
            case Kind::MultipleValues: return walk_all(node.as<ast::Value::MultipleValues>().values);
            case Kind::TemplateLiteral:
                for (const ast::TemplatePart& part : node.as<ast::TemplateLiteral>().parts) {
                    if (const auto* inner = std::get_if<ast::TemplatePart::Expression>(&part.part)) walk(*inner->value);
                }
                return;
            case Kind::Raw: return walk(*node.as<ast::Value::Raw>().value);
            case Kind::Do: return walk(*node.as<ast::Value::Do>().value);
            case Kind::MatchArm: return walk(node.as<ast::Box<ast::MatchArm>>()->body);
            case Kind::Lambda: return walk_lambda(node.as<ast::Lambda>());
            case Kind::Match: {
                const auto& match = node.as<ast::MatchExpr>();
                walk(*match.value);
                for (const ast::MatchArm& arm : match.arms) walk(arm.body);
                return;
            }
            case Kind::Val:
            case Kind::Fn:
            case Kind::TypeDef:
            case Kind::TypeImplementation:
            case Kind::Unbound:
            case Kind::VariadicExpansion: return;
        }
    }

private:
    void walk_all(const std::vector<ast::Value>& values) {
        for (const ast::Value& value : values) walk(value);
    }

    void walk_reference(const ast::Ref& reference) {
        const auto* var = std::get_if<ast::VarRef>(&reference.ref);
        if (var == nullptr) return;
        const std::string& name = var->var.sym.name;
        if (name.find("::") != std::string::npos || compiler_.knows_function(name)) return;
        names_.push_back(name);
    }

    // The lambda's own parameters are bound inside it, not captured.
    void walk_lambda(const ast::Lambda& lambda) {
        std::vector<std::string> inner;
        CapturedNames(compiler_, inner).walk(*lambda.body);
        for (std::string& name : inner) {
            const bool is_parameter = std::ranges::any_of(
                lambda.args.args, [&](const ast::FnArg& arg) { return arg.var.sym.name == name; });
            if (!is_parameter) names_.push_back(std::move(name));
        }
    }

    const Compiler& compiler_;
    std::vector<std::string>& names_;
};

}  // namespace

void Compiler::collect_captured_variables(const ast::Value& expression, std::vector<std::string>& names) const {
    CapturedNames(*this, names).walk(expression);
}

}  // namespace kiv::lang::compiler
