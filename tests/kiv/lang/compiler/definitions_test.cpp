// Namespace-level definitions: functions and their bodies, function
// aliases, types and their constructors, type implementations, deep sets.

#include <gtest/gtest.h>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "support.hpp"

namespace {

using namespace kiv::lang;
using namespace kiv::lang::compiler::test;
using compiler::Compiler;
using Val = ::kiv::val::Val;
using Mapping = std::vector<std::pair<std::string, std::uint32_t>>;

// Compiles a program that must succeed.
void compile_ok(Compiler& compiler, const std::string& source) {
    auto result = compile(compiler, source);
    ASSERT_TRUE(result) << source << ": " << result.error().errors.front().to_string();
}

Mapping mapping_of(const Compiler& compiler) {
    Mapping out;
    for (const auto& [key, id] : compiler.function_mapping) out.emplace_back(key, id);
    return out;
}

// The entry code after the namespace declaration's three instructions.
Lines entry_after_ns(const Compiler& compiler) {
    Lines lines = entry_listing(compiler);
    lines.erase(lines.begin(), lines.begin() + 3);
    return lines;
}

// --- functions ---------------------------------------------------------------------------------

TEST(CompilerFunctions, EachArityIsAFunction) {
    Compiler compiler;
    compile_ok(compiler, "::app ns\nf fn (a) 1, (a: Int, b) 2");
    EXPECT_EQ(mapping_of(compiler), (Mapping{{"::app/f/1", 0}, {"::app/f/2", 1}, {"::app/f/2:Int,Any", 1}}));
    ASSERT_EQ(compiler.program.functions.size(), 2u);
    EXPECT_EQ(function_listing(compiler, 0), (Lines{"LoadConst 1 Int(1)", "Return 1"}));
    EXPECT_EQ(function_listing(compiler, 1), (Lines{"LoadConst 2 Int(2)", "Return 2"}));
    EXPECT_EQ(entry_after_ns(compiler), (Lines{"LoadFunctionRef 3 StringRef(\"::app/f\")", "StoreVar Str(\"f\") 3"}));
    const auto& f = compiler.program.namespaces.find("::app")->variables.at("f");
    EXPECT_EQ(f.var_type, bytecode::VarType::Function);
    EXPECT_EQ(f.name, "f");
}

TEST(CompilerFunctions, BodyRecord) {
    Compiler compiler;
    compile_ok(compiler, "::app ns\nf fn (a, lazy b) 1\ng fn () 2");
    const auto& f = compiler.program.functions.at(0);
    EXPECT_EQ(f.name, "::app/f");
    EXPECT_EQ(f.namespace_, "::app");
    EXPECT_EQ(f.arity, 2u);
    EXPECT_EQ(f.param_names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(f.param_types, (std::vector<std::uint16_t>{0, 0}));
    EXPECT_EQ(f.lazy_params, (std::vector<bool>{false, true}));
    EXPECT_EQ(f.register_count, 10u);
    EXPECT_FALSE(f.flow_type);
    ASSERT_TRUE(f.source);
    EXPECT_EQ(f.source->line, 2u);
    const auto& g = compiler.program.functions.at(1);
    EXPECT_EQ(g.arity, 0u);
    EXPECT_TRUE(g.param_names.empty() && g.lazy_params.empty() && g.param_types.empty());
    // Registers are numbered on across bodies and the entry code.
    EXPECT_EQ(compiler.program.entry_register_count, compiler.next_register);
}

TEST(CompilerFunctions, BodyLocationsBelongToTheirFunction) {
    Compiler compiler;
    compile_ok(compiler, "::app ns\na 1\nf fn () 2");
    const auto* body = compiler.program.source_map.location_of(bytecode::CodeUnit::function(0), 0);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->line, 3u);
    // The entry code's instruction 0 keeps its own location.
    const auto* entry = compiler.program.source_map.location_of(bytecode::CodeUnit::entry(), 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->line, 1u);
}

TEST(CompilerFunctions, NestedFunctionsGetHigherIds) {
    Compiler compiler;
    compile_ok(compiler, "::app ns\nf fn () fn (x) 1\ng fn () 2");
    ASSERT_EQ(compiler.program.functions.size(), 3u);
    EXPECT_EQ(compiler.program.functions[0].name, "::app/f");
    EXPECT_EQ(compiler.program.functions[1].name, "<lambda>");
    EXPECT_EQ(compiler.program.functions[2].name, "::app/g");
    // The outer body loads the inner function as a lambda value.
    const Lines outer = function_listing(compiler, 0);
    ASSERT_EQ(outer.size(), 2u);
    // The lambda's register is taken after those of its body.
    EXPECT_TRUE(outer[0].starts_with("LoadConst 2 Box(LambdaInfo { parameters: [\"x\"]")) << outer[0];
    EXPECT_EQ(outer[1], "Return 2");
}

TEST(CompilerFunctions, BodyBetweenEntryCodeLeavesItAlone) {
    Compiler compiler;
    compiler.current_namespace = "::app";
    compiler.emit_instruction(bytecode::op::Nop{});
    const auto before = compiler.program.entry_point;
    ast::FnDef def{ast::FnArgs{}, ast::Value{ast::Value::Literal{Val::integer(7), std::nullopt}}, std::nullopt};
    auto id = compiler.compile_function_body("::app/seven", def, std::nullopt);
    ASSERT_TRUE(id);
    EXPECT_EQ(compiler.program.entry_point, before);
    EXPECT_FALSE(compiler.current_function);
    EXPECT_FALSE(compiler.in_function_body);
    EXPECT_EQ(function_listing(compiler, *id).back(), "Return 0");
}

TEST(CompilerFunctions, FailedBodyKeepsItsRecord) {
    Compiler compiler;
    auto result = compile(compiler, "::app ns\nf fn (x) parallel { println(fn () 1) }");
    ASSERT_FALSE(result);
    ASSERT_EQ(compiler.program.functions.size(), 1u);
    EXPECT_TRUE(compiler.program.functions[0].instructions.empty());
    EXPECT_EQ(compiler.program.functions[0].flow_type, bytecode::FlowKind::Parallel);
    // The key and signature stay mapped to the predicted id.
    EXPECT_EQ(mapping_of(compiler), (Mapping{{"::app/f/1", 0}}));
}

TEST(CompilerFunctions, CoreAndTestFunctions) {
    Compiler compiler;
    compile_ok(compiler, "::app ns\nt meta \"test\" fn () 1\nc meta \"core\" fn (a) 1, (a, b) 2");
    EXPECT_EQ(compiler.program.namespaces.test_functions, (std::vector<std::string>{"::app/t"}));
    // The last definition's id is left for both names.
    EXPECT_EQ(compiler.core_functions.at("c"), 2u);
    EXPECT_EQ(compiler.core_functions.at("::app/c"), 2u);
    EXPECT_FALSE(compiler.core_functions.contains("t"));
}

TEST(CompilerFunctions, SymbolStateKnowsDefinitions) {
    Compiler compiler;
    compile_ok(compiler, "::app ns\nlimit 3\nf fn (a) 1");
    const auto state = compiler.symbol_state();
    EXPECT_TRUE(resolution::resolve_symbol(state, "limit").in_declared_names);
    EXPECT_TRUE(resolution::resolve_symbol(state, "f").in_namespace);
    EXPECT_TRUE(resolution::is_defined(state, "::app/f"));
    EXPECT_FALSE(resolution::is_defined(state, "a"));  // a parameter is known only inside its body
    EXPECT_TRUE(compiler.scopes.empty());
}

TEST(CompilerFunctions, Signatures) {
    const auto params = [](std::vector<std::optional<std::string>> annotations) {
        ast::FnArgs args;
        for (auto& annotation : annotations) args.args.push_back(ast::FnArg{ast::Var{}, false, std::move(annotation)});
        return args;
    };
    const std::vector<std::pair<ast::FnArgs, std::string>> cases = {
        {params({}), "f/0"},
        {params({std::nullopt, "Any"}), "f/2"},
        {params({"Int", std::nullopt}), "f/2:Int,Any"},
        {params({"Any", "Str"}), "f/2:Any,Str"},
    };
    for (const auto& [args, signature] : cases) EXPECT_EQ(compiler::constructor_signature("f", args), signature);
}

TEST(CompilerFunctions, AnonymousFunctionsAndCaptures) {
    Compiler compiler;
    compiler.core_functions.insert_or_assign("core-fn", 0u);
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"fn (x) { x y }", {"y"}},
        {"fn (x) { b(a, b) }", {"a", "b"}},
        {"fn (x) { core-fn(z) call-lib(q) }", {"q", "z"}},
        {"fn (x) { t 1\n t }", {}},
        {"fn (x) { t: 1\n u }", {"u"}},
        {"fn (x) { fn (y) { x y z } }", {}},
        {"fn (x) { (y) { x y z } }", {"z"}},
        {"fn (x) { ::app/g(v) }", {"v"}},
    };
    for (const auto& [source, captures] : cases) {
        const ast::Program program = parse("v " + source);
        const auto& fn = program.namespaces.begin()->second.scope.begin()->second.as<ast::Value::Fn>();
        const auto& def = fn.defs.front();
        std::vector<std::string> bound;
        for (const auto& arg : def.args.args) bound.push_back(arg.var.sym.name);
        EXPECT_EQ(compiler.find_captured_variables(def.body, bound), captures) << source;
    }
    // Every arity is compiled; the first becomes the value; none gives Null.
    Compiler arities;
    compile_ok(arities, "::app ns\nf fn () fn (x) 1, (x, y) 2");
    ASSERT_EQ(arities.program.functions.size(), 3u);
    EXPECT_EQ(arities.program.functions[2].arity, 2u);
    Compiler failing;
    EXPECT_FALSE(compile(failing, "::app ns\nf fn () fn (x) 1, (x, y) println(fn () 1)"));
    ast::Value::Fn none;
    auto reg = compiler.compile_value(ast::Value{none});
    ASSERT_TRUE(reg);
    EXPECT_EQ(entry_listing(compiler).back(), "LoadConst " + std::to_string(*reg) + " Null");
}

