// Stores into a named namespace and into a path inside a variable's value.
// A deep set has value semantics: the variable's value is read whole,
// every container on the path is read (created empty where missing),
// changed and written back into its parent from the innermost outwards,
// and the outermost value is stored with one final StoreVar.

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/compiler/log.hpp"

namespace kiv::lang::compiler {

namespace {

using ::kiv::val::Val;

bool is_append(const ast::DeepPath& path) { return std::holds_alternative<ast::DeepPath::Append>(path.step); }

Val empty_container(bool list) { return list ? Val::vec({}) : Val::new_map(); }

}  // namespace

void Compiler::compile_global_store(std::string_view namespace_path, std::string_view name,
                                    std::uint32_t value_register) {
    auto& log = logger();
    log.trace("Storing global variable '{}' in namespace '{}' from register {}", name, namespace_path, value_register);
    const std::uint32_t namespace_constant = text_constant(namespace_path);
    const std::uint32_t name_constant = text_constant(name);
    emit_instruction(bytecode::op::StoreGlobal{.namespace_ = namespace_constant, .var_name = name_constant,
                                               .value = value_register});
    const std::string full_name = std::string(namespace_path) + "/" + std::string(name);
    program.namespaces.register_variable(
        namespace_path, name, bytecode::VariableInfo{full_name, bytecode::VarType::TypeConstructor, std::nullopt, std::nullopt});
    log.trace("Compiler: Generated StoreGlobal instruction for '{}' in namespace '{}'", name, namespace_path);
}

CompileStatus Compiler::compile_deep_set(std::string_view name, const ast::DeepPath& path,
                                         std::uint32_t value_register) {
    auto& log = logger();
    if (log.should_log(spdlog::level::trace))
        log.trace("Compiler: Compiling deep set assignment for '{}' with path {}", name, ast::debug_text(path));
    const std::uint32_t container = take_register();
    // Only a path that is a single append starts from a list.
    const std::uint32_t name_constant = text_constant(name);
    const std::uint32_t default_constant = find_constant(bytecode::Constant::val(empty_container(is_append(path))));
    emit_instruction(bytecode::op::LoadVarOrDefault{
        .dest = container, .var_name = name_constant, .default_value = default_constant});
    if (auto changed = compile_deep_set_recursive(container, path, value_register); !changed) return changed;
    emit_store_var(name, container, std::nullopt);
    return {};
}

CompileStatus Compiler::compile_deep_set_recursive(std::uint32_t container, const ast::DeepPath& path,
                                                   std::uint32_t value_register) {
    if (auto& log = logger(); log.should_log(spdlog::level::trace))
        log.trace("Compiler: compile_deep_set_recursive called with path: {}", ast::debug_text(path));
    const auto* chain = std::get_if<ast::DeepPath::Chain>(&path.step);
    if (chain == nullptr) return compile_deep_write_back(container, path, value_register);
    const std::uint32_t inner = take_register();
    if (auto read = compile_deep_set_step(container, *chain->first, inner, is_append(*chain->second)); !read) return read;
    if (auto set = compile_deep_set_recursive(inner, *chain->second, value_register); !set) return set;
    return compile_deep_write_back(container, *chain->first, inner);
}

CompileStatus Compiler::compile_deep_write_back(std::uint32_t container, const ast::DeepPath& path,
                                                std::uint32_t value_register) {
    namespace op = bytecode::op;
    return std::visit(
        [&](const auto& step) -> CompileStatus {
            using Step = std::decay_t<decltype(step)>;
            if constexpr (std::is_same_v<Step, ast::DeepPath::Index>) {
                emit_instruction(op::DotSet{.object = container, .property = text_constant(std::to_string(step.index)),
                                            .value = value_register});
            } else if constexpr (std::is_same_v<Step, ast::DeepPath::Key>) {
                emit_instruction(op::DotSet{.object = container, .property = text_constant(step.key), .value = value_register});
            } else if constexpr (std::is_same_v<Step, ast::DeepPath::DynamicIndex>) {
                const std::uint32_t key = take_register();
                emit_instruction(op::LoadVar{.dest = key, .var_name = text_constant(step.name)});
                emit_instruction(op::DynamicDotSet{.object = container, .property = key, .value = value_register});
            } else if constexpr (std::is_same_v<Step, ast::DeepPath::Append>) {
                emit_instruction(op::VecAppend{.vec = container, .value = value_register});
            } else {
                const std::uint32_t inner = take_register();
                if (auto read = compile_deep_set_step(container, *step.first, inner, false); !read) return read;
                if (auto set = compile_deep_write_back(inner, *step.second, value_register); !set) return set;
                return compile_deep_write_back(container, *step.first, inner);
            }
            return {};
        },
        path.step);
}

CompileStatus Compiler::compile_deep_set_step(std::uint32_t object, const ast::DeepPath& step, std::uint32_t dest,
                                              bool next_is_append) {
    namespace op = bytecode::op;
    const auto read_or_default = [&](std::string_view property) {
        const std::uint32_t property_constant = text_constant(property);
        const std::uint32_t default_constant = find_constant(bytecode::Constant::val(empty_container(next_is_append)));
        emit_instruction(op::DotAccessOrDefault{
            .dest = dest, .object = object, .property = property_constant, .default_value = default_constant});
    };
    return std::visit(
        [&](const auto& part) -> CompileStatus {
            using Step = std::decay_t<decltype(part)>;
            if constexpr (std::is_same_v<Step, ast::DeepPath::Index>) {
                read_or_default(std::to_string(part.index));
            } else if constexpr (std::is_same_v<Step, ast::DeepPath::Key>) {
                read_or_default(part.key);
            } else if constexpr (std::is_same_v<Step, ast::DeepPath::DynamicIndex>) {
                const std::uint32_t key = take_register();
                emit_instruction(op::LoadVar{.dest = key, .var_name = text_constant(part.name)});
                emit_instruction(op::DynamicDotAccess{.dest = dest, .object = object, .property = key});
            } else if constexpr (std::is_same_v<Step, ast::DeepPath::Append>) {
                emit_instruction(op::LoadConst{.dest = dest, .constant = find_constant(bytecode::Constant::val(Val::vec({})))});
            } else {
                const std::uint32_t inner = take_register();
                if (auto first = compile_deep_set_step(object, *part.first, inner, is_append(*part.second)); !first)
                    return first;
                return compile_deep_set_step(inner, *part.second, dest, next_is_append);
            }
            return {};
        },
        step.step);
}

}  // namespace kiv::lang::compiler
