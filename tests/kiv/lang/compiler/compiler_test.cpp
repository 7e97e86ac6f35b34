#include "kiv/lang/compiler/compiler.hpp"

#include <gtest/gtest.h>

#include "kiv/lang/ast/ast_node.hpp"
#include "kiv/lang/cache/namespace_ref.hpp"
#include "support.hpp"

namespace {

using namespace kiv::lang;
using namespace kiv::lang::compiler::test;
using compiler::Compiler;
using compiler::CompileErrors;
using Val = ::kiv::val::Val;

// --- state and artefacts ---------------------------------------------------------------------

TEST(CompilerState, FreshCompiler) {
    Compiler compiler;
    EXPECT_EQ(compiler.current_namespace, "kiv::main");
    EXPECT_EQ(compiler.next_register, 0u);
    EXPECT_FALSE(compiler.current_file);
    EXPECT_FALSE(compiler.current_location);
    EXPECT_FALSE(compiler.current_function);
    EXPECT_TRUE(compiler.program.entry_point.empty());
}

TEST(CompilerState, KnowsFunctionsOfBothTables) {
    Compiler compiler;
    compiler.core_functions.insert_or_assign("::kiv::core/id", 0u);
    compiler.function_mapping.insert_or_assign("::app/f/1", 3u);
    compiler.program.namespaces.register_variable("::app", "v", {});
    EXPECT_TRUE(compiler.knows_function("::kiv::core/id"));
    EXPECT_TRUE(compiler.knows_function("::app/f/1"));
    EXPECT_FALSE(compiler.knows_function("v"));
    EXPECT_FALSE(compiler.is_known_function("::app/f"));
}

TEST(CompilerState, SharedCopiesDoNotSeeLaterSteps) {
    Compiler compiler;
    ASSERT_TRUE(compile(compiler, "a 1"));
    auto program = compiler.shared_program();
    auto mapping = compiler.shared_function_mapping();
    auto globals = compiler.shared_global_types();
    EXPECT_NE(compiler.shared_function_mapping(), mapping);
    compiler.emit_instruction(bytecode::op::Nop{});
    compiler.function_mapping.insert_or_assign("::app/f", 1u);
    EXPECT_EQ(program->entry_point.size() + 1, compiler.program.entry_point.size());
    EXPECT_TRUE(mapping->empty());
    EXPECT_TRUE(globals->entries.empty());
    EXPECT_TRUE(compiler.shared_core_functions()->empty());
    EXPECT_TRUE(compiler.shared_type_implementations()->empty());
}

// --- emission and source files -----------------------------------------------------------------

TEST(CompilerEmission, LocationsFollowTheCurrentLocation) {
    Compiler compiler;
    compiler.emit_instruction(bytecode::op::Nop{});
    EXPECT_TRUE(compiler.program.source_map.instruction_locations.empty());

    compiler.set_current_location(2, 3, 10, 4);  // no current file
    compiler.emit_instruction(bytecode::op::Nop{});
    const auto* location = compiler.program.source_map.location_of(bytecode::CodeUnit::entry(), 1);
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(*location, (bytecode::SourceLocation{std::nullopt, 2, 3, 10, 4}));

    compiler.set_current_file("app.kiv", "x 1");
    compiler.set_current_location(1, 1, 0, 1);
    compiler.emit_instruction(bytecode::op::Nop{});
    location = compiler.program.source_map.location_of(bytecode::CodeUnit::entry(), 2);
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->file, "app.kiv");
}

TEST(CompilerEmission, ModuleNamesOfFiles) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"src/orders/api.kiv", "::src::orders::api"}, {"a\\b.kiv", "::a::b"}, {"notes.txt", "::notes.txt"},
        {"lib.kiv.kiv", "::lib"}, {"<eval>", "::<eval>"},
    };
    for (const auto& [path, module] : cases) EXPECT_EQ(compiler::module_name_of(path), module) << path;
}

TEST(CompilerEmission, MappingFiles) {
    Compiler compiler;
    compiler.map_namespace_to_file("a/b.kiv", "one");
    compiler.map_namespace_to_file("a\\b.kiv", "two");
    EXPECT_EQ(compiler.namespace_files.at("::a::b"), "a\\b.kiv");
    EXPECT_EQ(compiler.program.source_map.file_contents.at("a/b.kiv"), "one");

    compiler.map_namespace_to_file(std::string("bad\xff.kiv"), "three");
    EXPECT_EQ(compiler.source_files.size(), 3u);
    EXPECT_EQ(compiler.namespace_files.size(), 1u);

    EXPECT_FALSE(compiler.current_file_source());
    compiler.current_file = "never/mapped.kiv";
    EXPECT_FALSE(compiler.current_file_source());
    compiler.current_file = "a//b.kiv";
    EXPECT_EQ(compiler.current_file_source(), "one");
}