// --- aliases and references --------------------------------------------------------------------

TEST(CompilerAliases, KnownFunctionsBecomeAliases) {
    Compiler compiler;
    compile_ok(compiler, "::app ns\nsum ::kiv::coll/reduce\nx ::app/nothing");
    EXPECT_EQ(compiler.symbol_table.at("::app/sum"), "::kiv::coll/reduce");
    const Lines code = entry_after_ns(compiler);
    ASSERT_EQ(code.size(), 4u);
    EXPECT_EQ(code[0],
              "LoadConst 1 Map({Str(\"$type\"): Str(\"::kiv::type/FunctionAlias\"), Str(\"$target\"): "
              "Str(\"::kiv::coll/reduce\")})");
    EXPECT_TRUE(code[1].starts_with("StoreVar Str(\"sum\") 1")) << code[1];
    // A reference to a function the program does not know is read as a variable.
    EXPECT_EQ(code[2], "LoadVar 2 Str(\"::app/nothing\")");
    const auto& variables = compiler.program.namespaces.find("::app")->variables;
    EXPECT_EQ(variables.at("sum").name, "::kiv::coll/reduce");
    EXPECT_EQ(variables.at("x").name, "::app/nothing");
}

// --- types ---------------------------------------------------------------------------------------

TEST(CompilerTypes, ConstructorKeys) {
    struct Case {
        std::string source;
        Mapping mapping;
    };
    const std::vector<Case> cases = {
        {"T type", {{"::app/T", 0}, {"::app/T/1", 0}}},
        {"T type {x: Int}", {{"::app/T/1:Map", 0}, {"::app/T", 0}, {"::app/T/1", 0}}},
        // Explicit constructors take the plain keys; the default one keeps "/1:Map".
        {"T type {x: Int} fn (x: Int) 1, () 2, (y) 3",
         {{"::app/T/1:Map", 0},
          {"::app/T/1:Int", 1},
          {"::app/T/1", 3},
          {"::app/T", 1},
          {"::app/T/0", 2},
          {"::app/T/0:", 2},
          {"::app/T/1:Any", 3}}},
        {"T type fn (a, b) 1", {{"::app/T/2", 0}, {"::app/T/2:Any,Any", 0}, {"::app/T", 0}}},
        {"E enum {A, B(Str)}", {{"::app/E.A", 0}, {"::app/E.A/0", 0}, {"::app/E.B", 1}, {"::app/E.B/1", 1}}},
    };
    for (const auto& c : cases) {
        Compiler compiler;
        compile_ok(compiler, "::app ns\n" + c.source);
        EXPECT_EQ(mapping_of(compiler), c.mapping) << c.source;
    }
}

