#include "kiv/lang/core_registry/core_registry.hpp"

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kiv/lang/parser/parser.hpp"
#include "kiv/log.hpp"

namespace {

namespace core = kiv::lang::core_registry;
using core::CoreVariableKind;

kiv::lang::ast::Program parse(const std::string& source) {
    auto program = kiv::lang::parser::parse_source(source, "app.kiv");
    if (!program) {
        ADD_FAILURE() << program.error().to_string();
        return {};
    }
    return std::move(*program);
}

core::CoreRegistry extract(const std::string& source) { return core::extract_core_functions(parse(source).namespaces); }

std::vector<std::string> names_in_order(const core::CoreRegistry& registry) {
    std::vector<std::string> names;
    for (const auto& [name, variable] : registry.variables()) names.push_back(name);
    return names;
}

// The registry's log lines while alive, kept from the other sinks.
class RegistryLog {
public:
    RegistryLog() : logger_(kiv::log::target("kiv::lang::core_registry")), old_level_(logger_.level()) {
        for (const auto& sink : logger_.sinks()) {
            old_sink_levels_.push_back(sink->level());
            sink->set_level(spdlog::level::off);
        }
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
        sink_->set_pattern("%v");
        logger_.sinks().push_back(sink_);
        logger_.set_level(spdlog::level::debug);
    }
    ~RegistryLog() {
        logger_.sinks().pop_back();
        for (std::size_t i = 0; i < old_sink_levels_.size(); ++i) logger_.sinks()[i]->set_level(old_sink_levels_[i]);
        logger_.set_level(old_level_);
    }
    RegistryLog(const RegistryLog&) = delete;
    RegistryLog& operator=(const RegistryLog&) = delete;
    std::string text() const { return out_.str(); }

private:
    spdlog::logger& logger_;
    spdlog::level::level_enum old_level_;
    std::vector<spdlog::level::level_enum> old_sink_levels_;
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace

TEST(CoreRegistryExtract, MarksOnlyTheCoreMetadata) {
    struct Case {
        std::string meta;
        bool core;
    };
    const std::vector<Case> cases = {
        {R"("core")", true},
        {R"("Core")", false},
        {R"("core ")", false},
        {R"(["fast", "core"])", true},
        {R"(["Core"])", false},
        {R"([])", false},
        {R"({core: true})", true},
        {R"({"core": true})", true},
        {R"({core: false})", false},
        {R"({core: "yes"})", false},
        {R"({core: 1})", false},
        {R"({Core: true})", false},
        {R"({fast: true, core: true})", true},
        {"1", false},
        {"null", false},
    };
    for (const auto& [meta, core_marked] : cases) {
        const auto registry = extract("::lib ns\nx meta " + meta + " 1");
        EXPECT_EQ(registry.get("x") != nullptr, core_marked) << meta;
        EXPECT_EQ(registry.len(), core_marked ? 1u : 0u) << meta;
    }
}

TEST(CoreRegistryExtract, KindsComeFromTheValue) {
    const auto program = parse(
        "::lib ns\n"
        "f meta \"core\" fn (x) { x }\n"
        "Point meta \"core\" type {x: Int}\n"
        "Unit type meta \"core\"\n"
        "plain type\n"
        "limit meta \"core\" 10\n");
    // Unit's metadata belongs to its type definition, not to the variable.
    for (const auto& [path, ns] : program.namespaces) {
        for (const auto& [var, value] : ns.scope) {
            if (var.sym.name != "Unit") continue;
            EXPECT_FALSE(var.meta.has_value());
            ASSERT_NE(value.if_is<kiv::lang::ast::TypeDef>(), nullptr);
            EXPECT_TRUE(value.as<kiv::lang::ast::TypeDef>().meta.has_value());
        }
    }
    const auto registry = core::extract_core_functions(program.namespaces);
    struct Case {
        std::string name;
        CoreVariableKind kind;
    };
    for (const auto& [name, kind] : std::vector<Case>{{"f", CoreVariableKind::Function},
                                                      {"Point", CoreVariableKind::Type},
                                                      {"Unit", CoreVariableKind::Type},  // marked by its own metadata
                                                      {"limit", CoreVariableKind::Other}}) {
        const auto* variable = registry.get(name);
        ASSERT_NE(variable, nullptr) << name;
        EXPECT_EQ(variable->kind, kind) << name;
        EXPECT_EQ(variable->namespace_, "::lib") << name;
    }
    EXPECT_EQ(registry.get("plain"), nullptr);
    EXPECT_EQ(names_in_order(registry), (std::vector<std::string>{"f", "Point", "Unit", "limit"}));
}

TEST(CoreRegistryExtract, ALaterNamespaceReplacesInPlaceAndBothListTheName) {
    const auto program = parse(
        "::kiv::coll ns\n"
        "first meta \"core\" 1\n"
        "map meta \"core\" fn (f, xs) { xs }\n"
        "::app::util ns\n"
        "map meta \"core\" 2\n"
        "last meta \"core\" 3\n");
    RegistryLog log;
    const auto registry = core::extract_core_functions(program.namespaces);
    EXPECT_EQ(registry.len(), 3u);
    EXPECT_EQ(names_in_order(registry), (std::vector<std::string>{"first", "map", "last"}));
    const auto* map = registry.get("map");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->namespace_, "::app::util");
    EXPECT_EQ(map->kind, CoreVariableKind::Other);
    ASSERT_NE(map->value.if_is<kiv::lang::ast::Value::Literal>(), nullptr);
    EXPECT_EQ(map->value.as<kiv::lang::ast::Value::Literal>().val.debug_string(), "Int(2)");
    ASSERT_NE(registry.names_of("::kiv::coll"), nullptr);
    ASSERT_NE(registry.names_of("::app::util"), nullptr);
    EXPECT_EQ(*registry.names_of("::kiv::coll"), (std::vector<std::string>{"first", "map"}));
    EXPECT_EQ(*registry.names_of("::app::util"), (std::vector<std::string>{"map", "last"}));
    EXPECT_EQ(registry.names_of("::nowhere"), nullptr);
    // Every registration counts, so four, for three names.
    // The parsed program holds its main namespace besides the two.
    const std::string extracting = "Extracting core variables from " + std::to_string(program.namespaces.size()) +
                                   " namespaces (from cached AST)";
    EXPECT_NE(log.text().find(extracting), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Extracted 4 core variables from cached AST"), std::string::npos) << log.text();
}

TEST(CoreRegistryRegister, ReplacesInPlaceAndListsEveryRegistration) {
    core::CoreRegistry registry;
    const auto literal = [](std::int64_t value) { return kiv::lang::ast::Value::literal(::kiv::val::Val::integer(value)); };
    registry.register_variable("a", literal(1), "::one", CoreVariableKind::Other);
    registry.register_variable("b", literal(2), "::one", CoreVariableKind::Other);
    registry.register_variable("a", literal(3), "::one", CoreVariableKind::Function);
    EXPECT_EQ(registry.len(), 2u);
    EXPECT_EQ(names_in_order(registry), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(registry.get("a")->kind, CoreVariableKind::Function);
    EXPECT_EQ(registry.get("a")->value, literal(3));
    EXPECT_EQ(*registry.names_of("::one"), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(registry.get("A"), nullptr);
    EXPECT_EQ(registry.get("::one/a"), nullptr);
}
