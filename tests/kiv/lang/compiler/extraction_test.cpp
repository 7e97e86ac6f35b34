// Event handlers, scheduled functions and MCP tools read from the metadata
// of small programs: their records, their errors and their log lines.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kiv/json/json.hpp"
#include "kiv/lang/compiler/extraction.hpp"
#include "kiv/lang/engine/compile_report.hpp"
#include "kiv/val/val_map.hpp"
#include "support.hpp"

namespace {

using namespace kiv::lang;
using namespace kiv::lang::compiler;
using namespace kiv::lang::compiler::test;
using Val = ::kiv::val::Val;
using Records = bytecode::TextOrderedMap<Val>;
using Extraction = std::expected<void, CompileErrors> (*)(Compiler&, const Namespaces&);

std::string json_of(const Val& value) { return ::kiv::json::write(value.to_json()); }

// "<key> -> <fn>" for every record, in map and list order.
Lines summary(const Records& map) {
    Lines out;
    for (const auto& [key, records] : map) {
        for (const Val& record : records.as_vec())
            out.push_back(key + " -> " + std::string(record.get("fn")->as_str()));
    }
    return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The two handler extractions differ in key, map, error and texts.
struct Twin {
    std::string key;
    Extraction extract;
    Records Compiler::*map;
    std::string code;
    std::string message;
};

const Twin twins[] = {
    {"on-event", extract_event_handlers, &Compiler::event_handlers, "E020",
     "Event handler must accept an event parameter"},
    {"schedule", extract_scheduled_functions, &Compiler::scheduled_functions, "E019",
     "Scheduled function must accept an event parameter"},
};

// The error's text where no source can be quoted.
std::string unlocated_text(CompileError error) {
    error.location.reset();
    return error.to_string();
}

std::string error_text(const Twin& twin, const std::string& name, const std::string& trigger) {
    if (twin.key == "on-event") {
        return "Invalid event handler '" + name + "' for event '" + trigger + "': " + twin.message;
    }
    return "Invalid scheduled function '" + name + "': " + twin.message;
}

// Runs one extraction over a parsed program; KEY in the source stands for the twin's key.
struct HandlerRun {
    Compiler compiler;
    std::expected<void, CompileErrors> result;
    HandlerRun(const Twin& twin, const std::string& source) {
        const std::string text = replace_all(source, "KEY", twin.key);
        compiler.source_files.emplace("app.kiv", text);
        result = twin.extract(compiler, parse(text).namespaces);
    }
};

// --- the metadata forms -------------------------------------------------------------------

TEST(CompilerExtractionHandlers, MetadataForms) {
    struct Case {
        std::string meta;
        Lines entries;
    };
    const Case cases[] = {
        {R"({"KEY": "T"})", {"T -> ::app/h"}},
        {R"({KEY: "T", other: 1})", {"T -> ::app/h"}},
        {R"("{\"KEY\": \"T\"}")", {"T -> ::app/h"}},
        {R"(" { \"other\": [1], \"KEY\": \"T\" } ")", {"T -> ::app/h"}},
        {R"({"KEY": 5})", {}},
        {R"({"KEY": ["T"]})", {}},
        {R"({"other": "T"})", {}},
        {R"(["KEY"])", {}},
        {R"("KEY")", {}},
        {R"("not json")", {}},
        {R"("[\"KEY\", \"T\"]")", {}},
        {R"("{\"KEY\": 5}")", {}},
        {R"("{\"KEY\": {\"name\": \"T\"}}")", {}},
        // Exactly one document.
        {R"("{\"KEY\": \"T\"} {}")", {}},
        {R"(null)", {}},
        {R"(true)", {}},
    };
    for (const auto& twin : twins) {
        for (const auto& c : cases) {
            HandlerRun run(twin, "::app ns\nh meta " + c.meta + " fn (event) event");
            EXPECT_TRUE(run.result) << twin.key << " " << c.meta;
            EXPECT_EQ(summary(run.compiler.*twin.map), c.entries) << twin.key << " " << c.meta;
        }
    }
}

TEST(CompilerExtractionHandlers, Records) {
    const std::string prefix = "::app::users ns\n";
    struct Case {
        std::string meta;
        std::string meta_json;
    };
    const Case cases[] = {
        {R"({"KEY": "user.signup", "retries": 3})", R"({"KEY":"user.signup","retries":3})"},
        // The Str form is kept as written.
        {R"("{\"KEY\": \"user.signup\"}")", R"("{\"KEY\": \"user.signup\"}")"},
    };
    for (const auto& twin : twins) {
        for (const auto& c : cases) {
            HandlerRun run(twin, prefix + "on-signup meta " + c.meta + " fn (event) event");
            ASSERT_TRUE(run.result);
            const auto& map = run.compiler.*twin.map;
            ASSERT_EQ(map.size(), 1u);
            EXPECT_EQ(map.begin()->first, "user.signup");
            EXPECT_EQ(json_of(map.begin()->second),
                      "[{\"fn\":\"::app::users/on-signup\",\"meta\":" + replace_all(c.meta_json, "KEY", twin.key) +
                          ",\"file\":\"app.kiv\",\"line\":2,\"column\":1,\"position\":" +
                          std::to_string(prefix.size()) + "}]")
                << twin.key;
        }
    }
}

TEST(CompilerExtractionHandlers, TriggerTextsAreKeptVerbatim) {
    const Lines triggers = {"0 9 * * *", "every day at 9am", "@at:2030-01-01T09:00:00Z", "not a schedule at all", ""};
    for (const auto& twin : twins) {
        std::string source = "::app ns\n";
        Lines expected;
        for (std::size_t i = 0; i < triggers.size(); ++i) {
            source += "h" + std::to_string(i) + " meta {\"KEY\": \"" + triggers[i] + "\"} fn (e) e\n";
            expected.push_back(triggers[i] + " -> ::app/h" + std::to_string(i));
        }
        HandlerRun run(twin, source);
        EXPECT_TRUE(run.result);
        EXPECT_EQ(summary(run.compiler.*twin.map), expected) << twin.key;
    }
}

// --- the event parameter --------------------------------------------------------------------

TEST(CompilerExtractionHandlers, EventParameter) {
    struct Case {
        std::string definition;
        bool accepted;
    };
    const Case cases[] = {
        {"h meta {\"KEY\": \"T\"} fn (event) event", true},
        {"h meta {\"KEY\": \"T\"} fn (a, b) a", true},
        {"h meta {\"KEY\": \"T\"} fn (...rest) rest", true},
        // One definition with a parameter is enough.
        {"h meta {\"KEY\": \"T\"} fn () 1, (event) event", true},
        {"h meta {\"KEY\": \"T\"} fn () 1", false},
        {"h meta {\"KEY\": \"T\"} 5", false},
        {"h meta {\"KEY\": \"T\"} \"text\"", false},
        {"h meta {\"KEY\": \"T\"} other", false},
        {"h meta {\"KEY\": \"T\"} type { a: Int }", false},
    };
    for (const auto& twin : twins) {
        for (const auto& c : cases) {
            HandlerRun run(twin, "::app ns\n" + c.definition);
            EXPECT_EQ(run.result.has_value(), c.accepted) << twin.key << ": " << c.definition;
            // Rejected or not, the handler is recorded.
            EXPECT_EQ(summary(run.compiler.*twin.map), (Lines{"T -> ::app/h"})) << twin.key << ": " << c.definition;
            if (run.result) continue;
            ASSERT_EQ(run.result.error().errors.size(), 1u);
            const CompileError& error = run.result.error().errors.front();
            EXPECT_EQ(error.code(), twin.code);
            EXPECT_EQ(unlocated_text(error), error_text(twin, "::app/h", "T"));
        }
    }
}

TEST(CompilerExtractionHandlers, EveryRejectedHandlerIsReported) {
    const std::string source =
        "::app ns\n"
        "first meta {\"KEY\": \"a\"} fn () 1\n"
        "good meta {\"KEY\": \"a\"} fn (e) e\n"
        "second-one meta {\"KEY\": \"b\"} 42\n";
    for (const auto& twin : twins) {
        HandlerRun run(twin, source);
        ASSERT_FALSE(run.result) << twin.key;
        const auto& failure = run.result.error();
        ASSERT_EQ(failure.errors.size(), 2u);
        EXPECT_EQ(unlocated_text(failure.errors[0]), error_text(twin, "::app/first", "a"));
        EXPECT_EQ(unlocated_text(failure.errors[1]), error_text(twin, "::app/second-one", "b"));
        // Located at the definition's name, with the file as recorded.
        ASSERT_TRUE(failure.errors[1].location);
        const ast::Source& at = *failure.errors[1].location;
        EXPECT_EQ(at.file, "app.kiv");
        EXPECT_EQ(std::tie(at.line, at.column, at.length), std::make_tuple(4u, 1u, 10u));
        EXPECT_EQ(failure.sources.size(), 1u);
        EXPECT_EQ(failure.sources.begin()->first, "app.kiv");
        EXPECT_TRUE(run.compiler.compile_errors.empty());
        EXPECT_EQ(summary(run.compiler.*twin.map),
                  (Lines{"a -> ::app/first", "a -> ::app/good", "b -> ::app/second-one"}));
    }
}

TEST(CompilerExtractionHandlers, RejectionsAsTheUserSeesThem) {
    const std::pair<const Twin*, std::string> cases[] = {
        {&twins[0],
         "[E020] Error: Invalid event handler '::app/h' for event 'user.signup'\n"
         "   ╭─[app.kiv:2:1]\n"
         "   │\n"
         " 2 │ h meta {\"on-event\": \"user.signup\"} fn () 1\n"
         "   │ ┬  \n"
         "   │ ╰── Event handler must accept an event parameter\n"
         "   │ \n"
         "   │ Help: Event handlers must accept an event parameter: fn (event) { ... }\n"
         "───╯\n"},
        {&twins[1],
         "[E019] Error: Invalid scheduled function '::app/h'\n"
         "   ╭─[app.kiv:2:1]\n"
         "   │\n"
         " 2 │ h meta {\"schedule\": \"user.signup\"} fn () 1\n"
         "   │ ┬  \n"
         "   │ ╰── Scheduled function must accept an event parameter\n"
         "   │ \n"
         "   │ Help: Scheduled functions must accept an event parameter: fn (event) { ... }\n"
         "───╯\n"},
    };
    for (const auto& [twin, report] : cases) {
        HandlerRun run(*twin, "::app ns\nh meta {\"KEY\": \"user.signup\"} fn () 1");
        ASSERT_FALSE(run.result);
        EXPECT_EQ(engine::format_compile_errors(run.result.error(), engine::Colours::Off), report);
    }
}

TEST(CompilerExtractionHandlers, EarlierErrors) {
    const CompileError stale{CompileError::CallLibError{"compilation", "stale"}, std::nullopt};
    for (const auto& twin : twins) {
        Compiler compiler;
        compiler.compile_errors.push_back(stale);
        auto result =
            twin.extract(compiler, parse("::app ns\nh meta {\"" + twin.key + "\": \"T\"} fn (e) e").namespaces);
        // The event extraction starts afresh; the scheduled one reports what it found.
        if (twin.key == "on-event") {
            EXPECT_TRUE(result);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().errors, std::vector<CompileError>{stale});
        }
        EXPECT_TRUE(compiler.compile_errors.empty());
    }
}

// --- order and duplicates ------------------------------------------------------------------

TEST(CompilerExtractionHandlers, OrderAndDuplicates) {
    const std::string source =
        "::app ns\n"
        "h meta {\"KEY\": \"b\"} fn (e) 1\n"
        "h meta {\"KEY\": \"b\"} fn (e) 2\n"
        "h meta {\"KEY\": \"a\"} fn (e) 3\n"
        "::lib ns\n"
        "h meta {\"KEY\": \"a\"} fn (e) 4\n"
        "g meta {\"KEY\": \"b\"} fn (e) 5\n";
    for (const auto& twin : twins) {
        LogCapture log(spdlog::level::debug);
        HandlerRun run(twin, source);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(summary(run.compiler.*twin.map),
                  (Lines{"b -> ::app/h", "b -> ::lib/g", "a -> ::app/h", "a -> ::lib/h"}));
        // The first of the two equal names is the one kept.
        EXPECT_EQ(json_of(*(run.compiler.*twin.map).begin()->second.as_vec().front().get("line")), "2");
        const std::string duplicate = twin.key == "on-event" ? "debug Skipping duplicate event handler: ::app/h"
                                                             : "debug Skipping duplicate scheduled function: ::app/h";
        EXPECT_EQ(log.lines(), (Lines{duplicate}));

        // A second run rebuilds the same map.
        const Lines first = summary(run.compiler.*twin.map);
        ASSERT_TRUE(twin.extract(run.compiler, parse(replace_all(source, "KEY", twin.key)).namespaces));
        EXPECT_EQ(summary(run.compiler.*twin.map), first);
    }
}

TEST(CompilerExtractionHandlers, WalkLog) {
    const std::pair<const Twin*, Lines> cases[] = {
        {&twins[0],
         {"trace Extracting event handlers from 2 namespaces", "trace Scanning namespace: ::",
          "trace Scanning namespace :: with 0 variables", "trace Scanning namespace: ::app",
          "trace Scanning namespace ::app with 3 variables", "trace Checking variable: ns (has meta: false)",
          "trace Checking variable: plain (has meta: false)", "trace Checking variable: h (has meta: true)",
          "trace Checking metadata for h: Map({Str(\"on-event\"): Str(\"T\")})",
          "trace Found event handler h with type T", "trace Found event handler: h for event type: T",
          "trace Found 1 event handler types"}},
        {&twins[1],
         {"trace Extracting scheduled functions from 2 namespaces",
          "trace Scanning namespace for scheduled functions: ::",
          "trace Scanning namespace :: for scheduled functions with 0 variables",
          "trace Scanning namespace for scheduled functions: ::app",
          "trace Scanning namespace ::app for scheduled functions with 3 variables",
          "trace Checking variable for schedule: ns (has meta: false)",
          "trace Checking variable for schedule: plain (has meta: false)",
          "trace Checking variable for schedule: h (has meta: true)",
          "trace Checking schedule metadata for h: Map({Str(\"schedule\"): Str(\"T\")})",
          "trace Found scheduled function h with cron T", "trace Found scheduled function: h with cron: T",
          "trace Found 1 scheduled function types"}},
    };
    for (const auto& [twin, lines] : cases) {
        LogCapture log(spdlog::level::trace);
        HandlerRun run(*twin, "::app ns\nplain 1\nh meta {\"KEY\": \"T\"} fn (e) e");
        EXPECT_EQ(log.lines(), lines);
    }
}

TEST(CompilerExtractionHandlers, NoNamespaces) {
    for (const auto& twin : twins) {
        LogCapture log(spdlog::level::trace);
        Compiler compiler;
        (compiler.*twin.map)["stale"] = Val::vec(::kiv::val::ValVec{});
        EXPECT_TRUE(twin.extract(compiler, Namespaces{}));
        EXPECT_TRUE((compiler.*twin.map).empty());
        const std::string count =
            twin.key == "on-event" ? "trace Found 0 event handler types" : "trace Found 0 scheduled function types";
        EXPECT_EQ(log.lines().back(), count);
    }
}

// Definitions built by hand: without source positions, and lambdas.
TEST(CompilerExtractionHandlers, HandBuiltDefinitions) {
    const auto namespaces_with = [](const std::string& key, ast::Value value) {
        ast::Var var = ast::Var::named("h");
        ::kiv::val::ValMap meta;
        meta.insert(key, Val::str("T"));
        var.meta = ast::Meta{Val::map(std::move(meta))};
        ast::Namespace ns;
        ns.path = ast::NsPath::from_segments({"app"});
        ns.scope.emplace(std::move(var), std::move(value));
        Namespaces namespaces;
        namespaces.emplace(ns.path, std::move(ns));
        return namespaces;
    };
    const auto lambda = [](std::size_t parameters) {
        ast::FnArgs args;
        for (std::size_t i = 0; i < parameters; ++i) args.args.push_back(ast::FnArg{ast::Var::named("e"), false, {}});
        return ast::Value{ast::Lambda{std::move(args), ast::Value::literal(Val::null()), std::nullopt}};
    };
    for (const auto& twin : twins) {
        Compiler compiler;
        ASSERT_TRUE(twin.extract(compiler, namespaces_with(twin.key, lambda(1))));
        const Val& record = (compiler.*twin.map).begin()->second.as_vec().front();
        EXPECT_EQ(json_of(record), "{\"fn\":\"::app/h\",\"meta\":{\"" + twin.key +
                                       "\":\"T\"},\"file\":null,\"line\":null,\"column\":null,\"position\":null}");

        auto rejected = twin.extract(compiler, namespaces_with(twin.key, lambda(0)));
        ASSERT_FALSE(rejected);
        EXPECT_FALSE(rejected.error().errors.front().location);
        EXPECT_FALSE(twin.extract(compiler, namespaces_with(twin.key, ast::Value{ast::Value::Fn{}})));
    }
}

TEST(CompilerExtractionHandlers, DisplaySourcePath) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {"app.kiv", "app.kiv"},
        {"/home/me/app/main.kiv", "/home/me/app/main.kiv"},
        {"/usr/local/share/kiv/pkg/kiv-std/http/server.kiv", "kiv-std:http/server.kiv"},
        {"/usr/share/kiv/pkg/kiv-std/time/cron.kiv", "kiv-std:time/cron.kiv"},
        {"/opt/x/usr/share/kiv/pkg/kiv-std/time/cron.kiv", "kiv-std:time/cron.kiv"},
        {"/srv/kiv/pkg/kiv-std/io.kiv", "kiv-std:io.kiv"},
        // The first marker in the fixed order wins, wherever it stands.
        {"/kiv/pkg/kiv-std/a/usr/share/kiv/pkg/kiv-std/b.kiv", "kiv-std:b.kiv"},
        {"/home/me/.kiv/pkg/kiv-std/io.kiv", "/home/me/.kiv/pkg/kiv-std/io.kiv"},
    };
    for (const auto& [path, shown] : cases) EXPECT_EQ(display_source_path(path), shown) << path.value_or("<none>");

    const char* old_home = std::getenv("KIV_HOME");
    const std::optional<std::string> saved = old_home ? std::optional<std::string>(old_home) : std::nullopt;
    ::setenv("KIV_HOME", "/home/me/.kiv", 1);
    EXPECT_EQ(display_source_path("/home/me/.kiv/pkg/kiv-std/io.kiv"), "kiv-std:io.kiv");
    EXPECT_EQ(display_source_path("/elsewhere/home/me/.kiv/pkg/kiv-std/io.kiv"),
              "/elsewhere/home/me/.kiv/pkg/kiv-std/io.kiv");
    ::setenv("KIV_HOME", "/home/\xff", 1);
    EXPECT_EQ(display_source_path("/home/\xff/pkg/kiv-std/io.kiv"), "/home/\xff/pkg/kiv-std/io.kiv");
    if (saved)
        ::setenv("KIV_HOME", saved->c_str(), 1);
    else
        ::unsetenv("KIV_HOME");
}

// --- MCP tools ---------------------------------------------------------------------------------

struct McpRun {
    Compiler compiler;
    McpRun(const std::string& source) { EXPECT_TRUE(extract_mcp_tools(compiler, parse(source).namespaces)); }
    // "<service> -> <name> <fn>" per tool.
    Lines tools() const {
        Lines out;
        for (const auto& [service, records] : compiler.mcp_tools) {
            for (const Val& record : records.as_vec()) {
                out.push_back(service + " -> " + std::string(record.get("name")->as_str()) + " " +
                              std::string(record.get("fn")->as_str()));
            }
        }
        return out;
    }
    const Val& only_record() const {
        EXPECT_EQ(compiler.mcp_tools.size(), 1u);
        return compiler.mcp_tools.begin()->second.as_vec().at(0);
    }
    std::string entry(std::string_view key) const {
        const Val* value = only_record().get(key);
        return value ? json_of(*value) : "<absent>";
    }
};

TEST(CompilerExtractionMcp, Records) {
    const std::string prefix = "::acme::tools ns\n";
    const std::string derived =
        R"({"type":"object","properties":{"query":{"type":"string"},"limit":{"anyOf":[{"type":"integer"},{"type":"null"}]}},"required":["query"]})";
    struct Case {
        std::string meta;
        std::string meta_json;
    };
    const Case cases[] = {
        {R"({mcp: {service: "search-api"}})", R"({"mcp":{"service":"search-api"}})"},
        {R"("{\"mcp\": {\"service\": \"search-api\"}}")", R"("{\"mcp\": {\"service\": \"search-api\"}}")"},
    };
    for (const auto& c : cases) {
        McpRun run(prefix + "search meta " + c.meta + " fn (query: Str, limit: Int?) query");
        EXPECT_EQ(json_of(run.only_record()),
                  R"({"service":"search-api","name":"acme.tools.search","fn":"::acme::tools/search","input_schema":)" +
                      derived + R"(,"meta":)" + c.meta_json + R"(,"file":"app.kiv","line":2,"column":1,"position":)" +
                      std::to_string(prefix.size()) + "}")
            << c.meta;
    }
}

TEST(CompilerExtractionMcp, Configurations) {
    struct Case {
        std::string meta;
        Lines tools;
        Lines warnings;
    };
    const Case cases[] = {
        {R"({mcp: {service: "s"}})", {"s -> app.f ::app/f"}, {}},
        {R"({mcp: {service: "s", name: "finder"}})", {"s -> finder ::app/f"}, {}},
        {R"({mcp: {service: "s", name: 7}})", {"s -> app.f ::app/f"}, {}},
        {R"({mcp: true})", {}, {}},
        {R"({mcp: "s"})", {}, {}},
        {R"({other: {service: "s"}})", {}, {}},
        {R"("{\"mcp\": true}")", {}, {}},
        {R"("{\"mcp\": {\"service\": \"s\"}} trailing")", {}, {}},
        {R"("[{\"mcp\": {\"service\": \"s\"}}]")", {}, {}},
        {R"({mcp: {}})", {}, {"warning MCP tool f missing required 'service' field, skipping"}},
        {R"({mcp: {service: 5}})", {}, {"warning MCP tool f missing required 'service' field, skipping"}},
        {R"("{\"mcp\": {\"name\": \"x\"}}")", {}, {"warning MCP tool f missing required 'service' field, skipping"}},
    };
    for (const auto& c : cases) {
        LogCapture log(spdlog::level::warn);
        // The variable after the one tested is still scanned.
        McpRun run("::app ns\nf meta " + c.meta + " fn (a) a\nlater meta {mcp: {service: \"z\"}} fn (b) b");
        Lines expected = c.tools;
        expected.push_back("z -> app.later ::app/later");
        EXPECT_EQ(run.tools(), expected) << c.meta;
        EXPECT_EQ(log.lines(), c.warnings) << c.meta;
    }
}

TEST(CompilerExtractionMcp, BareTrueIsTraced) {
    LogCapture log(spdlog::level::trace);
    McpRun run("::app ns\nf meta {mcp: true} fn (a) a");
    const Lines lines = log.lines();
    EXPECT_NE(std::ranges::find(lines, "trace Found mcp: true for f but missing service"), lines.end());
}

TEST(CompilerExtractionMcp, OptionalEntries) {
    struct Case {
        std::string config;
        std::string key;
        std::string value;
    };
    const Case cases[] = {
        {R"(description: "Finds things")", "description", R"("Finds things")"},
        {R"(description: 3)", "description", "<absent>"},
        {R"(title: "Finder")", "title", R"("Finder")"},
        {R"(title: ["Finder"])", "title", "<absent>"},
        {R"(icons: [{src: "a.png"}])", "icons", R"([{"src":"a.png"}])"},
        {R"(annotations: {readOnlyHint: true})", "annotations", R"({"readOnlyHint":true})"},
        {R"(icons: null)", "icons", "null"},
        {"", "description", "<absent>"},
        {"", "title", "<absent>"},
        {"", "icons", "<absent>"},
        {"", "annotations", "<absent>"},
    };
    for (const auto& c : cases) {
        const std::string config = c.config.empty() ? "" : ", " + c.config;
        McpRun run("::app ns\nf meta {mcp: {service: \"s\"" + config + "}} fn (a) a");
        EXPECT_EQ(run.entry(c.key), c.value) << c.config;
    }
}

TEST(CompilerExtractionMcp, Schemas) {
    const std::string derived_a = R"({"type":"object","properties":{"a":{"type":"integer"}},"required":["a"]})";
    struct Case {
        std::string config;
        std::string function;
        std::string input;
        std::string output;
    };
    const Case cases[] = {
        {"", "fn (a: Int) a", derived_a, "<absent>"},
        {"", "fn () 1", R"({"type":"object","properties":{}})", "<absent>"},
        {"", "fn (a: Int): Any a", derived_a, "<absent>"},
        {"", "fn (a: Int): Str a", derived_a, R"({"type":"string"})"},
        {"", "fn (a: Int): Order a", derived_a,
         R"({"type":"object","properties":{"id":{"type":"integer"}},"required":["id"]})"},
        // Only the first definition counts.
        {"", "fn (a: Int): Int a, (a: Str, b: Str): Str a", derived_a, R"({"type":"integer"})"},
        {"", "fn (x) x, (a: Int): Int a", R"({"type":"object","properties":{"x":{}}})", "<absent>"},
        {R"(input-schema: {type: "object"})", "fn (a: Int) a", R"({"type":"object"})", "<absent>"},
        {R"(inputSchema: {type: "object"})", "fn (a: Int) a", R"({"type":"object"})", "<absent>"},
        {R"(inputSchema: {camel: 1}, input-schema: {hyphen: 1})", "fn (a: Int) a", R"({"hyphen":1})", "<absent>"},
        {R"(input-schema: null)", "fn (a: Int) a", "null", "<absent>"},
        {R"(output-schema: {type: "string"})", "fn (a: Int): Int a", derived_a, R"({"type":"string"})"},
        {R"(outputSchema: {type: "string"})", "fn (a: Int): Int a", derived_a, R"({"type":"string"})"},
        {R"(output-schema: null)", "fn (a: Int): Int a", derived_a, "null"},
    };
    for (const auto& c : cases) {
        const std::string config = c.config.empty() ? "" : ", " + c.config;
        McpRun run("::app ns\nOrder type { id: Int }\nf meta {mcp: {service: \"s\"" + config + "}} " + c.function);
        EXPECT_EQ(run.entry("input_schema"), c.input) << c.config << " " << c.function;
        EXPECT_EQ(run.entry("output_schema"), c.output) << c.config << " " << c.function;
    }
}

TEST(CompilerExtractionMcp, OnlyFunctionsBecomeTools) {
    LogCapture log(spdlog::level::warn);
    McpRun run(
        "::app ns\n"
        "limit meta {mcp: {service: \"s\", input-schema: {type: \"object\"}}} 5\n"
        "Order meta {mcp: {service: \"s\"}} type { id: Int }\n"
        "f meta {mcp: {service: \"s\"}} fn (a) a\n");
    EXPECT_EQ(run.tools(), (Lines{"s -> app.f ::app/f"}));
    EXPECT_EQ(log.lines(), (Lines{"warning MCP tool limit is not a function, skipping",
                                  "warning MCP tool Order is not a function, skipping"}));
}

TEST(CompilerExtractionMcp, OutsideDataStaysData) {
    // A boxed reference written into JSON metadata arrives as a plain map.
    McpRun run(R"(::app ns
f meta "{\"mcp\": {\"service\": \"s\", \"input-schema\": {\"$box\": {\"name\": \"::app/f\", \"arity\": 1}}}}" fn (a) a)");
    const Val* schema = run.only_record().get("input_schema");
    ASSERT_NE(schema, nullptr);
    ASSERT_TRUE(schema->is_map());
    EXPECT_TRUE(schema->get("$box")->is_map());
}

TEST(CompilerExtractionMcp, ServicesNamesAndDuplicates) {
    LogCapture log(spdlog::level::debug);
    McpRun run(
        "::app ns\n"
        "f meta {mcp: {service: \"b\", name: \"same\"}} fn (a) a\n"
        "g meta {mcp: {service: \"a\"}} fn (a) a\n"
        "h meta {mcp: {service: \"b\", name: \"same\"}} fn (a) a\n"
        "f meta {mcp: {service: \"b\", name: \"again\"}} fn (a) a\n"
        "f meta {mcp: {service: \"a\"}} fn (a) a\n");
    EXPECT_EQ(run.tools(),
              (Lines{"b -> same ::app/f", "b -> same ::app/h", "a -> app.g ::app/g", "a -> app.f ::app/f"}));
    EXPECT_EQ(log.lines(), (Lines{"debug Skipping duplicate MCP tool: ::app/f"}));
}

TEST(CompilerExtractionMcp, NoTools) {
    LogCapture log(spdlog::level::trace);
    Compiler compiler;
    compiler.mcp_tools["stale"] = Val::vec(::kiv::val::ValVec{});
    compiler.compile_errors.push_back(CompileError{CompileError::CallLibError{"compilation", "kept"}, std::nullopt});
    EXPECT_TRUE(extract_mcp_tools(compiler, parse("::app ns\nf fn (a) a").namespaces));
    EXPECT_TRUE(compiler.mcp_tools.empty());
    EXPECT_EQ(compiler.compile_errors.size(), 1u);
    EXPECT_EQ(log.lines().back(), "trace Found 0 MCP services");
}

TEST(CompilerExtractionMcp, WalkLog) {
    LogCapture log(spdlog::level::trace);
    McpRun run("::app ns\nOrder type { id: Int, note: Str }\nf meta {mcp: {service: \"s\"}} fn (o: Order) o");
    EXPECT_EQ(log.lines(),
              (Lines{
                  "trace Extracting MCP tools from 2 namespaces",
                  "trace Registered type Order (::app/Order) with 2 fields",
                  "trace Built type registry with 2 types",
                  "trace Scanning namespace for MCP tools: ::",
                  "trace Scanning namespace :: for MCP tools with 0 variables",
                  "trace Scanning namespace for MCP tools: ::app",
                  "trace Scanning namespace ::app for MCP tools with 3 variables",
                  "trace Checking variable for mcp: ns (has meta: false)",
                  "trace Checking variable for mcp: Order (has meta: false)",
                  "trace Checking variable for mcp: f (has meta: true)",
                  "trace Checking mcp metadata for f: Map({Str(\"mcp\"): Map({Str(\"service\"): Str(\"s\")})})",
                  "trace Found MCP tool config for f: Map({Str(\"service\"): Str(\"s\")})",
                  "trace Found MCP tool: f (service: s, name: app.f)",
                  "trace Found 1 MCP services",
              }));
}

TEST(CompilerExtractionMcp, DefaultToolNames) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"::acme::tools", "search", "acme.tools.search"},
        {"::app", "f", "app.f"},
        {"::::app", "f", "app.f"},
        {"::", "f", "f"},
        {"::a::b::c", "run-it", "a.b.c.run-it"},
    };
    for (const auto& [ns, name, tool] : cases) EXPECT_EQ(default_mcp_tool_name(ns, name), tool) << ns;
}

// --- the schemas a JSON Schema validator reads ----------------------------------------------

// Runs a command, returning its exit status and what it printed.
std::pair<int, std::string> run_command(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {-1, "popen failed"};
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(CompilerExtractionMcp, SchemasAreValidJsonSchemas) {
    McpRun run(
        "::shop ns\n"
        "Address type { street: Str, zip: Str? }\n"
        "Customer type { name: Str, address: Address, tags: Vec<Str> }\n"
        "Category type { name: Str, parent: Category?, children: Vec<Category> }\n"
        "Status enum { Open, Closed }\n"
        "Shape type | Circle(Address) | Square\n"
        "Amount type Dec\n"
        "primitives meta {mcp: {service: \"shop\"}} fn (s: Str, i: Int, d: Dec, b: Bool, n: Null, a: Any, u) s\n"
        "optionals meta {mcp: {service: \"shop\"}} fn (s: Str?, v: Vec<Int>?, m: Map<Str, Int>?) s\n"
        "collections meta {mcp: {service: \"shop\"}} fn (v: Vec<Map<Str, Vec<Int>>>, m: Map<Str, Int | Str>, e: Vec) "
        "v\n"
        "structs meta {mcp: {service: \"shop\"}} fn (c: Customer, amount: Amount): Customer c\n"
        "recursive meta {mcp: {service: \"shop\"}} fn (root: Category, more: Vec<Category>?): Category root\n"
        "unions meta {mcp: {service: \"shop\"}} fn (status: Status, shape: Shape, either: Int | Customer): "
        "Result<Status, Str> status\n"
        "opaque meta {mcp: {service: \"shop\"}} fn (id: Uuid, raw: Bytes, any) id\n"
        "none meta {mcp: {service: \"shop\"}} fn () 1\n");
    ::kiv::json::Array schemas;
    for (const auto& [service, records] : run.compiler.mcp_tools) {
        for (const Val& record : records.as_vec()) {
            for (const char* key : {"input_schema", "output_schema"}) {
                if (const Val* schema = record.get(key)) schemas.push_back(schema->to_json());
            }
        }
    }
    ASSERT_EQ(schemas.size(), 11u);

    const auto path =
        std::filesystem::temp_directory_path() / ("kiv-mcp-schemas-" + std::to_string(::getpid()) + ".json");
    std::ofstream(path) << ::kiv::json::write(::kiv::json::Value::array(std::move(schemas)));
    // Checks each schema against its meta-schema and resolves every "$ref" in it.
    const std::string script =
        "import json, sys\n"
        "try:\n"
        "    import jsonschema\n"
        "except ImportError as error:\n"
        "    sys.exit(\"the jsonschema module is missing (Debian package python3-jsonschema): %s\" % error)\n"
        "def refs(node):\n"
        "    if isinstance(node, dict):\n"
        "        for key, value in node.items():\n"
        "            if key == \"$ref\":\n"
        "                yield value\n"
        "            else:\n"
        "                yield from refs(value)\n"
        "    elif isinstance(node, list):\n"
        "        for value in node:\n"
        "            yield from refs(value)\n"
        "for schema in json.load(open(sys.argv[1])):\n"
        "    jsonschema.validators.validator_for(schema).check_schema(schema)\n"
        "    resolver = jsonschema.RefResolver.from_schema(schema)\n"
        "    for ref in refs(schema):\n"
        "        resolver.resolve(ref)\n";
    const auto [status, output] = run_command("/usr/bin/python3 -c '" + script + "' " + path.string());
    std::filesystem::remove(path);
    EXPECT_EQ(status, 0) << output;
}

}  // namespace