TEST(CompilerTypes, DefaultConstructorChecksTypeInformation) {
    Compiler compiler;
    compile_ok(compiler, "::app ns\nP type {x: Int, tags: Vec<Tag>?, owner: User?, extra: Map<Str, Int>}\nTag type");
    EXPECT_EQ(function_listing(compiler, 0),
              (Lines{"LoadVar 1 Str(\"data\")",
                     "ConstructTyped 0 1 Map({Str(\"$type\"): Str(\"::app/P\"), Str(\"$fields\"): "
                     "Map({Str(\"tags\"): Map({Str(\"$type\"): Str(\"Vec\"), Str(\"$item_type\"): "
                     "Map({Str(\"$type\"): Str(\"::app/Tag\")})}), Str(\"owner\"): Map({Str(\"$type\"): "
                     "Str(\"::app/User\"), Str(\"$optional\"): Bool(true)})}), Str(\"$required\"): "
                     "Vec([Str(\"x\"), Str(\"extra\")]), Str(\"$all_fields\"): Vec([Str(\"x\"), Str(\"tags\"), "
                     "Str(\"owner\"), Str(\"extra\")])})",
                     "Return 0"}));
    const auto& constructor = compiler.program.functions.at(0);
    EXPECT_EQ(constructor.param_names, (std::vector<std::string>{"data"}));
    EXPECT_EQ(constructor.register_count, 2u);
    EXPECT_FALSE(constructor.source);
    // A marker type names all its fields: none.
    EXPECT_EQ(function_listing(compiler, 1)[1],
              "ConstructTyped 0 1 Map({Str(\"$type\"): Str(\"::app/Tag\"), Str(\"$all_fields\"): Vec([])})");
    // Types are bound first, in their own namespace, each to a reference to
    // its constructor.
    const Lines entry = entry_listing(compiler);
    EXPECT_EQ(entry[0], "SetNamespace Str(\"::app\")");
    EXPECT_EQ(entry[1], "LoadFunctionRef 0 StringRef(\"::app/P\")");
    EXPECT_TRUE(entry[2].starts_with("StoreVar Str(\"P\") 0")) << entry[2];
    const auto& info = compiler.program.namespaces.find("::app")->variables.at("::app/P");
    EXPECT_EQ(info.var_type, bytecode::VarType::TypeConstructor);
}

