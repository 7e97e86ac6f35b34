#pragma once
// A Kiv program compiled once for a benchmark, with what its VMs are built from.

#include <memory>
#include <stdexcept>
#include <string>

#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/parser/parser.hpp"
#include "kiv/lang/vm/artefacts.hpp"

namespace kiv::bench {

struct Program {
    std::unique_ptr<kiv::lang::compiler::Compiler> compiler;
    kiv::lang::vm::Artefacts artefacts;
};

inline Program compile(const std::string& source) {
    auto tree = kiv::lang::parser::parse_source(source, "bench.kiv");
    if (!tree) throw std::runtime_error(tree.error().to_string());
    auto compiler = std::make_unique<kiv::lang::compiler::Compiler>();
    compiler->set_current_file("bench.kiv", source);
    if (!compiler->compile_with_validation(*tree)) throw std::runtime_error("compile failed");
    auto artefacts = kiv::lang::vm::make_artefacts(*compiler);
    return Program{std::move(compiler), std::move(artefacts)};
}

}  // namespace kiv::bench
