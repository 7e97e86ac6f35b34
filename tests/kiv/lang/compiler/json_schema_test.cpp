// JSON Schemas of type annotations and parameter lists, resolved against
// the types of a small program.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/json/json.hpp"
#include "kiv/lang/compiler/json_schema.hpp"
#include "kiv/val/val_map.hpp"
#include "support.hpp"

namespace {

using namespace kiv::lang;
using namespace kiv::lang::compiler;
using Val = ::kiv::val::Val;

std::string json_of(const Val& schema) { return ::kiv::json::write(schema.to_json()); }

// The types of every namespace, entered under "<namespace>/<name>".
SchemaTypeTable table_of(const std::string& source) {
    SchemaTypeTable table;
    for (const auto& [path, ns] : test::parse(source).namespaces) {
        for (const auto& [var, value] : ns.scope) {
            if (const auto* type_def = value.if_is<ast::TypeDef>()) {
                register_schema_type(table, path.to_string() + "/" + var.sym.name, *type_def);
            }
        }
    }
    return table;
}

const std::string types_source =
    "::app ns\n"
    "Order type { id: Int, note: Str?, tags: Vec<Str> }\n"
    "Node type { value: Int, next: Node? }\n"
    "Link type { next: ::app/Link? }\n"
    "Tree type { kids: Vec<Forest> }\n"
    "Forest type { trees: Vec<Tree>? }\n"
    "Pair type { left: Order, right: Order }\n"
    "Color enum { Red, Green }\n"
    "Shape type | Circle(Order) | Square\n"
    "Id type Str\n"
    "Empty type\n"
    "Loose type { a: Str?, b: Any? }\n";

// Every "$ref" in the schema, at any depth.
void collect_refs(const Val& schema, std::vector<std::string>& refs) {
    if (schema.is_vec()) {
        for (const Val& item : schema.as_vec()) collect_refs(item, refs);
    } else if (schema.is_map()) {
        for (const auto& [key, value] : schema.as_map()) {
            if (key.is_str() && key.as_str() == "$ref" && value.is_str())
                refs.emplace_back(value.as_str());
            else
                collect_refs(value, refs);
        }
    }
}

// A "$ref" must lead to an entry of the root's "$defs".
void expect_refs_resolve(const Val& schema, const std::string& context) {
    std::vector<std::string> refs;
    collect_refs(schema, refs);
    const Val* defs = schema.get("$defs");
    for (const auto& ref : refs) {
        ASSERT_NE(defs, nullptr) << context << ": " << ref << " with no $defs";
        bool found = false;
        for (const auto& [key, value] : defs->as_map()) {
            if (schema_ref_pointer(key.as_str()) == ref) found = true;
        }
        EXPECT_TRUE(found) << context << ": " << ref << " dangles";
    }
}

// The value of the first definition named `name`.
const ast::Value& definition(const ast::Program& program, const std::string& name) {
    for (const auto& [path, ns] : program.namespaces) {
        for (const auto& [var, value] : ns.scope) {
            if (var.sym.name == name) return value;
        }
    }
    throw std::runtime_error("no definition " + name);
}

struct SchemaCase {
    std::string annotation;
    std::string schema;
};

TEST(CompilerSchemaAnnotations, BuiltInAndComposedTypes) {
    const SchemaCase cases[] = {
        {"", "{}"},
        {"   ", "{}"},
        {"Any", "{}"},
        {" Str ", R"({"type":"string"})"},
        {"String", R"({"type":"string"})"},
        {"Int", R"({"type":"integer"})"},
        {"Integer", R"({"type":"integer"})"},
        {"Dec", R"({"type":"number"})"},
        {"Float", R"({"type":"number"})"},
        {"Number", R"({"type":"number"})"},
        {"Bool", R"({"type":"boolean"})"},
        {"Boolean", R"({"type":"boolean"})"},
        {"Null", R"({"type":"null"})"},
        {"Vec", R"({"type":"array"})"},
        {"Map", R"({"type":"object"})"},
        {"Int?", R"({"anyOf":[{"type":"integer"},{"type":"null"}]})"},
        {"Vec<Int>?", R"({"anyOf":[{"type":"array","items":{"type":"integer"}},{"type":"null"}]})"},
        {"Int | Str", R"({"anyOf":[{"type":"integer"},{"type":"string"}]})"},
        {"Int|Str", R"({"anyOf":[{"type":"integer"},{"type":"string"}]})"},
        {"Int | Str?", R"({"anyOf":[{"type":"integer"},{"anyOf":[{"type":"string"},{"type":"null"}]}]})"},
        {"Map<Str, Int | Dec>",
         R"({"type":"object","additionalProperties":{"anyOf":[{"type":"integer"},{"type":"number"}]}})"},
        {"Vec<Map<Str, Int>>",
         R"({"type":"array","items":{"type":"object","additionalProperties":{"type":"integer"}}})"},
        {"Vec<>", R"({"type":"array","items":{}})"},
        {"Map<Str>", R"({"type":"object","additionalProperties":{}})"},
        {"Result<Int, Str>", R"({"type":"integer"})"},
        {"Result<>", "{}"},
        // The type is not primitive: only program types and the table above have schemas.
        {"Bytes", R"({"type":"object","description":"Custom type: Bytes"})"},
        {"Set<Int>", R"({"type":"object","description":"Custom type: Set"})"},
        {"Vec<Uuid>", R"({"type":"array","items":{"type":"object","description":"Custom type: Uuid"}})"},
    };
    const SchemaTypeTable empty;
    for (const auto& c : cases) EXPECT_EQ(json_of(type_to_schema(c.annotation, empty)), c.schema) << c.annotation;
}

TEST(CompilerSchemaNamedTypes, ProgramTypes) {
    const std::string order =
        R"({"type":"object","properties":{"id":{"type":"integer"},"note":{"anyOf":[{"type":"string"},{"type":"null"}]},)"
        R"("tags":{"type":"array","items":{"type":"string"}}},"required":["id","tags"]})";
    const SchemaCase cases[] = {
        {"Order", order},
        // Found by the qualified key, and by the bare name behind another namespace.
        {"::app/Order", order},
        {"::elsewhere/Order", order},
        {"Result<Order, Str>", order},
        {"Vec<Order>", R"({"type":"array","items":)" + order + "}"},
        // A type used twice side by side is expanded both times.
        {"Pair", R"({"type":"object","properties":{"left":)" + order + R"(,"right":)" + order +
                     R"(},"required":["left","right"]})"},
        {"Order | Color", R"({"anyOf":[)" + order + R"(,{"enum":["Red","Green"]}]})"},
        {"Color", R"({"enum":["Red","Green"]})"},
        {"Shape", R"({"enum":["Circle","Square"]})"},
        {"Id", R"({"type":"string"})"},
        {"Empty", R"({"type":"object"})"},
        // No field is required: "required" is left out.
        {"Loose", R"({"type":"object","properties":{"a":{"anyOf":[{"type":"string"},{"type":"null"}]},)"
                  R"("b":{"anyOf":[{},{"type":"null"}]}}})"},
    };
    const SchemaTypeTable table = table_of(types_source);
    for (const auto& c : cases) {
        const Val schema = type_to_schema(c.annotation, table);
        EXPECT_EQ(json_of(schema), c.schema) << c.annotation;
        EXPECT_EQ(schema.get("$defs"), nullptr) << c.annotation;
    }
}

TEST(CompilerSchemaNamedTypes, RecursiveTypesCarryTheirDefinitions) {
    const std::string node_body = R"("type":"object","properties":{"value":{"type":"integer"},)"
                                  R"("next":{"anyOf":[{"$ref":"#/$defs/Node"},{"type":"null"}]}},"required":["value"])";
    const std::string forest_with_tree_ref =
        R"({"type":"object","properties":{"trees":{"anyOf":[{"type":"array","items":{"$ref":"#/$defs/Tree"}},)"
        R"({"type":"null"}]}}})";
    const std::string tree = R"({"type":"object","properties":{"kids":{"type":"array","items":)" +
                             forest_with_tree_ref + R"(}},"required":["kids"])";
    const std::string link_inner =
        R"({"type":"object","properties":{"next":{"anyOf":[{"$ref":"#/$defs/::app~1Link"},{"type":"null"}]}}})";
    const SchemaCase cases[] = {
        {"Node", "{" + node_body + R"(,"$defs":{"Node":{)" + node_body + "}}}"},
        // Mutual recursion: the definition of the type referenced is complete on its own.
        {"Tree", tree + R"(,"$defs":{"Tree":)" + tree + "}}}"},
        // A qualified name is escaped in the pointer and kept as the key.
        {"Link", R"({"type":"object","properties":{"next":{"anyOf":[)" + link_inner +
                     R"(,{"type":"null"}]}},"$defs":{"::app/Link":)" + link_inner + "}}"},
        {"Node?", R"({"anyOf":[{)" + node_body + R"(},{"type":"null"}],"$defs":{"Node":{)" + node_body + "}}}"},
    };
    const SchemaTypeTable table = table_of(types_source);
    for (const auto& c : cases) {
        const Val schema = type_to_schema(c.annotation, table);
        EXPECT_EQ(json_of(schema), c.schema) << c.annotation;
        expect_refs_resolve(schema, c.annotation);
    }
}

TEST(CompilerSchemaNamedTypes, TableKeys) {
    SchemaTypeTable table =
        table_of("::app ns\nOrder type { id: Int }\nId type Vec<Int>?\nColor enum { Red, Green(Id) }");
    const SchemaTypeInfo* order = find_schema_type(table, "::app/Order");
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->fields, (std::vector<std::pair<std::string, std::string>>{{"id", "Int"}}));
    EXPECT_FALSE(order->variants || order->alias);
    // Stored again under the bare name, where a qualified miss falls back to.
    ASSERT_NE(find_schema_type(table, "Order"), nullptr);
    EXPECT_EQ(*find_schema_type(table, "Order"), *order);
    EXPECT_EQ(find_schema_type(table, "::other/Order"), find_schema_type(table, "Order"));
    EXPECT_EQ(find_schema_type(table, "Id")->alias, "Vec<Int>?");
    EXPECT_EQ(find_schema_type(table, "Color")->variants, (std::vector<std::string>{"Red", "Green"}));
    EXPECT_EQ(find_schema_type(table, "Missing"), nullptr);
    EXPECT_EQ(find_schema_type(table, "::app/Missing"), nullptr);