TEST(CompilerTypes, FieldDescriptors) {
    Compiler compiler;
    compiler.current_namespace = "::geo";
    compiler.program.namespaces.register_variable("::geo", "::geo/Point", {"::geo/Point"});
    compiler.program.namespaces.register_variable("::geo", "Color", {"::paint/Color"});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Int", "Map({})"},
        {" Str? ", "Map({})"},
        {"Boolean", "Map({})"},
        {"Map<Str, Point>", "Map({})"},
        {"Vec<Int>", "Map({})"},
        {"Point", "Map({Str(\"$type\"): Str(\"::geo/Point\")})"},
        {"Point?", "Map({Str(\"$type\"): Str(\"::geo/Point\"), Str(\"$optional\"): Bool(true)})"},
        {"Color", "Map({Str(\"$type\"): Str(\"::paint/Color\")})"},
        {"::x/Y", "Map({Str(\"$type\"): Str(\"::x/Y\")})"},
        {"Vec<Point?>?", "Map({Str(\"$type\"): Str(\"Vec\"), Str(\"$item_type\"): Map({Str(\"$type\"): "
                         "Str(\"::geo/Point\"), Str(\"$optional\"): Bool(true)})})"},
        {"Vec<Vec<Point>>", "Map({Str(\"$type\"): Str(\"Vec\"), Str(\"$item_type\"): Map({Str(\"$type\"): "
                            "Str(\"Vec\"), Str(\"$item_type\"): Map({Str(\"$type\"): Str(\"::geo/Point\")})})})"},
    };
    for (const auto& [annotation, descriptor] : cases)
        EXPECT_EQ(compiler.field_type_descriptor(annotation).debug_string(), descriptor) << annotation;
    // A pathological nesting is checked for presence only.
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "Vec<";
    EXPECT_EQ(compiler.field_type_descriptor(deep + "Point" + std::string(10000, '>')).debug_string(), "Map({})");
}

