// Which arguments of a call are lazy, decided from the callee alone: its
// compiled function, its core function, or the table filled before any
// code was generated, for each name the callee may go by.

#include <fmt/format.h>

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/compiler/log.hpp"

namespace kiv::lang::compiler {

namespace {

std::string flags_text(const std::vector<bool>& flags) {
    std::vector<std::string_view> words;
    for (bool flag : flags) words.push_back(flag ? "true" : "false");
    return fmt::format("[{}]", fmt::join(words, ", "));
}

LazyParams with_lazy_rest(std::vector<bool> flags, bool variadic) {
    const bool rest = variadic && !flags.empty() && flags.back();
    return LazyParams{std::move(flags), rest};
}

}  // namespace

std::optional<LazyParams> Compiler::lazy_params_of(const std::string& candidate) const {
    auto& log = logger();
    const auto compiled = [&](const bytecode::TextOrderedMap<std::uint32_t>& table, std::string_view what)
        -> std::optional<LazyParams> {
        auto found = table.find(candidate);
        if (found == table.end() || found->second >= program.functions.size()) return std::nullopt;
        const bytecode::FunctionInfo& function = program.functions[found->second];
        log.trace("Compiler: Found {}'{}' with lazy_params: {}, is_variadic: {}", what, candidate,
                  flags_text(function.lazy_params), function.is_variadic);
        if (function.lazy_params.empty()) return std::nullopt;
        return with_lazy_rest(function.lazy_params, function.is_variadic);
    };
    if (auto found = compiled(function_mapping, "function ")) return found;
    if (auto found = compiled(core_functions, "core function ")) return found;
    if (auto found = pre_extracted_lazy_params.find(candidate); found != pre_extracted_lazy_params.end()) {
        log.trace("Compiler: Found pre-extracted lazy params for '{}': {}, is_variadic: {}", candidate,
                  flags_text(found->second.lazy_params), found->second.is_variadic);
        return with_lazy_rest(found->second.lazy_params, found->second.is_variadic);
    }
    return std::nullopt;
}

LazyParams Compiler::lookup_lazy_params(std::size_t arg_count, const ast::Value& callee) const {
    std::vector<std::string> candidates;
    if (const auto* reference = callee.if_is<ast::Ref>()) {
        if (const auto* var = std::get_if<ast::VarRef>(&reference->ref)) {
            const std::string& name = var->var.sym.name;
            const std::string arity = std::to_string(arg_count);
            candidates = {name, qualified(name), name + "/" + arity, qualified(name) + "/" + arity};
            if (auto alias = symbol_table.find(qualified(name)); alias != symbol_table.end()) {
                logger().trace("Compiler: Found function alias '{}' -> '{}' in symbol table", alias->first, alias->second);
                candidates.push_back(alias->second);
            }
        } else {
            const ast::NsRef resolved = resolve_namespace_alias(std::get<ast::NsRef>(reference->ref));
            if (resolved.function_name) candidates.push_back(resolved.ns.to_string() + "/" + *resolved.function_name);
        }
    }
    for (const std::string& candidate : candidates) {
        if (auto found = lazy_params_of(candidate)) return *found;
    }
    return {};
}

}  // namespace kiv::lang::compiler