    // A later definition replaces both entries.
    auto replacement = test::parse("::lib ns\nOrder type { code: Str }");
    const auto& type_def = definition(replacement, "Order").as<ast::TypeDef>();
    register_schema_type(table, "::lib/Order", type_def);
    EXPECT_EQ(find_schema_type(table, "Order")->fields->front().first, "code");
    EXPECT_EQ(find_schema_type(table, "::app/Order")->fields->front().first, "id");
}

TEST(CompilerSchemaNamedTypes, RefPointers) {
    const std::pair<std::string, std::string> cases[] = {
        {"Node", "#/$defs/Node"},
        {"::app/Node", "#/$defs/::app~1Node"},
        {"a~b", "#/$defs/a~0b"},
        {"odd name%", "#/$defs/odd%20name%25"},
    };
    for (const auto& [name, pointer] : cases) EXPECT_EQ(schema_ref_pointer(name), pointer) << name;
}

// --- parameter lists ---------------------------------------------------------------------

ast::FnArgs parameters_of(const std::string& source) {
    return definition(test::parse(source), "f").as<ast::Value::Fn>().defs.front().args;
}

TEST(CompilerSchemaParameters, ParameterLists) {
    const SchemaCase cases[] = {
        {"f fn () 1", R"({"type":"object","properties":{}})"},
        {"f fn (a: Str, b: Int?, c) 1",
         R"({"type":"object","properties":{"a":{"type":"string"},"b":{"anyOf":[{"type":"integer"},{"type":"null"}]},)"
         R"("c":{}},"required":["a"]})"},
        {"f fn (a, b: Color?) 1",
         R"({"type":"object","properties":{"a":{},"b":{"anyOf":[{"enum":["Red","Green"]},{"type":"null"}]}}})"},
        // The parameters share one walk; the recursion's definition goes on the root.
        {"f fn (n: Node, m: Node) 1",
         R"({"type":"object","properties":{"n":{"type":"object","properties":{"value":{"type":"integer"},)"
         R"("next":{"anyOf":[{"$ref":"#/$defs/Node"},{"type":"null"}]}},"required":["value"]},)"
         R"("m":{"type":"object","properties":{"value":{"type":"integer"},)"
         R"("next":{"anyOf":[{"$ref":"#/$defs/Node"},{"type":"null"}]}},"required":["value"]}},"required":["n","m"],)"
         R"("$defs":{"Node":{"type":"object","properties":{"value":{"type":"integer"},)"
         R"("next":{"anyOf":[{"$ref":"#/$defs/Node"},{"type":"null"}]}},"required":["value"]}}})"},
    };
    const SchemaTypeTable table = table_of(types_source);
    for (const auto& c : cases) {
        const Val schema = params_schema(parameters_of(c.annotation), table);
        EXPECT_EQ(json_of(schema), c.schema) << c.annotation;
        expect_refs_resolve(schema, c.annotation);
    }
}

// --- bounds -------------------------------------------------------------------------------

SchemaTypeInfo fields_info(std::vector<std::pair<std::string, std::string>> fields) {
    SchemaTypeInfo info;
    info.fields = std::move(fields);
    return info;
}

std::size_t depth_of(const Val& value) {
    std::size_t deepest = 0;
    if (value.is_vec()) {
        for (const Val& item : value.as_vec()) deepest = std::max(deepest, depth_of(item));
    } else if (value.is_map()) {
        for (const auto& [key, item] : value.as_map()) deepest = std::max(deepest, depth_of(item));
    }
    return deepest + 1;
}

TEST(CompilerSchemaBounds, LongAliasChainStopsAtTheDepthBound) {
    SchemaTypeTable table;
    for (int i = 0; i < 1'000; ++i) {
        SchemaTypeInfo info;
        info.alias = "T" + std::to_string(i + 1);
        table.emplace("T" + std::to_string(i), std::move(info));
    }
    const Val schema = type_to_schema("T0", table);
    EXPECT_EQ(json_of(schema), "{}");
    EXPECT_EQ(json_of(type_to_schema("Vec<T0>", table)), R"({"type":"array","items":{}})");
}

TEST(CompilerSchemaBounds, DeepAnnotationTextStaysBounded) {
    std::string annotation;
    for (int i = 0; i < 10'000; ++i) annotation += "Vec<";
    annotation += "Int";
    annotation += std::string(10'000, '>');
    const Val schema = type_to_schema(annotation, SchemaTypeTable{});
    EXPECT_LE(depth_of(schema), 2 * SchemaContext::max_depth + 2);
}

TEST(CompilerSchemaBounds, FanOutStopsAtTheExpansionBudget) {
    // Each type holds the next one twice: a full expansion would have 2^40 leaves.
    SchemaTypeTable table;
    for (int i = 0; i < 40; ++i) {
        const std::string next = "F" + std::to_string(i + 1);
        table.emplace("F" + std::to_string(i), fields_info({{"a", next}, {"b", next}}));
    }
    const Val schema = type_to_schema("F0", table);
    EXPECT_TRUE(schema.is_map());
    EXPECT_EQ(schema.get("type")->as_str(), "object");
}

}  // namespace