TEST(CompilerTypes, ResolveTypeName) {
    Compiler compiler;
    compiler.current_namespace = "::geo";
    compiler.program.namespaces.register_variable("::geo", "::geo/Point", {"::geo/Point"});
    compiler.program.namespaces.register_variable("::geo", "Shape", {"::shapes/Shape"});
    compiler.global_types.entries.insert_or_assign("Str", compiler::GlobalEntry{{}, "::kiv::type", {}});
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"::a/B", "::a/B", true},
        {"Point", "::geo/Point", true},
        {"Shape", "::shapes/Shape", true},
        {"Str", "::kiv::type/Str", true},
        {"Nowhere", "::geo/Nowhere", false},
    };
    for (const auto& [name, path, found] : cases) {
        const auto resolved = compiler.resolve_type_name(name);
        EXPECT_EQ(resolved.path, path) << name;
        EXPECT_EQ(resolved.found, found) << name;
    }
}

TEST(CompilerTypes, NormalizeTypeText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Builtin(Int)", "Int"}, {"Named(\"Point\")", "Point"}, {"Int | Str", "Int"},
        {"Builtin()", ""},       {"Named(\"\")", ""}, {"Point", "Point"},
    };
    for (const auto& [text, normal] : cases) EXPECT_EQ(compiler::normalize_type_text(text), normal) << text;
}

TEST(CompilerTypes, CoreTypesKeepBothNames) {
    Compiler compiler;
    compile_ok(compiler, "::kiv::type ns\nStr meta \"core\" type");
    EXPECT_EQ(mapping_of(compiler), (Mapping{{"::kiv::type/Str__compiled", 0},
                                             {"::kiv::type/Str__compiled/1", 0},
                                             {"::kiv::type/Str", 0},
                                             {"::kiv::type/Str/1", 0}}));
    EXPECT_EQ(compiler.core_functions.at("Str"), 0u);
    EXPECT_EQ(compiler.core_functions.at("::kiv::type/Str"), 0u);
    EXPECT_EQ(function_listing(compiler, 0)[1],
              "ConstructTyped 0 1 Map({Str(\"$type\"): Str(\"::kiv::type/Str\"), Str(\"$all_fields\"): Vec([])})");
    EXPECT_EQ(entry_listing(compiler)[0], "SetNamespace Str(\"::kiv::type\")");
    EXPECT_EQ(entry_listing(compiler)[1], "LoadFunctionRef 0 StringRef(\"::kiv::type/Str__compiled\")");

    // A core struct type maps "/1:Map" for both names as well.
    Compiler with_fields;
    compile_ok(with_fields, "::kiv::type ns\nP meta \"core\" type {x: Int} fn (x) 1");
    EXPECT_EQ(mapping_of(with_fields), (Mapping{{"::kiv::type/P__compiled/1:Map", 0},
                                                {"::kiv::type/P/1:Map", 0},
                                                {"::kiv::type/P__compiled/1", 1},
                                                {"::kiv::type/P__compiled/1:Any", 1},
                                                {"::kiv::type/P__compiled", 1}}));
    EXPECT_EQ(with_fields.core_functions.at("P"), 1u);
}

