#include <gtest/gtest.h>

#include "kiv/json/json.hpp"
#include "support.hpp"

namespace kiv::val {
namespace {

using namespace testing;
using lang::cache::NamespaceRef;
using lang::function_ref::FunctionRef;
using lang::type_ref::TypeRef;

std::string json_of(const BoxedValue& object) { return json::write(*object.to_json()); }

TEST(Boxed, DisplayDebugAndTypeNames) {
    struct Case {
        Val value;
        const char* display;
        const char* debug;
        const char* type_name;
    };
    const Case cases[] = {
        {fn_ref("::m/f", 2), "::m/f", R"(FunctionRef { name: "::m/f", arity: Some(2) })",
         "kiv::lang::function_ref::FunctionRef"},
        {type_ref("::m/T", {{"A", "Int"}, {"B", {}}}), "::m/T",
         R"(TypeRef { name: "::m/T", variants: {"A": Some("Int"), "B": None} })", "kiv::lang::type_ref::TypeRef"},
        {ns_ref("::a::b"), "::a::b", R"(NamespaceRef { path: "::a::b", metadata: None })", "Namespace"},
        {Val::boxed(std::make_unique<BoxedText>("t\"x")), "t\"x", R"("t\"x")", "std::string"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.as_box().display(), c.display);
        EXPECT_EQ(c.value.as_box().debug_string(), c.debug);
        EXPECT_EQ(c.value.as_box().type_name(), c.type_name);
    }
}

TEST(Boxed, JsonForms) {
    EXPECT_EQ(json_of(FunctionRef("f", std::nullopt)), R"({"name":"f","arity":null})");
    EXPECT_EQ(json_of(FunctionRef("f", 3)), R"({"name":"f","arity":3})");
    EXPECT_EQ(json_of(TypeRef("T", {{"B", "x"}, {"A", std::nullopt}})), R"({"name":"T","variants":{"B":"x","A":null}})");
    EXPECT_EQ(json_of(NamespaceRef("::n", "meta")), R"({"type":"Namespace","path":"::n","metadata":"meta"})");
    EXPECT_EQ(json_of(BoxedText("plain")), R"("plain")");
}

TEST(Boxed, EqualityLooksAtEveryField) {
    EXPECT_EQ(fn_ref("f", {}), fn_ref("f", {}));
    EXPECT_NE(fn_ref("f", {}), fn_ref("f", 0));
    EXPECT_EQ(type_ref("T", {{"A", {}}, {"B", "x"}}), type_ref("T", {{"B", "x"}, {"A", {}}}));
    EXPECT_NE(type_ref("T", {{"A", {}}}), type_ref("T", {{"A", "x"}}));
    EXPECT_NE(ns_ref("::n", "m"), ns_ref("::n"));
    EXPECT_EQ(ns_ref("::n", "m").cmp(ns_ref("::n")), std::strong_ordering::equal);  // ordered by path only
}

TEST(Boxed, DowncastsCheckTheType) {
    const Val f = fn_ref("f", 1);
    EXPECT_NE(f.as_box().as<FunctionRef>(), nullptr);
    EXPECT_EQ(f.as_box().as<TypeRef>(), nullptr);
}

TEST(BoxReaders, TypeRefDocuments) {
    struct Case {
        const char* json;
        bool ok;
        const char* error_part;
    };
    const Case cases[] = {
        {R"({"name":"T","variants":{}})", true, ""},
        {R"({"variants":{"A":"x","B":null},"name":"T","extra":1})", true, ""},
        {R"(["T",{"A":null}])", true, ""},
        {R"({"name":"T"})", false, "variants"},
        {R"({"variants":{}})", false, "name"},
        {R"(["T"])", false, "invalid length"},
        {R"({"name":"T","variants":{"A":1}})", false, "invalid type"},
        {R"("T")", false, "invalid type"},
    };
    for (const Case& c : cases) {
        auto read = TypeRef::from_json(*json::parse(c.json));
        EXPECT_EQ(read.has_value(), c.ok) << c.json;
        if (!c.ok) {
            EXPECT_NE(read.error().find(c.error_part), std::string::npos) << read.error();
        }
    }
    auto read = TypeRef::from_json(*json::parse(R"({"name":"T","variants":{"B":"x","A":null}})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->variants().front().first, "B");
}

TEST(BoxReaders, NamespaceRefDocuments) {
    struct Case {
        const char* json;
        bool ok;
        bool has_metadata;
    };
    const Case cases[] = {
        {R"({"type":"Namespace","path":"::p","metadata":null})", true, false},
        {R"({"type":"Namespace","path":"::p"})", true, false},
        {R"({"path":"::p","metadata":"m"})", true, true},
        {R"(["::p",null])", true, false},
        {R"({"type":"Namespace","metadata":null})", false, false},
        {R"({"path":1})", false, false},
        {R"(["::p"])", false, false},
    };
    for (const Case& c : cases) {
        auto read = NamespaceRef::from_json(*json::parse(c.json));
        ASSERT_EQ(read.has_value(), c.ok) << c.json;
        if (c.ok) {
            EXPECT_EQ(read->metadata().has_value(), c.has_metadata) << c.json;
        }
    }
}

TEST(BoxReaders, FunctionRefDocuments) {
    struct Case {
        const char* json;
        bool ok;
        std::optional<std::uint8_t> arity;
    };
    const Case cases[] = {
        {R"({"name":"f","arity":null})", true, std::nullopt},
        {R"({"name":"f"})", true, std::nullopt},
        {R"({"name":"f","arity":255})", true, 255},
        {R"(["f",0])", true, 0},
        {R"({"name":"f","arity":256})", false, std::nullopt},
        {R"({"name":"f","arity":-1})", false, std::nullopt},
        {R"({"name":"f","arity":1.5})", false, std::nullopt},
        {R"({"arity":1})", false, std::nullopt},
        {R"(["f",1,2])", false, std::nullopt},
    };
    for (const Case& c : cases) {
        auto read = FunctionRef::from_json(*json::parse(c.json));
        ASSERT_EQ(read.has_value(), c.ok) << c.json;
        if (c.ok) {
            EXPECT_EQ(read->arity(), c.arity) << c.json;
        }
    }
}

}  // namespace
}  // namespace kiv::val
