#include "kiv/lang/kiv/meta.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv/lang/ast/ast_node.hpp"
#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/kiv/native_call.hpp"
#include "kiv/lang/vm/support.hpp"

namespace {

namespace ast = kiv::lang::ast;
namespace bytecode = kiv::lang::bytecode;
namespace op = kiv::lang::bytecode::op;
using kiv::lang::kiv::KivlibResult;
using kiv::lang::kiv::test::int_;
using kiv::lang::kiv::test::outcome;
using kiv::lang::vm::VM;
using kiv::lang::vm::test::ProgramBuilder;
using ::kiv::val::Val;

KivlibResult call(std::string_view name, VM& vm, const std::vector<Val>& args) {
    const auto* function = kiv::lang::kiv::kivlib_registry().get(name);
    if (function == nullptr) return std::unexpected("no " + std::string(name));
    return function->call(vm, args);
}

Val str(std::string_view text) { return Val::str(text); }

void register_entry(ProgramBuilder& builder, std::string_view ns, std::string_view name,
                    std::optional<Val> metadata = std::nullopt,
                    bytecode::VarType type = bytecode::VarType::Function) {
    builder.program.namespaces.register_variable(ns, name,
                                                 bytecode::VariableInfo{std::string(name), type, std::move(metadata), {}});
}

void add_function(ProgramBuilder& builder, std::string name, std::string ns,
                  std::optional<bytecode::SourceLocation> source = std::nullopt) {
    bytecode::FunctionInfo info;
    info.name = std::move(name);
    info.namespace_ = std::move(ns);
    info.source = std::move(source);
    builder.function(std::move(info));
}

// A parsed top-level definition of `segments` (a namespace path).
void add_parsed(ast::Program& program, const std::vector<std::string>& segments, std::string name,
                std::optional<Val> metadata = std::nullopt, std::optional<ast::Source> src = std::nullopt) {
    const ast::NsPath path = ast::NsPath::from_segments(segments);
    auto found = program.namespaces.find(path);
    if (found == program.namespaces.end()) {
        ast::Namespace ns;
        ns.path = path;
        found = program.namespaces.insert({path, std::move(ns)}).first;
    }
    std::optional<ast::Meta> meta;
    if (metadata) meta = ast::Meta{*metadata};
    ast::Var var{ast::Sym{std::move(name)}, {}, {}, std::move(meta), std::move(src)};
    found.value().scope.insert({std::move(var), ast::Value::literal(Val::null())});
}

std::unique_ptr<VM> machine(const ProgramBuilder& builder, std::optional<ast::Program> parsed = std::nullopt) {
    auto artefacts = builder.artefacts();
    if (parsed)
        artefacts.ast_var_index =
            std::make_shared<const ast::AstVarIndex>(ast::AstVarIndex::from_namespaces(std::move(*parsed)));
    return std::make_unique<VM>(std::move(artefacts));
}

Val lazy(std::vector<bytecode::Instruction> instructions) {
    auto lambda = std::make_unique<bytecode::LambdaInfo>();
    lambda->instructions = std::move(instructions);
    lambda->register_count = 4;
    return Val::boxed(std::move(lambda));
}

Val with_parameter() {
    auto lambda = std::make_unique<bytecode::LambdaInfo>();
    lambda->parameters = {"x"};
    return Val::boxed(std::move(lambda));
}

Val function_ref(std::string name) {
    return Val::boxed(std::make_unique<kiv::lang::function_ref::FunctionRef>(std::move(name), std::nullopt));
}

Val ns_ref(std::vector<std::string> segments, std::optional<std::string> function_name) {
    ast::NsRef reference{ast::NsPath::from_segments(segments), std::nullopt, std::move(function_name)};
    return Val::boxed(std::make_unique<ast::AstNode>(ast::Value{ast::Ref{std::move(reference)}}));
}

Val typed_function(std::string_view type, Val name) {
    return Val::map({{str("$type"), str(type)}, {str("$val"), std::move(name)}});
}

Val record(Val file, Val line, Val column, Val position) {
    return Val::map({{str("$type"), str("::kiv::meta/Source")},
                     {str("file"), std::move(file)},
                     {str("line"), std::move(line)},
                     {str("column"), std::move(column)},
                     {str("position"), std::move(position)}});
}

Val found_at(std::string_view file, std::int64_t line = 1, std::int64_t column = 1, std::int64_t position = 0) {
    return record(str(file), int_(line), int_(column), int_(position));
}

const Val not_found = record(Val::null(), Val::null(), Val::null(), Val::null());

}  // namespace