TEST(CompilerTypes, UnionTypes) {
    Compiler compiler;
    compile_ok(compiler, "::app ns\nShape enum {Dot, Circle(Radius)}\nRadius type {r: Int}");
    const Lines entry = entry_listing(compiler);
    EXPECT_EQ(entry[0], "SetNamespace Str(\"::app\")");
    EXPECT_EQ(entry[1],
              "LoadTypeRef 0 VariantTypeRef(TypeRef { name: \"::app/Shape\", variants: {\"Dot\": None, \"Circle\": "
              "Some(\"Radius\")} })");
    EXPECT_EQ(entry[2], "StoreGlobal Str(\"::app\") Str(\"Shape\") 0");
    EXPECT_EQ(function_listing(compiler, 0),
              (Lines{"LoadConst 0 Map({})", "LoadConst 1 Str(\"$type\")", "LoadConst 2 Str(\"::app/Shape.Dot\")",
                     "SetElement 0 1 2", "Return 0"}));
    EXPECT_EQ(function_listing(compiler, 1),
              (Lines{"LoadVar 1 Str(\"data\")", "ExtractInnerVal 6 1",
                     "ConstructTyped 7 6 Map({Str(\"$type\"): Str(\"::app/Radius\")})", "ReturnIfErr 7",
                     "ExtractInnerVal 8 7", "LoadConst 2 Map({})", "LoadConst 3 Str(\"$type\")",
                     "LoadConst 4 Str(\"::app/Shape.Circle\")", "SetElement 2 3 4", "LoadConst 5 Str(\"$val\")",
                     "SetElement 2 5 8", "Return 2"}));
    EXPECT_EQ(compiler.program.functions[1].register_count, 9u);
    const auto& info = compiler.program.namespaces.find("::app")->variables.at("Shape");
    EXPECT_EQ(info.name, "::app/Shape");
    EXPECT_EQ(info.var_type, bytecode::VarType::TypeConstructor);
}

TEST(CompilerTypes, UnionTypeWithoutVariantsAndWithFields) {
    Compiler compiler;
    compiler.current_namespace = "::app";
    ast::TypeDef type_def;
    type_def.variants.emplace();
    type_def.fields = std::vector<ast::TypeField>{{ast::Sym{"x"}, "Int"}};
    auto reg = compiler.compile_type_def("U", type_def, true);
    ASSERT_TRUE(reg);
    EXPECT_TRUE(compiler.program.functions.empty());
    EXPECT_TRUE(compiler.function_mapping.empty());
    EXPECT_EQ(entry_listing(compiler),
              (Lines{"LoadTypeRef 0 VariantTypeRef(TypeRef { name: \"::app/U\", variants: {} })"}));
}

TEST(CompilerTypes, LocalTypesInsideFunctionBodies) {
    Compiler compiler;
    compiler.current_namespace = "::app";
    auto anonymous = compiler.compile_value(ast::Value{ast::TypeDef{}});
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(entry_listing(compiler), (Lines{"LoadFunctionRef 0 StringRef(\"::app/anonymous_type\")"}));

    compiler.current_function = "::app/f";
    ASSERT_TRUE(compiler.compile_type_def("Local", ast::TypeDef{}, false));
    EXPECT_EQ(entry_listing(compiler)[1], "RegisterLocalType StringRef(\"Local\") StringRef(\"::app/Local\")");
}

// --- type implementations ----------------------------------------------------------------------

