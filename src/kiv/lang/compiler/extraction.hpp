#pragma once
// What a compiled program offers the hosted runtime, read from definition
// metadata: event handlers ("on-event"), scheduled functions ("schedule")
// and MCP tools ("mcp"). Each extraction refills one map of the compiler;
// under each trigger, schedule or service the map holds a Vec of records.
// Metadata is data: it is copied or read as JSON, never evaluated.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/lang/ast/program.hpp"
#include "kiv/lang/compiler/compile_error.hpp"
#include "kiv/lang/compiler/compiler.hpp"
#include "kiv/lang/compiler/json_schema.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::compiler {

using Namespaces = ast::OrderedMap<ast::NsPath, ast::Namespace>;

// An event handler or scheduled function: the trigger text it is filed
// under and its record.
struct HandlerEntry {
    std::string trigger;
    ::kiv::val::Val record;
};

// Fills `event_handlers`; a handler without an event parameter is E020.
// Drops whatever `compile_errors` held before.
std::expected<void, CompileErrors> extract_event_handlers(Compiler& compiler, const Namespaces& namespaces);
// Fills `scheduled_functions`; a function without an event parameter is
// E019. Errors already in `compile_errors` are reported with them.
std::expected<void, CompileErrors> extract_scheduled_functions(Compiler& compiler, const Namespaces& namespaces);

// The record of "fn", "meta", "file", "line", "column" and "position".
HandlerEntry handler_record(std::string_view trigger, std::string_view namespace_text, std::string_view variable_name,
                            const ast::Var& var);
// A standard-package file as "kiv-std:<path inside the package>"; any
// other path unchanged.
std::optional<std::string> display_source_path(const std::optional<std::string>& path);

// --- MCP tools (mcp_tools.cpp) ------------------------------------------------------

// What a tool configuration contributes to the record, schemas already
// taken or derived.
struct McpToolFields {
    std::string service;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> title;
    std::optional<::kiv::val::Val> input_schema;
    std::optional<::kiv::val::Val> output_schema;
    std::optional<::kiv::val::Val> icons;
    std::optional<::kiv::val::Val> annotations;
};

struct McpToolEntry {
    std::string service;
    std::string name;
    ::kiv::val::Val record;
};

// Refills `mcp_tools`. Never fails and raises no compile error: a bad
// configuration is skipped with a log line.
std::expected<void, CompileErrors> extract_mcp_tools(Compiler& compiler, const Namespaces& namespaces);
void scan_namespace_for_mcp_tools(Compiler& compiler, std::string_view namespace_text, const ast::Namespace& ns,
                                  const SchemaTypeTable& types);
McpToolEntry mcp_tool_record(const McpToolFields& fields, std::string_view namespace_text,
                             std::string_view variable_name, const ast::Var& var);
// "acme.tools.search" for the variable search of ::acme::tools.
std::string default_mcp_tool_name(std::string_view namespace_text, std::string_view variable_name);

// --- shared by the extractions ---------------------------------------------------------

// The member `key` of metadata that is a Map, or of metadata that is a Str
// holding one JSON object (converted as outside data); none otherwise.
std::optional<::kiv::val::Val> metadata_member(const ::kiv::val::Val& metadata, std::string_view key);
// Appends the record to the Vec filed under `key` unless a record there
// already has the same "fn" text; false when it was a duplicate.
bool file_record(bytecode::TextOrderedMap<::kiv::val::Val>& map, const std::string& key, ::kiv::val::Val record);
// "file", "line", "column" and "position" of a definition.
void insert_source_fields(::kiv::val::ValMap& record, const std::optional<ast::Source>& source);

}  // namespace kiv::lang::compiler