TEST(CompilerEmission, ConstantsAreShared) {
    Compiler compiler;
    const auto first = compiler.find_constant(bytecode::Constant::val(Val::str("x")));
    EXPECT_EQ(compiler.find_constant(bytecode::Constant::val(Val::str("x"))), first);
    EXPECT_NE(compiler.find_constant(bytecode::Constant::string_ref("x")), first);
}

// --- the core marker -----------------------------------------------------------------------------

TEST(CompilerCoreMetadata, Markers) {
    const std::vector<std::pair<std::optional<Val>, bool>> cases = {
        {Val::str("core"), true},
        {Val::vec({Val::str("x"), Val::str("core")}), true},
        {Val::map({{Val::str("core"), Val::boolean(true)}}), true},
        {Val::str(R"(["test", "core"])"), true},
        {Val::str(R"({"core": true})"), true},
        {Val::map({{Val::str("core"), Val::boolean(false)}}), false},
        {Val::map({{Val::str("core"), Val::str("yes")}}), false},
        {Val::str(R"({"core": "true"})"), false},
        {Val::str(R"(["core", 1])"), false},
        {Val::str("Core"), false},
        {Val::integer(1), false},
        {std::nullopt, false},
    };
    for (const auto& [meta, core] : cases) {
        EXPECT_EQ(compiler::has_core_metadata(meta), core) << (meta ? meta->debug_string() : "none");
    }
    EXPECT_FALSE(compiler::has_core_metadata(Val::str(R"(["core"])"), false));
}

// --- the driver --------------------------------------------------------------------------------------

TEST(CompilerDriver, LogsTheFourPhases) {
    Compiler compiler;
    LogCapture capture(spdlog::level::debug);
    ASSERT_TRUE(compile(compiler, "a 1"));
    Lines phases;
    for (const auto& line : capture.lines()) {
        if (line.starts_with("debug Compiler: Phase")) phases.push_back(line);
    }
    EXPECT_EQ(phases, (Lines{"debug Compiler: Phase 0 - Core variable extraction",
                             "debug Compiler: Phase 1 - Variable resolution", "debug Compiler: Phase 2 - Type checking",
                             "debug Compiler: Phase 3 - Bytecode compilation"}));
}

TEST(CompilerDriver, LiteralDefinitionsEndToEnd) {
    Compiler compiler;
    ASSERT_TRUE(compile(compiler, "::app ns\nport 8080\nname \"kiv\"\nlist [1, 2]"));
    const auto app = index_of(compiler, Val::str("::app"));
    const auto ns = index_of(compiler, Val::str("ns"));
    const auto port = index_of(compiler, Val::str("port"));
    const auto number = index_of(compiler, Val::integer(8080));
    const auto list = index_of(compiler, Val::vec({Val::integer(1), Val::integer(2)}));
    const Lines lines = instructions(compiler);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "SetNamespace { namespace: " + std::to_string(app) + " }");
    EXPECT_TRUE(lines[1].starts_with("LoadConst { dest: 0, constant: ")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("StoreVar { var_name: " + std::to_string(ns) + ", value: 0, metadata: None")) << lines[2];
    EXPECT_EQ(lines[3], "LoadConst { dest: 1, constant: " + std::to_string(number) + " }");
    EXPECT_TRUE(lines[4].starts_with("StoreVar { var_name: " + std::to_string(port) + ", value: 1, metadata: Some("))
        << lines[4];
    EXPECT_EQ(lines[7], "LoadConst { dest: 3, constant: " + std::to_string(list) + " }");
    EXPECT_EQ(compiler.program.entry_register_count, 4u);

    // The "ns" variable holds the namespace reference.
    const auto* loaded = compiler.program.entry_point[1].get_if<bytecode::op::LoadConst>();
    const Val reference = compiler.program.constant(loaded->constant)->load();
    const auto* boxed = reference.as_box().as<cache::NamespaceRef>();
    ASSERT_NE(boxed, nullptr);
    EXPECT_EQ(boxed->path(), "::app");
    EXPECT_EQ(reference.as_box().type_name(), "Namespace");

    const auto* info = compiler.program.namespaces.find("::app");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->variables.at("port").var_type, bytecode::VarType::Value);
    EXPECT_EQ(info->variables.at("ns").name, "::app");
    // Every instruction of a definition carries its location.
    const auto* location = compiler.program.source_map.location_of(bytecode::CodeUnit::entry(), 3);
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->file, "app.kiv");
    EXPECT_EQ(location->line, 2u);
}

