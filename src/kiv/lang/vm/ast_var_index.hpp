#pragma once
// The index of every variable definition of a parsed program, by scope and
// name, including the scopes of functions, lambdas and flows nested inside
// definitions. Built once per parse and only read afterwards.

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kiv/lang/ast/program.hpp"

namespace kiv::lang::ast {

struct ScopedName {
    std::string scope;
    std::string name;
    friend bool operator==(const ScopedName&, const ScopedName&) = default;
};

struct ScopedNameHash : SeededHash {
    std::size_t operator()(const ScopedName& key) const;
    std::size_t operator()(const std::string& scope) const;
};

struct Definition {
    Var var;
    Value value;
};

struct AstVarIndex {
    using Lookup = std::unordered_map<ScopedName, std::vector<Definition>, ScopedNameHash>;
    using Scopes = std::unordered_set<std::string, ScopedNameHash>;

    Program program;
    OrderedMap<NsPath, Namespace> namespaces;  // a separate deep copy
    Lookup lookup;
    Scopes scopes;

    // The index of an empty program.
    AstVarIndex();
    static AstVarIndex from_namespaces(Program program);

    const std::vector<Definition>* find(std::string_view scope, std::string_view name) const;
};

}  // namespace kiv::lang::ast

namespace kiv::lang::vm {

struct VarIndexMaps {
    ast::AstVarIndex::Lookup lookup;
    ast::AstVarIndex::Scopes scopes;
};

// Scope texts: a namespace's path; nested scopes append "/" and the defining
// name for a function (and "/" and the body index when it has several
// bodies), "/lambda" for a lambda, "/flow" and "/" step index for flows.
VarIndexMaps build_ast_var_index(const ast::OrderedMap<ast::NsPath, ast::Namespace>& namespaces);

}  // namespace kiv::lang::vm
