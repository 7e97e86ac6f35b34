#pragma once
// Helpers of the machine's tests: VMs over hand-written code or over
// compiled source, and a capture of the machine's log lines.

#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/core_registry/core_registry.hpp"
#include "kiv/lang/parser/parser.hpp"
#include "kiv/lang/vm/artefacts.hpp"
#include "kiv/lang/vm/ast_var_index.hpp"
#include "kiv/lang/vm/log.hpp"
#include "kiv/lang/vm/vm.hpp"

namespace kiv::lang::vm::test {

using bytecode::Constant;
using bytecode::Instruction;
namespace op = bytecode::op;
using val::Val;

// A program whose entry code, constants and functions a test writes itself.
struct ProgramBuilder {
    bytecode::BytecodeProgram program;
    FunctionMapping function_mapping;
    FunctionMapping core_functions;
    compiler::TypeImplementations type_implementations;

    std::uint32_t constant(Val value) { return program.add_constant(Constant::val(std::move(value))); }
    std::uint32_t text(std::string_view value) { return program.add_constant(Constant::string_ref(std::string(value))); }
    ProgramBuilder& code(std::vector<Instruction> instructions) {
        for (auto& instruction : instructions) program.entry_point.push_back(std::move(instruction));
        return *this;
    }
    // Appends a function and maps its name (and "name/arity").
    std::uint32_t function(bytecode::FunctionInfo info) {
        const auto id = static_cast<std::uint32_t>(program.functions.size());
        function_mapping.insert_or_assign(info.name, id);
        function_mapping.insert_or_assign(info.name + "/" + std::to_string(info.arity), id);
        program.functions.push_back(std::move(info));
        return id;
    }
    Artefacts artefacts() const {
        return Artefacts{
            .program = std::make_shared<bytecode::BytecodeProgram>(program),
            .ast_var_index = nullptr,
            .function_mapping = std::make_shared<FunctionMapping>(function_mapping),
            .core_functions = std::make_shared<FunctionMapping>(core_functions),
            .type_implementations = std::make_shared<compiler::TypeImplementations>(type_implementations),
            .core_registry = std::make_shared<core_registry::CoreRegistry>(),
            .function_bases = nullptr,
        };
    }
    std::unique_ptr<VM> vm(std::optional<Val> options = std::nullopt) const {
        return std::make_unique<VM>(artefacts(), std::move(options));
    }
};

// A compiled source and a VM over it.
struct Compiled {
    std::unique_ptr<compiler::Compiler> compiler;
    std::unique_ptr<VM> vm;
};

// Definitions before any namespace line belong to the main namespace, as
// the engine arranges for a program's own file.
inline ast::Program in_main_namespace(ast::Program program) {
    ast::Program moved;
    moved.current = program.current;
    const ast::NsPath main = ast::NsPath::from_segments({"kiv", "main"});
    for (const auto& [path, parsed_ns] : program.namespaces) {
        ast::Namespace ns = parsed_ns;
        if (!path.parts.empty()) {
            moved.namespaces.insert_or_assign(path, std::move(ns));
            continue;
        }
        if (ns.scope.empty()) continue;
        auto existing = moved.namespaces.find(main);
        if (existing == moved.namespaces.end()) {
            ns.path = main;
            moved.namespaces.insert_or_assign(main, std::move(ns));
            continue;
        }
        for (const auto& [var, value] : ns.scope) existing.value().scope.insert_or_assign(var, value);
    }
    return moved;
}

inline Compiled compile_source(const std::string& source, std::optional<Val> options = std::nullopt) {
    auto parsed = parser::parse_source(source, "app.kiv");
    if (!parsed) throw std::runtime_error(parsed.error().to_string());
    auto program = std::make_optional(in_main_namespace(std::move(*parsed)));
    auto compiler = std::make_unique<compiler::Compiler>();
    compiler->set_current_file("app.kiv", source);
    if (auto compiled = compiler->compile_with_validation(*program); !compiled)
        throw std::runtime_error("compile failed: " + compiled.error().errors.front().to_string());
    auto index = std::make_shared<const ast::AstVarIndex>(ast::AstVarIndex::from_namespaces(std::move(*program)));
    auto vm = std::make_unique<VM>(make_artefacts(*compiler, index), std::move(options));
    return Compiled{std::move(compiler), std::move(vm)};
}

// Runs a source; the value of the main namespace's variable `name`, or the
// run's error text.
inline std::string run_and_read(const std::string& source, std::string_view name = "result") {
    auto compiled = compile_source(source);
    auto outcome = compiled.vm->execute();
    if (!outcome) return "error: " + outcome.error().to_string();
    auto value = compiled.vm->get_namespace_variable("::kiv::main", name);
    return value ? value->debug_string() : "<unset>";
}

// Captures the log lines of a target (the machine's unless given) at the
// given level while alive.
class VmLogCapture {
public:
    explicit VmLogCapture(spdlog::level::level_enum level, spdlog::logger& target = logger()) : logger_(target) {
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
        sink_->set_pattern("%l %v");
        for (const auto& sink : logger_.sinks()) {
            old_sink_levels_.push_back(sink->level());
            sink->set_level(spdlog::level::off);
        }
        logger_.sinks().push_back(sink_);
        old_level_ = logger_.level();
        logger_.set_level(level);
    }
    ~VmLogCapture() {
        logger_.sinks().pop_back();
        for (std::size_t i = 0; i < old_sink_levels_.size(); ++i) logger_.sinks()[i]->set_level(old_sink_levels_[i]);
        logger_.set_level(old_level_);
    }
    VmLogCapture(const VmLogCapture&) = delete;
    VmLogCapture& operator=(const VmLogCapture&) = delete;
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    bool contains(std::string_view text) const { return out_.str().find(text) != std::string::npos; }

private:
    spdlog::logger& logger_;
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    spdlog::level::level_enum old_level_;
    std::vector<spdlog::level::level_enum> old_sink_levels_;
};

}  // namespace kiv::lang::vm::test