TEST(CompilerImplementations, NamespaceScoped) {
    Compiler compiler;
    compile_ok(compiler, "::geo ns\nPoint type {x: Int}\nPoint -> ::kiv::type/Str fn (p) \"p\", (p, q) \"q\"");
    const compiler::TypeImplementations expected{{{"Point", "Str"}, "impl_Point__kiv_type_Str"},
                                                 {{"::geo/Point", "Str"}, "impl_Point__kiv_type_Str"}};
    EXPECT_EQ(compiler.type_implementations, expected);
    // Functions 1 and 2 belong to the value; 3 and 4 are the arities under the implementation's name.
    Mapping implementation;
    for (const auto& [key, id] : compiler.function_mapping) {
        if (key.find("impl_") != std::string::npos) implementation.emplace_back(key, id);
    }
    EXPECT_EQ(implementation, (Mapping{{"::geo/impl_Point__kiv_type_Str", 4},
                                       {"::geo/impl_Point__kiv_type_Str/1", 3},
                                       {"impl_Point__kiv_type_Str", 3},
                                       {"impl_Point__kiv_type_Str/1", 3},
                                       {"::geo/impl_Point__kiv_type_Str/2", 4},
                                       {"impl_Point__kiv_type_Str/2", 4}}));
    const Lines entry = entry_listing(compiler);
    ASSERT_GE(entry.size(), 3u);
    EXPECT_TRUE(entry[entry.size() - 2].starts_with("StoreVar Str(\"impl_Point__kiv_type_Str\") 4"))
        << entry[entry.size() - 2];
    EXPECT_EQ(entry.back(), "LoadConst 7 Null");
}

TEST(CompilerImplementations, InsideAFunctionBody) {
    Compiler compiler;
    compiler.current_namespace = "::geo";
    compiler.current_function = "::geo/f";
    ast::TypeImplementation implementation{"Point", "Str", ast::Value{ast::Value::Literal{Val::integer(1), std::nullopt}}};
    ASSERT_TRUE(compiler.compile_type_implementation(implementation));
    EXPECT_TRUE(compiler.type_implementations.empty());
    // Not a function definition: nothing is compiled under the name.
    EXPECT_TRUE(compiler.function_mapping.empty());
    EXPECT_EQ(entry_listing(compiler),
              (Lines{"LoadConst 0 Int(1)",
                     "RegisterLocalImplementation StringRef(\"Point\") StringRef(\"Str\") StringRef(\"impl_Point_Str\")",
                     "StoreVar Str(\"impl_Point_Str\") 0"}));
}

// --- stores -----------------------------------------------------------------------------------------

TEST(CompilerStores, DeepSetDefinitions) {
    struct Case {
        std::string source;
        Lines code;
    };
    const std::vector<Case> cases = {
        {"cfg.a 1",
         {"LoadConst 1 Int(1)", "LoadVarOrDefault 2 Str(\"cfg\") Map({})", "DotSet 2 Str(\"a\") 1",
          "StoreVar Str(\"cfg\") 2"}},
        {"xs[] 1",
         {"LoadConst 1 Int(1)", "LoadVarOrDefault 2 Str(\"xs\") Vec([])", "VecAppend 2 1", "StoreVar Str(\"xs\") 2"}},
        {"cfg.a.b 1",
         {"LoadConst 1 Int(1)", "LoadVarOrDefault 2 Str(\"cfg\") Map({})", "DotAccessOrDefault 3 2 Str(\"a\") Map({})",
          "DotSet 3 Str(\"b\") 1", "DotSet 2 Str(\"a\") 3", "StoreVar Str(\"cfg\") 2"}},
        {"cfg.a[] 1",
         {"LoadConst 1 Int(1)", "LoadVarOrDefault 2 Str(\"cfg\") Map({})", "DotAccessOrDefault 3 2 Str(\"a\") Vec([])",
          "VecAppend 3 1", "DotSet 2 Str(\"a\") 3", "StoreVar Str(\"cfg\") 2"}},
    };
    for (const auto& c : cases) {
        Compiler compiler;
        compile_ok(compiler, "::app ns\n" + c.source);
        Lines code = entry_after_ns(compiler);
        // The metadata of the final store is not the point here.
        for (auto& line : code) line = line.substr(0, line.find(" Some("));
        EXPECT_EQ(code, c.code) << c.source;
    }
}

