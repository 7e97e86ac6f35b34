// MCP tools: functions whose metadata carries an "mcp" configuration,
// grouped by service, with JSON Schemas of their input and output taken
// from the configuration or derived from the first definition.

#include <cstddef>

#include "kiv/json/value.hpp"
#include "kiv/lang/compiler/extraction.hpp"
#include "kiv/lang/compiler/log.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::compiler {

using ::kiv::val::Val;
using ::kiv::val::ValMap;

namespace {

std::optional<std::string> text_entry(const Val& config, std::string_view key) {
    const Val* value = config.get(key);
    if (value == nullptr || !value->is_str()) return std::nullopt;
    return std::string(value->as_str());
}

std::optional<Val> copied_entry(const Val& config, std::string_view key) {
    const Val* value = config.get(key);
    return value ? std::optional<Val>(value->clone()) : std::nullopt;
}

// The hyphenated key wins over the camel-case one; a present Null counts.
std::optional<Val> schema_entry(const Val& config, std::string_view hyphenated, std::string_view camel_case) {
    if (auto schema = copied_entry(config, hyphenated)) return schema;
    return copied_entry(config, camel_case);
}

// The configuration Map under "mcp", or none. Only the Map form of the
// metadata reports a bare `mcp: true`.
std::optional<Val> tool_configuration(const ast::Var& var) {
    const Val& metadata = var.meta->val;
    auto config = metadata_member(metadata, "mcp");
    if (!config) return std::nullopt;
    if (config->is_map()) {
        if (metadata.is_map()) logger().trace("Found MCP tool config for {}: {}", var.sym.name, config->debug_string());
        return config;
    }
    if (metadata.is_map() && config->is_bool() && config->as_bool()) {
        logger().trace("Found mcp: true for {} but missing service", var.sym.name);
    }
    return std::nullopt;
}

// A tool is called with arguments; a plain value cannot serve one.
bool is_function(const ast::Value& value) { return value.is<ast::Value::Fn>() || value.is<ast::Lambda>(); }

// Schemas the configuration leaves open come from the first definition.
void derive_schemas(McpToolFields& fields, const ast::Value& value, const SchemaTypeTable& types) {
    const auto* fn = value.if_is<ast::Value::Fn>();
    if (fn == nullptr || fn->defs.empty()) return;
    const ast::FnDef& first = fn->defs.front();
    if (!fields.input_schema) fields.input_schema = params_schema(first.args, types);
    if (!fields.output_schema && first.return_type && !first.return_type->empty() && *first.return_type != "Any") {
        fields.output_schema = type_to_schema(*first.return_type, types);
    }
}

void scan_variable(Compiler& compiler, std::string_view namespace_text, const ast::Var& var, const ast::Value& value,
                   const SchemaTypeTable& types) {
    auto& log = logger();
    const std::string& name = var.sym.name;
    log.trace("Checking variable for mcp: {} (has meta: {})", name, var.meta.has_value());
    if (!var.meta) return;
    if (log.should_log(spdlog::level::trace))
        log.trace("Checking mcp metadata for {}: {}", name, var.meta->val.debug_string());
    const auto config = tool_configuration(var);
    if (!config) return;

    McpToolFields fields;
    const auto service = text_entry(*config, "service");
    if (!service) {
        log.warn("MCP tool {} missing required 'service' field, skipping", name);
        return;
    }
    if (!is_function(value)) {
        log.warn("MCP tool {} is not a function, skipping", name);
        return;
    }
    fields.service = *service;
    fields.name = text_entry(*config, "name").value_or(default_mcp_tool_name(namespace_text, name));
    log.trace("Found MCP tool: {} (service: {}, name: {})", name, fields.service, fields.name);
    fields.description = text_entry(*config, "description");
    fields.title = text_entry(*config, "title");
    fields.input_schema = schema_entry(*config, "input-schema", "inputSchema");
    fields.output_schema = schema_entry(*config, "output-schema", "outputSchema");
    derive_schemas(fields, value, types);
    fields.icons = copied_entry(*config, "icons");
    fields.annotations = copied_entry(*config, "annotations");

    auto entry = mcp_tool_record(fields, namespace_text, name, var);
    if (!file_record(compiler.mcp_tools, entry.service, std::move(entry.record))) {
        log.debug("Skipping duplicate MCP tool: {}/{}", namespace_text, name);
    }
}

SchemaTypeTable program_type_table(const Namespaces& namespaces) {
    auto& log = logger();
    SchemaTypeTable types;
    for (const auto& [path, ns] : namespaces) {
        const std::string namespace_text = path.to_string();
        for (const auto& [var, value] : ns.scope) {
            const auto* type_def = value.if_is<ast::TypeDef>();
            if (type_def == nullptr) continue;
            const std::string key = namespace_text + "/" + var.sym.name;
            register_schema_type(types, key, *type_def);
            log.trace("Registered type {} ({}) with {} fields", var.sym.name, key,
                      type_def->fields ? type_def->fields->size() : std::size_t{0});
        }
    }
    log.trace("Built type registry with {} types", types.size());
    return types;
}

}  // namespace

