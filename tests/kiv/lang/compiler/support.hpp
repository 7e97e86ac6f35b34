#pragma once
// Helpers of the compiler's tests: parsing, compiling, reading the code.

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/parser/parser.hpp"
#include "kiv/log.hpp"

namespace kiv::lang::compiler::test {

using Lines = std::vector<std::string>;

inline ast::Program parse(const std::string& source) {
    auto program = parser::parse_source(source, "app.kiv");
    if (!program) throw std::runtime_error(program.error().to_string());
    return std::move(*program);
}

inline std::expected<void, CompileErrors> compile(Compiler& compiler, const std::string& source) {
    compiler.set_current_file("app.kiv", source);
    return compiler.compile_with_validation(parse(source));
}

inline Lines instructions(const Compiler& compiler) {
    Lines out;
    for (const auto& instruction : compiler.program.entry_point) out.push_back(instruction.to_string());
    return out;
}

inline std::uint32_t index_of(const Compiler& compiler, const ::kiv::val::Val& value) {
    auto found = compiler.program.constants.find(bytecode::Constant::val(value.clone()));
    if (!found) throw std::runtime_error("constant not found");
    return *found;
}

// Captures the compiler's log lines at the given level while alive.
class LogCapture {
public:
    explicit LogCapture(spdlog::level::level_enum level) : logger_(::kiv::log::target("kiv::lang::compiler")) {
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_st>(out_);
        sink_->set_pattern("%l %v");
        // Keep the other sinks quiet at the raised level.
        for (const auto& sink : logger_.sinks()) {
            old_sink_levels_.push_back(sink->level());
            sink->set_level(spdlog::level::warn);
        }
        logger_.sinks().push_back(sink_);
        old_level_ = logger_.level();
        logger_.set_level(level);
    }
    ~LogCapture() {
        logger_.sinks().pop_back();
        for (std::size_t i = 0; i < old_sink_levels_.size(); ++i) logger_.sinks()[i]->set_level(old_sink_levels_[i]);
        logger_.set_level(old_level_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    Lines lines() const {
        Lines out;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    spdlog::logger& logger_;
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_st> sink_;
    spdlog::level::level_enum old_level_;
    std::vector<spdlog::level::level_enum> old_sink_levels_;
};

// The code with constants shown by value: `LoadVar 1 "data"`; a Str
// constant shows as its quoted text, other constants by their debug form.
inline std::string listing_line(const bytecode::BytecodeProgram& program, const bytecode::Instruction& instruction) {
    std::string line(instruction.name());
    instruction.for_each_operand([&](const bytecode::OperandInfo& info, const auto& operand) {
        using Operand = std::decay_t<decltype(operand)>;
        if constexpr (std::is_integral_v<Operand>) {
            const auto* constant = bytecode::is_constant_index(info.type) ? program.constant(static_cast<std::uint32_t>(operand)) : nullptr;
            if (constant == nullptr) {
                line += " " + std::to_string(operand);
            } else if (const auto* val = constant->get_if<::kiv::val::Val>()) {
                line += " " + val->debug_string();
            } else {
                std::string text;
                constant->fmt_debug(text);
                line += " " + text;
            }
        }
    });
    return line;
}

inline Lines listing(const bytecode::BytecodeProgram& program, const std::vector<bytecode::Instruction>& code) {
    Lines out;
    for (const auto& instruction : code) out.push_back(listing_line(program, instruction));
    return out;
}

inline Lines entry_listing(const Compiler& compiler) { return listing(compiler.program, compiler.program.entry_point); }

inline Lines function_listing(const Compiler& compiler, std::uint32_t id) {
    return listing(compiler.program, compiler.program.functions.at(id).instructions);
}

}  // namespace kiv::lang::compiler::test