TEST(CompilerDriver, TemplatesAndDynamicCollections) {
    Compiler compiler;
    ASSERT_TRUE(compile(compiler, "t `a${\"b\"}c`\nv [1, `x${\"y\"}`]\nm {k: `${\"z\"}`}"));
    const auto text = [&](const char* s) { return std::to_string(index_of(compiler, Val::str(s))); };
    const Lines lines = instructions(compiler);
    const Lines expected_template = {
        "LoadConst { dest: 0, constant: " + text("a") + " }",
        "LoadConst { dest: 1, constant: " + text("b") + " }",
        "LoadConst { dest: 2, constant: " + text("c") + " }",
        "TemplateInterpolate { dest: 3, parts_start: 0, parts_count: 3 }",
    };
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4), expected_template);
    // The list: start register 5 reserved, 1 into 6, the template into 9, moved down.
    const Lines expected_list = {
        "LoadConst { dest: 6, constant: " + std::to_string(index_of(compiler, Val::integer(1))) + " }",
        "LoadConst { dest: 7, constant: " + text("x") + " }",
        "LoadConst { dest: 8, constant: " + text("y") + " }",
        "TemplateInterpolate { dest: 9, parts_start: 7, parts_count: 2 }",
        "Move { dest: 5, src: 6 }",
        "Move { dest: 6, src: 9 }",
        "MakeVec { dest: 4, elements_start: 5, count: 2 }",
    };
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ(Lines(lines.begin() + 5, lines.begin() + 12), expected_list);
    ASSERT_EQ(lines.size(), 19u);
    const Lines tail(lines.end() - 6, lines.end());
    EXPECT_EQ(tail[0], "LoadConst { dest: 10, constant: " +
                           std::to_string(index_of(compiler, Val::new_map())) + " }");
    EXPECT_EQ(tail[1], "LoadConst { dest: 11, constant: " + text("k") + " }");
    EXPECT_EQ(tail[3], "TemplateInterpolate { dest: 13, parts_start: 12, parts_count: 1 }");
    EXPECT_EQ(tail[4], "SetElement { collection: 10, index: 11, value: 13 }");
}

TEST(CompilerDriver, TypeErrorStopsBeforeCodeGeneration) {
    Compiler compiler;
    auto result = compile(compiler, "f fn (x: Int) { x }\nv f(\"s\")");
    ASSERT_FALSE(result);
    ASSERT_FALSE(result.error().errors.empty());
    EXPECT_EQ(result.error().errors[0].code(), "E004");
    EXPECT_TRUE(result.error().sources.contains("app.kiv"));
    EXPECT_TRUE(compiler.program.entry_point.empty());
}

TEST(CompilerDriver, CodeGenerationFailuresAreE007) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"v println(fn (x) 1)", "Use lambda syntax `(args) { body }` instead of `fn (args) { body }`"},
        {"v [1, println(fn () 2)]", "Use lambda syntax"},
        {"ns 5", "ns declaration must be a namespace reference, got: "},
    };
    for (const auto& [source, message] : cases) {
        Compiler compiler;
        auto result = compile(compiler, source);
        ASSERT_FALSE(result) << source;
        ASSERT_EQ(result.error().errors.size(), 1u);
        const auto& error = result.error().errors[0];
        EXPECT_EQ(error.code(), "E007");
        const auto* detail = error.if_is<compiler::CompileError::CallLibError>();
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(detail->name, "compilation");
        EXPECT_TRUE(detail->message.starts_with(message)) << detail->message;
        EXPECT_TRUE(result.error().sources.empty());
    }
}

TEST(CompilerDriver, CoreDefinitionsAreCollectedFirst) {
    Compiler compiler;
    ASSERT_TRUE(compile(compiler, "::kiv::core ns\nversion meta \"core\" 3\nplain 4"));
    ASSERT_EQ(compiler.global_types.entries.size(), 1u);
    const auto& entry = compiler.global_types.entries.at("version");
    EXPECT_EQ(entry.namespace_path, "::kiv::core");
    EXPECT_EQ(entry.kind, compiler::GlobalEntry::Kind::Value);
    EXPECT_TRUE(compiler.global_types.namespaces.contains("::kiv::core"));
    EXPECT_EQ(compiler.program.namespaces.find("::kiv::core")->variables.at("version").var_type,
              bytecode::VarType::CoreFunction);
}

TEST(CompilerDriver, BuiltinTypeNamesAreCore) {
    Compiler compiler;
    auto result = compile(compiler, "v println(fn () 1)\nStr type {v: Int}\nString type {v: Int}");
    // Type definitions are compiled before any other definition.
    ASSERT_FALSE(result);
    EXPECT_TRUE(compiler.function_mapping.contains("::/String"));
    ASSERT_EQ(compiler.global_types.entries.size(), 1u);
    EXPECT_EQ(compiler.global_types.entries.at("Str").kind, compiler::GlobalEntry::Kind::Type);
    EXPECT_EQ(compiler.program.namespaces.find("::")->variables.at("Str").var_type,
              bytecode::VarType::TypeConstructor);
}