TEST(CompilerStores, DeepSetPathsOfEveryValueKind) {
    for (const std::string value : {"serial { 1 }", "(x) { x }", "`v${1}`", "println(1)", "do 1", "[1, println(2)]"}) {
        Compiler compiler;
        compile_ok(compiler, "::app ns\ncfg.db.port " + value);
        Lines code = entry_after_ns(compiler);
        ASSERT_GE(code.size(), 3u) << value;
        std::vector<std::string> kinds;
        for (auto it = code.end() - 5; it != code.end(); ++it) kinds.push_back(it->substr(0, it->find(' ')));
        EXPECT_EQ(kinds, (Lines{"LoadVarOrDefault", "DotAccessOrDefault", "DotSet", "DotSet", "StoreVar"})) << value;
        EXPECT_TRUE(code.back().starts_with("StoreVar Str(\"cfg\")")) << value;
    }
}

ast::DeepPath step(ast::DeepPath::Key key) { return {std::move(key)}; }
ast::DeepPath chain(ast::DeepPath first, ast::DeepPath second) {
    return {ast::DeepPath::Chain{ast::Box<ast::DeepPath>(std::move(first)), ast::Box<ast::DeepPath>(std::move(second))}};
}

TEST(CompilerStores, DeepSetSteps) {
    struct Case {
        ast::DeepPath path;
        bool next_is_append;
        Lines code;
    };
    const ast::DeepPath append{ast::DeepPath::Append{}};
    const std::vector<Case> cases = {
        {step({"k"}), false, {"DotAccessOrDefault 9 0 Str(\"k\") Map({})"}},
        {step({"k"}), true, {"DotAccessOrDefault 9 0 Str(\"k\") Vec([])"}},
        {{ast::DeepPath::Index{3}}, false, {"DotAccessOrDefault 9 0 Str(\"3\") Map({})"}},
        {{ast::DeepPath::DynamicIndex{"i"}}, true, {"LoadVar 0 Str(\"i\")", "DynamicDotAccess 9 0 0"}},
        {append, false, {"LoadConst 9 Vec([])"}},
        {chain(step({"a"}), {ast::DeepPath::Index{0}}), false,
         {"DotAccessOrDefault 0 0 Str(\"a\") Map({})", "DotAccessOrDefault 9 0 Str(\"0\") Map({})"}},
        {chain(step({"a"}), append), false, {"DotAccessOrDefault 0 0 Str(\"a\") Vec([])", "LoadConst 9 Vec([])"}},
    };
    for (const auto& c : cases) {
        Compiler compiler;
        ASSERT_TRUE(compiler.compile_deep_set_step(0, c.path, 9, c.next_is_append));
        EXPECT_EQ(entry_listing(compiler), c.code) << ast::debug_text(c.path);
    }
    // Equal texts and defaults share one constant each.
    Compiler compiler;
    ASSERT_TRUE(compiler.compile_deep_set_step(0, step({"k"}), 1, false));
    ASSERT_TRUE(compiler.compile_deep_set_step(1, step({"k"}), 2, false));
    EXPECT_EQ(compiler.program.constants.size(), 2u);
}

TEST(CompilerStores, GlobalStoreCreatesTheNamespace) {
    Compiler compiler;
    compiler.compile_global_store("::new", "T", 4);
    const auto* ns = compiler.program.namespaces.find("::new");
    ASSERT_NE(ns, nullptr);
    ASSERT_EQ(ns->variables.size(), 1u);
    EXPECT_EQ(ns->variables.at("T").name, "::new/T");
    EXPECT_FALSE(ns->variables.at("T").metadata);
    EXPECT_EQ(entry_listing(compiler), (Lines{"StoreGlobal Str(\"::new\") Str(\"T\") 4"}));
}

}  // namespace
