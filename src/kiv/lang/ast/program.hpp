#pragma once
// A parsed program: its namespaces in order of first appearance, each with
// its definitions in source order.

#include <optional>
#include <string>

#include "kiv/lang/ast/ast.hpp"

namespace kiv::lang::ast {

struct Namespace {
    NsPath path;
    // Keyed by the whole Var record: two definitions that differ in any field
    // (their source position, say) are two entries.
    OrderedMap<Var, Value> scope;
    OrderedMap<NsPath, NsPath> aliases;
    std::optional<std::string> source_file;
    std::optional<::kiv::val::Val> meta;
};

struct Program {
    OrderedMap<NsPath, Namespace> namespaces;
    NsPath current;
};

}  // namespace kiv::lang::ast
