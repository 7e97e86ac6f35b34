#pragma once
// JSON Schemas of type annotation texts, for the inputs and outputs of MCP
// tools. Works on the annotation texts as written and resolves type names
// through a table of the program's type definitions; a schema is a Map
// value whose insertion order is the key order of its JSON text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kiv/lang/ast/ast.hpp"
#include "kiv/lang/bytecode/text_map.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::compiler {

// What a schema needs to know of one type definition.
struct SchemaTypeInfo {
    // (field name, field type annotation), in declaration order.
    std::optional<std::vector<std::pair<std::string, std::string>>> fields;
    std::optional<std::vector<std::string>> variants;
    // The text form of the aliased type expression.
    std::optional<std::string> alias;
    friend bool operator==(const SchemaTypeInfo&, const SchemaTypeInfo&) = default;
};

// Qualified and bare type names to their definitions.
using SchemaTypeTable = bytecode::TextHashMap<SchemaTypeInfo>;

// One derivation's walk: the named types being expanded at the moment (a
// type met again inside itself becomes a "$ref"), the names referenced
// that way, and the bounds that keep a hostile program from exhausting
// stack or memory.
struct SchemaContext {
    std::unordered_set<std::string> visited;
    // Each "$ref" target once, in order of first reference.
    std::vector<std::string> referenced;
    std::size_t depth = 0;
    std::size_t expansions = 0;

    static constexpr std::size_t max_depth = 128;
    static constexpr std::size_t max_expansions = 10'000;
};

// Stores the definition under `key` and again under the part of `key`
// after its last "/", replacing earlier entries.
void register_schema_type(SchemaTypeTable& table, std::string_view key, const ast::TypeDef& type_def);
// The entry under `name`, else under the part of `name` after its last "/".
const SchemaTypeInfo* find_schema_type(const SchemaTypeTable& table, std::string_view name);

// The schema of one annotation; carries "$defs" for every "$ref" inside.
::kiv::val::Val type_to_schema(std::string_view annotation, const SchemaTypeTable& table);
// The object schema of a parameter list; carries "$defs" likewise.
::kiv::val::Val params_schema(const ast::FnArgs& parameters, const SchemaTypeTable& table);

// --- the steps ------------------------------------------------------------------------
::kiv::val::Val type_to_schema_inner(std::string_view text, const SchemaTypeTable& table, SchemaContext& context);
bool is_primitive_type_name(std::string_view name);
::kiv::val::Val primitive_schema(std::string_view name);
::kiv::val::Val custom_type_schema(std::string_view name, const SchemaTypeTable& table, SchemaContext& context);
// Adds "$defs" to a finished root schema: the expansion of every type a
// "$ref" names, and of the types those expansions reference in turn.
void attach_schema_defs(::kiv::val::Val& root, const SchemaTypeTable& table, SchemaContext& context);
// "#/$defs/" followed by the name as a JSON pointer token in a URI fragment.
std::string schema_ref_pointer(std::string_view name);

}  // namespace kiv::lang::compiler
