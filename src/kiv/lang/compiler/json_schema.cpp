// JSON Schemas of type annotation texts: primitives, optionals, unions,
// lists, maps and the program's own types, resolved by name.

#include "kiv/lang/compiler/json_schema.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "kiv/val/val_map.hpp"

namespace kiv::lang::compiler {

using ::kiv::val::Val;
using ::kiv::val::ValMap;
using ::kiv::val::ValVec;

namespace {

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string_view after_last_slash(std::string_view name) {
    const auto slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

Val object_of(std::initializer_list<std::pair<std::string_view, Val>> entries) {
    ValMap map;
    for (const auto& [key, value] : entries) map.insert(key, value);
    return Val::map(std::move(map));
}

Val type_schema(std::string_view json_type) { return object_of({{"type", Val::str(json_type)}}); }

// The trimmed, non-empty pieces of `text` between the separators that
// stand outside angle brackets.
std::vector<std::string_view> split_top_level(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    int depth = 0;
    std::size_t start = 0;
    const auto take = [&](std::size_t end) {
        if (auto piece = trim(text.substr(start, end - start)); !piece.empty()) pieces.push_back(piece);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<')
            ++depth;
        else if (text[i] == '>')
            --depth;
        else if (text[i] == separator && depth == 0) {
            take(i);
            start = i + 1;
        }
    }
    take(text.size());
    return pieces;
}

Val any_of(ValVec members) { return object_of({{"anyOf", Val::vec(std::move(members))}}); }

void add_unique(ValVec& names, std::string_view name) {
    const auto same = [&](const Val& present) { return present.as_str() == name; };
    if (std::ranges::none_of(names, same)) names.push_back(Val::str(name));
}

// The parameters of a generic type: Result keeps its value type, Vec its
// item type, Map its value type; other bases are named types.
Val generic_schema(std::string_view text, std::size_t open, const SchemaTypeTable& table, SchemaContext& context) {
    const std::string_view base = trim(text.substr(0, open));
    const std::size_t close = text.rfind('>');
    const auto arguments = split_top_level(text.substr(open + 1, close - open - 1), ',');
    const auto argument = [&](std::size_t index) {
        return index < arguments.size() ? type_to_schema_inner(arguments[index], table, context) : Val::new_map();
    };
    if (base == "Result") return argument(0);
    if (base == "Vec") return object_of({{"type", Val::str("array")}, {"items", argument(0)}});
    if (base == "Map") return object_of({{"type", Val::str("object")}, {"additionalProperties", argument(1)}});
    return custom_type_schema(base, table, context);
}

Val schema_of_text(std::string_view text, const SchemaTypeTable& table, SchemaContext& context) {
    if (text.empty() || text == "Any") return Val::new_map();
    if (auto members = split_top_level(text, '|'); members.size() >= 2) {
        ValVec schemas;
        for (auto member : members) schemas.push_back(type_to_schema_inner(member, table, context));
        return any_of(std::move(schemas));
    }
    if (text.ends_with('?')) {
        return any_of(
            {type_to_schema_inner(text.substr(0, text.size() - 1), table, context), primitive_schema("Null")});
    }
    if (const auto open = text.find('<');
        open != std::string_view::npos && text.find('>', open) != std::string_view::npos) {
        return generic_schema(text, open, table, context);
    }
    if (is_primitive_type_name(text)) return primitive_schema(text);
    return custom_type_schema(text, table, context);
}

Val fields_schema(const std::vector<std::pair<std::string, std::string>>& fields, const SchemaTypeTable& table,
                  SchemaContext& context) {
    ValMap properties;
    ValVec required;
    for (const auto& [name, annotation] : fields) {
        properties.insert(name, type_to_schema_inner(annotation, table, context));
        if (!trim(annotation).ends_with('?')) add_unique(required, name);
    }
    Val schema = object_of({{"type", Val::str("object")}, {"properties", Val::map(std::move(properties))}});
    if (!required.empty()) schema.map_mut().insert("required", Val::vec(std::move(required)));
    return schema;
}

Val definition_schema(std::string_view name, const SchemaTypeInfo* info, const SchemaTypeTable& table,
                      SchemaContext& context) {
    if (info == nullptr) {
        return object_of(
            {{"type", Val::str("object")}, {"description", Val::from_string("Custom type: " + std::string(name))}});
    }
    if (info->alias) return type_to_schema_inner(*info->alias, table, context);
    if (info->variants) {
        ValVec names;
        for (const auto& variant : *info->variants) names.push_back(Val::str(variant));
        return object_of({{"enum", Val::vec(std::move(names))}});
    }
    if (info->fields) return fields_schema(*info->fields, table, context);
    return type_schema("object");
}

bool is_unreserved_in_fragment(unsigned char c) {
    constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/?";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           allowed.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

void register_schema_type(SchemaTypeTable& table, std::string_view key, const ast::TypeDef& type_def) {
    SchemaTypeInfo info;
    if (type_def.fields) {
        info.fields.emplace();
        for (const auto& field : *type_def.fields) info.fields->emplace_back(field.name.name, field.type_annotation);
    }
    if (type_def.variants) {
        info.variants.emplace();
        for (const auto& variant : *type_def.variants) info.variants->push_back(variant.name.name);
    }
    if (type_def.type_alias) info.alias = type_def.type_alias->fmt();
    table.insert_or_assign(std::string(key), info);
    table.insert_or_assign(std::string(after_last_slash(key)), std::move(info));
}

const SchemaTypeInfo* find_schema_type(const SchemaTypeTable& table, std::string_view name) {
    if (auto found = table.find(name); found != table.end()) return &found->second;
    if (auto found = table.find(after_last_slash(name)); found != table.end()) return &found->second;
    return nullptr;
}

Val type_to_schema(std::string_view annotation, const SchemaTypeTable& table) {
    SchemaContext context;
    Val schema = type_to_schema_inner(annotation, table, context);
    attach_schema_defs(schema, table, context);
    return schema;
}

Val params_schema(const ast::FnArgs& parameters, const SchemaTypeTable& table) {
    if (parameters.args.empty()) return object_of({{"type", Val::str("object")}, {"properties", Val::new_map()}});
    SchemaContext context;
    ValMap properties;
    ValVec required;
    for (const auto& parameter : parameters.args) {
        const std::string& name = parameter.var.sym.name;
        if (!parameter.type_annotation) {
            properties.insert(name, Val::new_map());
            continue;
        }
        if (!trim(*parameter.type_annotation).ends_with('?')) add_unique(required, name);
        properties.insert(name, type_to_schema_inner(*parameter.type_annotation, table, context));
    }
    Val schema = object_of({{"type", Val::str("object")}, {"properties", Val::map(std::move(properties))}});
    if (!required.empty()) schema.map_mut().insert("required", Val::vec(std::move(required)));
    attach_schema_defs(schema, table, context);
    return schema;
}

Val type_to_schema_inner(std::string_view text, const SchemaTypeTable& table, SchemaContext& context) {
    // Past the bound the type is left undescribed rather than risk the stack.
    if (context.depth >= SchemaContext::max_depth) return Val::new_map();
    ++context.depth;
    Val schema = schema_of_text(trim(text), table, context);
    --context.depth;
    return schema;
}

bool is_primitive_type_name(std::string_view name) {
    constexpr std::array<std::string_view, 13> names = {"Str",  "String",  "Int",  "Integer", "Dec", "Float", "Number",
                                                        "Bool", "Boolean", "Null", "Vec",     "Map", "Any"};
    return std::ranges::find(names, name) != names.end();
}

Val primitive_schema(std::string_view name) {
    if (name == "Str" || name == "String") return type_schema("string");
    if (name == "Int" || name == "Integer") return type_schema("integer");
    if (name == "Dec" || name == "Float" || name == "Number") return type_schema("number");
    if (name == "Bool" || name == "Boolean") return type_schema("boolean");
    if (name == "Null") return type_schema("null");
    if (name == "Vec") return type_schema("array");
    if (name == "Any") return Val::new_map();
    return type_schema("object");
}

Val custom_type_schema(std::string_view name, const SchemaTypeTable& table, SchemaContext& context) {
    const std::string key(name);
    if (context.visited.contains(key)) {
        if (std::ranges::find(context.referenced, key) == context.referenced.end()) context.referenced.push_back(key);
        return object_of({{"$ref", Val::from_string(schema_ref_pointer(name))}});
    }
    // Types that fan out into each other can grow a schema exponentially.
    if (context.expansions >= SchemaContext::max_expansions) return Val::new_map();
    ++context.expansions;
    context.visited.insert(key);
    Val schema = definition_schema(name, find_schema_type(table, name), table, context);
    context.visited.erase(key);
    return schema;
}

void attach_schema_defs(Val& root, const SchemaTypeTable& table, SchemaContext& context) {
    if (context.referenced.empty()) return;
    ValMap defs;
    // Expanding one definition may reference further types; they join the list.
    for (std::size_t i = 0; i < context.referenced.size(); ++i) {
        const std::string name = context.referenced[i];
        context.visited.clear();
        context.depth = 0;
        defs.insert(name, custom_type_schema(name, table, context));
    }
    root.map_mut().insert("$defs", Val::map(std::move(defs)));
}

std::string schema_ref_pointer(std::string_view name) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    std::string pointer = "#/$defs/";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '~')
            pointer += "~0";
        else if (c == '/')
            pointer += "~1";
        else if (is_unreserved_in_fragment(byte))
            pointer += c;
        else {
            pointer += '%';
            pointer += hex[byte >> 4];
            pointer += hex[byte & 0xF];
        }
    }
    return pointer;
}

}  // namespace kiv::lang::compiler