TEST(MetaParseJsonValue, ReadsFlatValuesLeniently) {
    struct Case {
        std::string text;
        std::optional<Val> expected;  // absent: an error
    };
    const std::vector<Case> cases = {
        {"42", int_(42)},
        {"  +7 ", int_(7)},
        {"007", int_(7)},
        {"-9223372036854775808", int_(std::numeric_limits<std::int64_t>::min())},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {" \u00a0\t", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {"\"", std::nullopt},
        {"test", std::nullopt},
        {"true", Val::boolean(true)},
        {"false", Val::boolean(false)},
        {"null", Val::null()},
        {"\"a\\n b\"", str("a\\n b")},
        {"\"\"", str("")},
        {"[]", Val::vec({})},
        {"[ ]", Val::vec({})},
        {"[1, a]", Val::vec({int_(1), str("a")})},
        {"[1,]", Val::vec({int_(1), str("")})},
        {"[\"x\", \", null]", Val::vec({str("x"), str("\""), Val::null()})},
        // No nesting: the brackets around the whole text are taken off once.
        {"[[1,2],3]", Val::vec({str("[1"), str("2]"), int_(3)})},
        {"{}", Val::map({})},
        {"{a: 1, b}", Val::map({{str("a"), int_(1)}})},
        {"{a:1,a:2, b:3}", Val::map({{str("a"), int_(2)}, {str("b"), int_(3)}})},
        {"{k: x:y}", Val::map({{str("k"), str("x:y")}})},
        {"{\"q\": true, \"\": }", Val::map({{str("q"), Val::boolean(true)}, {str(""), str("")}})},
    };
    for (const auto& c : cases) {
        const auto parsed = kiv::lang::kiv::meta::parse_json_value(c.text);
        if (c.expected) {
            ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
            EXPECT_EQ(parsed->debug_string(), c.expected->debug_string()) << c.text;
        } else {
            ASSERT_FALSE(parsed.has_value()) << c.text << " gave " << parsed->debug_string();
            EXPECT_TRUE(parsed.error().starts_with("Cannot parse JSON: ")) << parsed.error();
        }
    }
    EXPECT_EQ(kiv::lang::kiv::meta::parse_json_value("  1.5 \n").error(), "Cannot parse JSON: 1.5");
}

TEST(MetaNatives, RejectWrongArgumentCounts) {
    auto vm = ProgramBuilder{}.vm();
    for (std::string_view name : {"::kiv::meta/get", "::kiv::meta/source", "::kiv::test/is-test"}) {
        EXPECT_EQ(outcome(call(name, *vm, {})), "error: " + std::string(name) + " expects 1 argument, got 0");
        EXPECT_EQ(outcome(call(name, *vm, {str("a"), str("b")})),
                  "error: " + std::string(name) + " expects 1 argument, got 2");
    }
}

TEST(MetaGet, AnswersNullForWhatNoSourceKnows) {
    ProgramBuilder builder;
    register_entry(builder, "::geo", "area", str("1"));
    auto vm = machine(builder);
    const std::vector<Val> subjects = {
        int_(7),
        str("nowhere"),
        str("::other/area"),
        with_parameter(),
        Val::vec({str("area")}),
        function_ref("::geo/nowhere"),
        typed_function("::kiv::type/Other", str("area")),
        typed_function("::kiv::type/Fn", int_(1)),
    };
    for (const auto& subject : subjects)
        EXPECT_EQ(outcome(call("::kiv::meta/get", *vm, {subject})), "Null") << subject.debug_string();
}

TEST(MetaGet, ReadsRegistryMetadata) {
    struct Case {
        std::optional<Val> metadata;
        Val expected;
    };
    const std::vector<Case> cases = {
        {str("42"), int_(42)},
        {str("true"), Val::boolean(true)},
        {str("[1, a]"), Val::vec({int_(1), str("a")})},
        {str("{a: 1, b}"), Val::map({{str("a"), int_(1)}})},
        {str("test"), str("test")},
        {Val::vec({str("[1]")}), Val::vec({str("[1]")})},
        {std::nullopt, Val::null()},
    };
    for (const auto& c : cases) {
        ProgramBuilder builder;
        register_entry(builder, "::geo", "area", c.metadata);
        auto vm = machine(builder);
        vm->store_namespace_variable("__meta__area", str("from a variable"));
        for (std::string_view name : {"area", "::geo/area"})
            EXPECT_EQ(outcome(call("::kiv::meta/get", *vm, {str(name)})), c.expected.debug_string()) << name;
    }
}

TEST(MetaGet, TakesTheFirstEntryInRegistryOrder) {
    ProgramBuilder builder;
    register_entry(builder, "::b", "area", str("1"));
    register_entry(builder, "::a", "area", str("2"), bytecode::VarType::Value);
    auto vm = machine(builder);
    EXPECT_EQ(outcome(call("::kiv::meta/get", *vm, {str("area")})), int_(1).debug_string());
    EXPECT_EQ(outcome(call("::kiv::meta/get", *vm, {str("::a/area")})), int_(2).debug_string());
}

TEST(MetaGet, AsksTheSyntaxTreeBeforeTheRegistry) {
    ProgramBuilder builder;
    register_entry(builder, "::geo::shapes", "area", str("\"registry\""));
    register_entry(builder, "::geo::shapes", "plain", str("7"));
    ast::Program parsed;
    add_parsed(parsed, {"geo", "shapes"}, "plain");
    add_parsed(parsed, {"geo", "shapes"}, "area", str("tree"));
    auto vm = machine(builder, std::move(parsed));
    struct Case {
        std::string name;
        Val expected;
    };
    const std::vector<Case> cases = {
        {"::geo::shapes/area", str("tree")},
        {"::::geo::::shapes/area", str("tree")},
        // A bare name never reaches the tree.
        {"area", str("registry")},
        // A parsed definition without metadata does not end the search.
        {"::geo::shapes/plain", int_(7)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(call("::kiv::meta/get", *vm, {str(c.name)})), c.expected.debug_string()) << c.name;
}

TEST(MetaGet, AcceptsEverySubjectForm) {
    ProgramBuilder builder;
    register_entry(builder, "::geo", "area", str("5"));
    auto vm = machine(builder);
    const std::vector<Val> subjects = {
        function_ref("::geo/area"),
        ns_ref({"geo"}, "area"),
        typed_function("::kiv::type/Fn", str("::geo/area")),
        typed_function("::kiv::type/Fn", str("area")),
    };
    for (const auto& subject : subjects)
        EXPECT_EQ(outcome(call("::kiv::meta/get", *vm, {subject})), int_(5).debug_string())
            << subject.debug_string();
}

TEST(MetaGet, DescribesVariablesNoTableLists) {
    auto vm = ProgramBuilder{}.vm();
    vm->store_namespace_variable("count", int_(5));
    vm->store_namespace_variable("shape", Val::map({{str("$meta"), str("marked")}, {str("x"), int_(1)}}));
    vm->store_namespace_variable("tagged", int_(1));
    vm->store_namespace_variable("__meta__tagged", Val::vec({str("test")}));
    struct Case {
        Val subject;
        Val expected;
    };
    const std::vector<Case> cases = {
        {str("count"), Val::map({{str("name"), str("count")}, {str("type"), str("Int")}})},
        {str("shape"), str("marked")},
        {str("tagged"), Val::vec({str("test")})},
        // A name taken from a box skips the variables.
        {function_ref("count"), Val::null()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(call("::kiv::meta/get", *vm, {c.subject})), c.expected.debug_string())
            << c.subject.debug_string();
}

TEST(MetaGet, NamesALazyArgumentByItsFirstLoadWithoutRunningIt) {
    ProgramBuilder builder;
    register_entry(builder, "::geo", "area", str("1"));
    register_entry(builder, "::geo", "perim", str("2"));
    const auto number = builder.constant(int_(3));
    const auto text_ref = builder.text("::geo/perim");
    const auto area = builder.constant(str("::geo/area"));
    const auto perim = builder.constant(str("::geo/perim"));
    auto vm = machine(builder);
    // The trailing Throw fails the lambda should it ever run.
    const Val subject = lazy({
        op::LoadVarOrDefault{0, perim, number},
        op::LoadVar{0, number},
        op::LoadVar{0, 999'999},
        op::LoadVar{0, text_ref},
        op::LoadVar{1, area},
        op::LoadVar{2, perim},
        op::Throw{area},
    });
    kiv::lang::vm::test::VmLogCapture log(spdlog::level::warn);
    EXPECT_EQ(outcome(call("::kiv::meta/get", *vm, {subject})), int_(1).debug_string());
    EXPECT_TRUE(log.lines().empty());
}

TEST(MetaGet, RunsALazyArgumentThatLoadsNoVariable) {
    ProgramBuilder builder;
    register_entry(builder, "::geo", "area", str("1"));
    const auto area = builder.constant(str("::geo/area"));
    const auto typed = builder.constant(typed_function("::kiv::type/Fn", str("::geo/area")));
    auto vm = machine(builder);
    EXPECT_EQ(outcome(call("::kiv::meta/get", *vm, {lazy({op::LoadConst{0, area}, op::Return{0}})})),
              int_(1).debug_string());
    // A typed value produced by the run is no name.
    EXPECT_EQ(outcome(call("::kiv::meta/get", *vm, {lazy({op::LoadConst{0, typed}, op::Return{0}})})), "Null");

    kiv::lang::vm::test::VmLogCapture log(spdlog::level::warn);
    EXPECT_EQ(outcome(call("::kiv::meta/get", *vm, {lazy({op::Throw{area}})})), "Null");
    EXPECT_TRUE(log.contains("warning ::kiv::meta/get: Could not evaluate lazy lambda: ")) << log.lines().size();
    EXPECT_FALSE(vm->get_failure().has_value());
}

TEST(MetaSource, FindsFunctionsByShortOrWholeEntryName) {
    ProgramBuilder builder;
    register_entry(builder, "::geo::shapes", "area");
    register_entry(builder, "::geo::shapes", "size", std::nullopt, bytecode::VarType::Value);
    register_entry(builder, "::geo::shapes", "Point", std::nullopt, bytecode::VarType::TypeConstructor);
    register_entry(builder, "::lib", "::lib/clamp", std::nullopt, bytecode::VarType::CoreFunction);
    add_function(builder, "::geo::shapes/area", "::geo::shapes");
    add_function(builder, "::geo::shapes/size", "::geo::shapes");
    add_function(builder, "::geo::shapes/Point", "::geo::shapes");
    add_function(builder, "::lib/clamp", "main");
    auto vm = machine(builder);
    struct Case {
        Val subject;
        Val expected;
    };
    const std::vector<Case> cases = {
        {str("area"), found_at("geo/shapes.kiv")},
        {str("::geo::shapes/area"), not_found},
        {str("size"), not_found},
        {str("Point"), not_found},
        {str("clamp"), found_at("unknown.kiv")},
        {str("::lib/clamp"), found_at("unknown.kiv")},
        {str("nothing"), not_found},
        {int_(1), Val::null()},
        {function_ref("area"), Val::null()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(call("::kiv::meta/source", *vm, {c.subject})), c.expected.debug_string())
            << c.subject.debug_string();
}

TEST(MetaSource, TakesTheFirstNamespaceAndItsOwnFunction) {
    ProgramBuilder builder;
    register_entry(builder, "::b", "area");
    register_entry(builder, "::a", "area");
    register_entry(builder, "::c", "perimeter");
    add_function(builder, "::other/area", "::other");
    add_function(builder, "::b/area", "::b");
    add_function(builder, "::other/perimeter", "::other");
    auto vm = machine(builder);
    EXPECT_EQ(outcome(call("::kiv::meta/source", *vm, {str("area")})), found_at("b.kiv").debug_string());
    // Without one of its own namespace, the first namesake answers.
    EXPECT_EQ(outcome(call("::kiv::meta/source", *vm, {str("perimeter")})), found_at("other.kiv").debug_string());
}

TEST(MetaSource, GivesTheDefinitionsOwnPosition) {
    ProgramBuilder builder;
    register_entry(builder, "::geo", "compiled");
    register_entry(builder, "::geo", "parsed");
    register_entry(builder, "::geo", "unplaced");
    add_function(builder, "::geo/compiled", "::geo", bytecode::SourceLocation{"lib/geo.kiv", 7, 3, 120, 8});
    add_function(builder, "::geo/parsed", "::geo");
    add_function(builder, "::geo/unplaced", "::geo");
    ast::Program parsed;
    add_parsed(parsed, {"geo"}, "parsed", std::nullopt, ast::Source{"tree.kiv", 4, 2, 30, 6});
    auto vm = machine(builder, std::move(parsed));
    struct Case {
        std::string name;
        Val expected;
    };
    const std::vector<Case> cases = {
        {"compiled", found_at("lib/geo.kiv", 7, 3, 120)},
        {"parsed", found_at("tree.kiv", 4, 2, 30)},
        {"unplaced", found_at("geo.kiv")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(call("::kiv::meta/source", *vm, {str(c.name)})), c.expected.debug_string()) << c.name;
}

TEST(MetaSource, PicksARecordedFileIndependentlyOfHashing) {
    for (const auto& files : std::vector<std::vector<std::string>>{{"b.kiv", "a.kiv", "c.kiv"}, {"c.kiv", "a.kiv"}}) {
        ProgramBuilder builder;
        register_entry(builder, "::geo", "area");
        add_function(builder, "::geo/area", "::geo");
        for (const auto& file : files) builder.program.source_map.file_contents.insert_or_assign(file, "");
        auto vm = machine(builder);
        EXPECT_EQ(outcome(call("::kiv::meta/source", *vm, {str("area")})), found_at("a.kiv").debug_string());
    }
}

TEST(MetaSource, RunsALazyArgument) {
    ProgramBuilder builder;
    register_entry(builder, "::geo", "area");
    add_function(builder, "::geo/area", "::geo");
    const auto area = builder.constant(str("area"));
    const auto number = builder.constant(int_(1));
    auto vm = machine(builder);
    // Unlike ::kiv::meta/get, the instructions are not read for a name.
    EXPECT_EQ(outcome(call("::kiv::meta/source", *vm, {lazy({op::LoadConst{0, area}, op::Return{0}})})),
              found_at("geo.kiv").debug_string());
    EXPECT_EQ(outcome(call("::kiv::meta/source", *vm, {lazy({op::LoadConst{0, number}, op::Return{0}})})), "Null");
    kiv::lang::vm::test::VmLogCapture log(spdlog::level::warn);
    EXPECT_EQ(outcome(call("::kiv::meta/source", *vm, {lazy({op::LoadVar{0, area}, op::Throw{area}})})), "Null");
    EXPECT_TRUE(log.contains("warning source: Could not evaluate lazy lambda: "));
}

TEST(MetaSource, LocatesACompiledDefinition) {
    using kiv::lang::vm::test::run_and_read;
    EXPECT_EQ(run_and_read("x 1\narea fn (r) r\nresult ::kiv::meta/source(\"area\")"),
              found_at("app.kiv", 2, 1, 4).debug_string());
}

TEST(IsTest, JudgesTheMetadata) {
    struct Case {
        std::optional<Val> metadata;
        bool expected;
    };
    const std::vector<Case> cases = {
        {str("test"), true},
        {str("Test"), false},
        {str("tests"), false},
        {Val::vec({int_(1), str("unit"), str("test")}), true},
        {Val::vec({}), false},
        {Val::map({{str("test"), Val::boolean(true)}}), true},
        {Val::map({{str("test"), Val::boolean(false)}}), false},
        {Val::map({{str("test"), Val::null()}}), false},
        {Val::map({{str("test"), int_(1)}}), true},
        {Val::map({{str("test"), str("no")}}), true},
        {Val::map({{str("other"), Val::boolean(true)}}), false},
        {Val::boolean(true), false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        ProgramBuilder builder;
        register_entry(builder, "::suite", "check", c.metadata);
        auto vm = machine(builder);
        EXPECT_EQ(outcome(call("::kiv::test/is-test", *vm, {str("check")})), Val::boolean(c.expected).debug_string())
            << (c.metadata ? c.metadata->debug_string() : "no metadata");
    }
    auto vm = ProgramBuilder{}.vm();
    EXPECT_EQ(outcome(call("::kiv::test/is-test", *vm, {str("undefined")})), Val::boolean(false).debug_string());
}

TEST(IsTest, ReadsMetadataWrittenInSource) {
    using kiv::lang::vm::test::run_and_read;
    EXPECT_EQ(run_and_read("check meta \"test\" fn () 1\nresult ::kiv::test/is-test(\"check\")"),
              Val::boolean(true).debug_string());
    EXPECT_EQ(run_and_read("check meta {test: false} fn () 1\nresult ::kiv::test/is-test(\"check\")"),
              Val::boolean(false).debug_string());
}