std::expected<void, CompileErrors> extract_mcp_tools(Compiler& compiler, const Namespaces& namespaces) {
    auto& log = logger();
    compiler.mcp_tools.clear();
    log.trace("Extracting MCP tools from {} namespaces", namespaces.size());
    const SchemaTypeTable types = program_type_table(namespaces);
    for (const auto& [path, ns] : namespaces) {
        const std::string namespace_text = path.to_string();
        log.trace("Scanning namespace for MCP tools: {}", namespace_text);
        scan_namespace_for_mcp_tools(compiler, namespace_text, ns, types);
    }
    log.trace("Found {} MCP services", compiler.mcp_tools.size());
    return {};
}

void scan_namespace_for_mcp_tools(Compiler& compiler, std::string_view namespace_text, const ast::Namespace& ns,
                                  const SchemaTypeTable& types) {
    logger().trace("Scanning namespace {} for MCP tools with {} variables", namespace_text, ns.scope.size());
    for (const auto& [var, value] : ns.scope) scan_variable(compiler, namespace_text, var, value, types);
}

McpToolEntry mcp_tool_record(const McpToolFields& fields, std::string_view namespace_text,
                             std::string_view variable_name, const ast::Var& var) {
    ValMap record;
    record.insert("service", Val::str(fields.service));
    record.insert("name", Val::str(fields.name));
    record.insert("fn", Val::from_string(std::string(namespace_text) + "/" + std::string(variable_name)));
    const auto insert_present = [&](std::string_view key, const std::optional<Val>& value) {
        if (value) record.insert(key, value->clone());
    };
    if (fields.description) record.insert("description", Val::str(*fields.description));
    if (fields.title) record.insert("title", Val::str(*fields.title));
    insert_present("input_schema", fields.input_schema);
    insert_present("output_schema", fields.output_schema);
    insert_present("icons", fields.icons);
    insert_present("annotations", fields.annotations);
    // Normalised through the JSON form, as outside data: nothing is revived.
    if (var.meta) record.insert("meta", Val::from_json_value(var.meta->val.to_json()));
    insert_source_fields(record, var.src);
    return McpToolEntry{fields.service, fields.name, Val::map(std::move(record))};
}

std::string default_mcp_tool_name(std::string_view namespace_text, std::string_view variable_name) {
    while (namespace_text.starts_with("::")) namespace_text.remove_prefix(2);
    std::string name;
    for (std::size_t i = 0; i < namespace_text.size(); ++i) {
        if (namespace_text.substr(i).starts_with("::")) {
            name += '.';
            ++i;
        } else {
            name += namespace_text[i];
        }
    }
    if (!name.empty()) name += '.';
    return name + std::string(variable_name);
}

}  // namespace kiv::lang::compiler