// --- the two passes ------------------------------------------------------------------------------

TEST(CompilerTwoPass, MainNamespaceIsCompiledLast) {
    Compiler compiler;
    ASSERT_TRUE(compile(compiler, "::kiv::main ns\na 1\n::lib ns\nb 2"));
    Lines namespaces;
    for (const auto& instruction : compiler.program.entry_point) {
        if (const auto* set = instruction.get_if<bytecode::op::SetNamespace>())
            namespaces.emplace_back(*compiler.program.constant(set->namespace_)->name_text());
    }
    // The definitions of the main namespace come after those of ::lib.
    const auto& last = compiler.program.entry_point.back();
    ASSERT_NE(last.get_if<bytecode::op::StoreVar>(), nullptr);
    EXPECT_EQ(*compiler.program.constant(last.get_if<bytecode::op::StoreVar>()->var_name)->name_text(), "a");
    EXPECT_EQ(namespaces, (Lines{"::lib", "::kiv::main"}));
}

TEST(CompilerTwoPass, LazyParametersAndKnownNames) {
    const auto program = parse("f fn (a, lazy b) { a }, (lazy a, b, c) { a }\ng fn (x) { x }");
    Compiler compiler;
    ASSERT_TRUE(compiler.compile_two_pass(program));
    const auto& lazy = compiler.pre_extracted_lazy_params;
    const std::string f = parse("x 1").namespaces.begin()->first.to_string() + "/f";
    ASSERT_EQ(lazy.size(), 3u);
    EXPECT_EQ(lazy.at(f).lazy_params, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(lazy.at(f + "/2").lazy_params, (std::vector<bool>{false, true}));
    EXPECT_EQ(lazy.at(f + "/3").lazy_params, (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(compiler.is_known_function(f + "/3"));
    EXPECT_TRUE(compiler.is_known_function("println"));
}

TEST(CompilerTwoPass, EmptyProgram) {
    Compiler compiler;
    EXPECT_TRUE(compiler.compile_two_pass(ast::Program{}));
    EXPECT_EQ(compiler.program.entry_register_count, 0u);
    EXPECT_TRUE(compiler.program.entry_point.empty());
}

// --- literal limits ---------------------------------------------------------------------------

Val template_node(std::string text) {
    ast::TemplateLiteral templ{{ast::TemplatePart{ast::TemplatePart::Text{std::move(text)}}}};
    return Val::boxed(std::make_unique<ast::AstNode>(ast::Value{std::move(templ)}));
}

TEST(CompilerLiterals, OperandLimitsAreErrors) {
    Compiler compiler;
    ::kiv::val::ValVec elements(65'536, Val::integer(1));
    elements.back() = template_node("x");
    auto vector = compiler.compile_collection_literal(Val::vec(std::move(elements)), 0);
    ASSERT_FALSE(vector);
    EXPECT_NE(vector.error().find("65535"), std::string::npos) << vector.error();

    ast::TemplateLiteral templ;
    templ.parts.assign(256, ast::TemplatePart{ast::TemplatePart::Text{"a"}});
    auto parts = compiler.compile_template_literal(templ);
    ASSERT_FALSE(parts);
    EXPECT_NE(parts.error().find("255"), std::string::npos) << parts.error();

    templ.parts.resize(255);
    EXPECT_TRUE(compiler.compile_template_literal(templ));
}

TEST(CompilerLiterals, SpreadsAndPlainValues) {
    Compiler compiler;
    auto spread = Val::boxed(std::make_unique<ast::AstNode>(ast::Value{ast::Value::VariadicExpansion{"rest"}}));
    ASSERT_TRUE(compiler.compile_collection_literal(Val::vec({Val::integer(1), spread}), 0));
    EXPECT_EQ(compiler.program.entry_point.back().to_string(),
              "MakeVecWithSpread { dest: 0, elements_start: 0, count: 2, spread_mask: 2 }");

    // Expressions only in keys: one constant.
    Compiler plain;
    ASSERT_TRUE(plain.compile_collection_literal(Val::map({{template_node("k"), Val::integer(1)}}), 7));
    ASSERT_EQ(plain.program.entry_point.size(), 1u);
    EXPECT_NE(plain.program.entry_point[0].get_if<bytecode::op::LoadConst>(), nullptr);

    ast::TemplateLiteral empty;
    auto reg = plain.compile_template_literal(empty);
    ASSERT_TRUE(reg);
    EXPECT_EQ(plain.program.entry_point.back().to_string(),
              "LoadConst { dest: " + std::to_string(*reg) + ", constant: " +
                  std::to_string(index_of(plain, Val::str(""))) + " }");
}

}  // namespace
