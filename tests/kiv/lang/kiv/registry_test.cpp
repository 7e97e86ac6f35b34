#include "kiv/lang/kiv/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv_lib = kiv::lang::kiv;
using kiv::val::Val;
using kiv_lib::KivlibFunction;
using Kind = KivlibFunction::Kind;

namespace {

std::string namespace_of(std::string_view name) {
    const auto slash = name.find('/');
    return slash == std::string_view::npos ? std::string() : std::string(name.substr(0, slash));
}

std::set<std::string> all_table_names() {
    std::set<std::string> names;
    for (const auto& entry : kiv_lib::native_names()) names.emplace(entry.name);
    return names;
}

// Placeholders never touch the VM, so any storage stands in for one.
kiv::lang::vm::VM& unused_vm() {
    alignas(std::max_align_t) static std::byte storage[64];
    return *reinterpret_cast<kiv::lang::vm::VM*>(storage);
}

const KivlibFunction& lookup(const kiv_lib::KivlibRegistry& registry, std::string_view name) {
    const auto* function = registry.get(name);
    EXPECT_NE(function, nullptr) << name;
    static const KivlibFunction missing("missing", KivlibFunction::Regular{});
    return function ? *function : missing;
}

}  // namespace

TEST(RegistryTable, HoldsEveryNamespaceWithItsNameCount) {
    const std::map<std::string, std::size_t> expected = {
        {"::kiv::cmp", 6},    {"::kiv::map", 2},    {"::kiv::core", 1},      {"::kiv::lambda", 2},
        {"::kiv::lang", 5},   {"::kiv::meta", 2},   {"::kiv::test", 1},      {"::kiv::type", 29},
        {"::kiv::bit", 6},    {"::kiv::hex", 3},    {"::kiv::str", 15},      {"::kiv::bool", 1},
        {"::kiv::coll", 42},  {"::kiv::iter", 4},   {"::kiv::math", 12},     {"::kiv::regex", 10},
        {"::kiv::json", 2},   {"::kiv::base64", 5}, {"::kiv::hash", 6},      {"::kiv::hmac", 5},
        {"::kiv::bytes", 6},  {"::kiv::random", 3}, {"::kiv::uuid", 5},      {"::kiv::mime", 11},
        {"::kiv::time", 50},  {"::kiv::schedule", 2}, {"::kiv::run", 4},     {"::kiv::ctx", 3},
        {"::kiv::env", 2},    {"::kiv::event", 3},  {"::kiv::stream", 1},    {"::kiv::http", 6},
        {"::kiv::file", 8},   {"::kiv::io", 11},    {"::kiv::box", 4},
        {"", 1},  // the bare println
    };
    std::map<std::string, std::size_t> counted;
    for (const auto& entry : kiv_lib::native_names()) ++counted[namespace_of(entry.name)];
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(kiv_lib::native_names().size(), 279u);
    EXPECT_EQ(all_table_names().size(), 279u) << "a name is listed twice";
}

TEST(RegistryTable, NamesAreWellFormed) {
    // Namespace and function names are lower-case and hyphenated; type
    // constructors (Str, PlainDate, Iter) are capitalised words.
    const std::regex qualified("::kiv::[a-z0-9]+/([a-z][a-z0-9]*(-[a-z0-9]+)*|([A-Z][a-z0-9]*)+)");
    for (const auto& entry : kiv_lib::native_names()) {
        if (entry.name == "println") continue;
        EXPECT_TRUE(std::regex_match(std::string(entry.name), qualified)) << entry.name;
    }
}

TEST(RegistryTable, VmAwareNamesAreExactlyTheListedOnes) {
    const std::set<std::string> vm_aware = {
        "::kiv::core/do", "::kiv::lambda/execute-with-param",
        "::kiv::io/print", "::kiv::io/println", "::kiv::io/print-line", "::kiv::io/eprint", "::kiv::io/eprintln",
        "::kiv::io/capture-stdout", "::kiv::io/capture-stderr", "::kiv::io/release", "::kiv::io/discard", "println",
        "::kiv::lang/namespaces", "::kiv::lang/functions-in-namespace", "::kiv::lang/call",
        "::kiv::lang/call-internal", "::kiv::lang/resolve",
        "::kiv::meta/get", "::kiv::meta/source", "::kiv::test/is-test",
        "::kiv::type/is-ok", "::kiv::type/is-err", "::kiv::type/Str", "::kiv::type/Int", "::kiv::type/Dec",
        "::kiv::type/Bool", "::kiv::type/is-type",
        "::kiv::coll/mapcat", "::kiv::coll/filter", "::kiv::coll/map", "::kiv::coll/pmap",
        "::kiv::coll/map-indexed", "::kiv::coll/reduce", "::kiv::coll/some", "::kiv::coll/remove",
        "::kiv::coll/partition", "::kiv::coll/partition-by", "::kiv::coll/sort-by", "::kiv::coll/all",
        "::kiv::coll/walk", "::kiv::coll/prewalk", "::kiv::coll/postwalk", "::kiv::coll/postwalk-replace",
        "::kiv::iter/next", "::kiv::iter/collect",
        "::kiv::schedule/create", "::kiv::schedule/cancel",
        "::kiv::run/fail", "::kiv::run/cancel", "::kiv::run/exit", "::kiv::run/info",
        "::kiv::ctx/get", "::kiv::ctx/set", "::kiv::ctx/set-secret", "::kiv::env/get", "::kiv::env/get-all",
        "::kiv::event/send", "::kiv::stream/data",
        "::kiv::file/read-file", "::kiv::file/read-file-bytes", "::kiv::file/write-file",
        "::kiv::file/write-file-bytes", "::kiv::file/delete-file", "::kiv::file/file-exists",
        "::kiv::file/file-info", "::kiv::file/list-files",
    };
    ASSERT_EQ(vm_aware.size(), 66u);

    const auto& registry = kiv_lib::kivlib_registry();
    std::size_t regular = 0;
    for (const auto& entry : kiv_lib::native_names()) {
        const Kind expected = vm_aware.contains(std::string(entry.name)) ? Kind::VmAware : Kind::Regular;
        EXPECT_EQ(entry.kind, expected) << entry.name;
        EXPECT_EQ(lookup(registry, entry.name).kind(), expected) << entry.name;
        if (expected == Kind::Regular) ++regular;
    }
    EXPECT_EQ(regular, 213u);
}

TEST(RegistryAliases, ShareOneFunctionThatNamesItself) {
    struct AliasCase {
        std::string_view alias;
        std::string_view function;
    };
    const AliasCase cases[] = {
        {"::kiv::str/slice", "::kiv::coll/slice"},     {"::kiv::str/length", "::kiv::coll/length"},
        {"::kiv::coll/vals", "::kiv::coll/values"},    {"::kiv::io/print-line", "::kiv::io/println"},
        {"println", "::kiv::io/println"},              {"::kiv::math/mod", "::kiv::math/modulo"},
        {"::kiv::lang/call-internal", "::kiv::lang/call"},
    };
    const auto& registry = kiv_lib::kivlib_registry();
    std::set<std::string_view> aliases;
    for (const auto& [alias, function] : cases) {
        aliases.insert(alias);
        EXPECT_EQ(registry.get(alias), registry.get(function)) << alias;
        EXPECT_EQ(lookup(registry, alias).name(), function) << alias;
    }
    // Every other name is its own function.
    for (const auto& entry : kiv_lib::native_names()) {
        EXPECT_EQ(!entry.function_of.empty(), aliases.contains(entry.name)) << entry.name;
        if (!aliases.contains(entry.name)) {
            EXPECT_EQ(lookup(registry, entry.name).name(), entry.name);
        }
    }
}

TEST(RegistryLookup, MatchesTheWholeNameExactly) {
    struct LookupCase {
        std::string_view name;
        bool found;
    };
    const LookupCase cases[] = {
        {"::kiv::coll/map", true},
        {"::kiv::coll/Map", false},
        {"coll/map", false},
        {"map", false},
        {"::kiv::coll/map ", false},
        {"::kiv::coll/map/2", false},
        {"println", true},
        {"print", false},
        {"::kiv::println", false},
        {"::kiv::iter/Iter", true},
        {"::kiv::iter/iter", false},
        {"", false},
    };
    const auto& registry = kiv_lib::kivlib_registry();
    EXPECT_EQ(registry.size(), 279u);
    for (const auto& [name, found] : cases) {
        EXPECT_EQ(registry.contains(name), found) << '"' << name << '"';
        EXPECT_EQ(kiv_lib::is_kivlib_name(name), found) << '"' << name << '"';
    }
}

TEST(RegistryPlaceholders, FailNamingTheirFunction) {
    struct PlaceholderCase {
        std::string_view called;
        std::string_view message;
    };
    const PlaceholderCase cases[] = {
        {"::kiv::time/now", "::kiv::time/now is not available yet"},
        {"::kiv::coll/pmap", "::kiv::coll/pmap is not available yet"},  // VM-aware
    };
    const auto& registry = kiv_lib::kivlib_registry();
    const std::vector<Val> args = {Val::integer(1), Val::str("x")};
    for (const auto& [called, message] : cases) {
        const auto result = lookup(registry, called).call(unused_vm(), args);
        ASSERT_FALSE(result.has_value()) << called;
        EXPECT_EQ(result.error(), message);
    }
}

// Each issue that builds a namespace's natives registers its module in the
// native table, which replaces that namespace's placeholders: it must then
// add the namespace to the list here.
TEST(RegistryPlaceholders, UnbuiltNativesAreEveryNameNotYetBuilt) {
    const std::set<std::string> built_namespaces = {
        "::kiv::base64", "::kiv::bit",  "::kiv::bool",  "::kiv::bytes", "::kiv::cmp",  "::kiv::coll",
        "::kiv::core",   "::kiv::ctx",  "::kiv::env",   "::kiv::hash",  "::kiv::hex",  "::kiv::hmac",
        "::kiv::io",     "::kiv::json", "::kiv::lambda", "::kiv::lang", "::kiv::map",  "::kiv::math",
        "::kiv::meta",   "::kiv::mime", "::kiv::random", "::kiv::regex", "::kiv::run", "::kiv::str",
        "::kiv::test",   "::kiv::type", "::kiv::uuid",  "println",
    };
    // Names of those namespaces still waiting for their issue.
    const std::set<std::string> not_yet_built = {"::kiv::coll/pmap"};
    auto expected = all_table_names();
    std::erase_if(expected, [&](const std::string& name) {
        return built_namespaces.contains(name.substr(0, name.find('/'))) && !not_yet_built.contains(name);
    });
    const auto unbuilt = kiv_lib::unbuilt_natives();
    const std::set<std::string> unbuilt_set(unbuilt.begin(), unbuilt.end());
    EXPECT_EQ(unbuilt.size(), unbuilt_set.size());
    EXPECT_EQ(unbuilt_set, expected);
}

TEST(RegistryBuild, ModulesReplacePlaceholdersAndTheirAliases) {
    const std::vector<kiv_lib::NativeImplementation> implementations = {
        {"::kiv::math/modulo", KivlibFunction::Regular{[](kiv_lib::KivlibArgs args) -> kiv_lib::KivlibResult {
             return Val::integer(static_cast<std::int64_t>(args.size()));
         }}},
        {"::kiv::coll/map", KivlibFunction::VmAware{[](kiv::lang::vm::VM&, kiv_lib::KivlibArgs) -> kiv_lib::KivlibResult {
             return Val::str("mapped");
         }}},
    };
    auto built = kiv_lib::build_kivlib_registry(implementations);
    ASSERT_TRUE(built.has_value()) << built.error();
    const std::vector<Val> args = {Val::integer(7), Val::integer(2)};

    for (const std::string_view name : {"::kiv::math/modulo", "::kiv::math/mod"}) {
        const auto result = lookup(*built, name).call(unused_vm(), args);
        ASSERT_TRUE(result.has_value()) << name;
        EXPECT_EQ(result->as_int(), 2);
    }
    const auto mapped = lookup(*built, "::kiv::coll/map").call(unused_vm(), args);
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(mapped->as_str(), "mapped");

    auto expected_unbuilt = all_table_names();
    for (const auto* name : {"::kiv::math/modulo", "::kiv::math/mod", "::kiv::coll/map"}) expected_unbuilt.erase(name);
    const auto& unbuilt = built->unbuilt_natives();
    EXPECT_EQ(std::set<std::string>(unbuilt.begin(), unbuilt.end()), expected_unbuilt);
    EXPECT_EQ(built->size(), 279u);
}

TEST(RegistryBuild, RejectsImplementationsThatDoNotFitTheTable) {
    const auto regular = KivlibFunction::Regular{[](kiv_lib::KivlibArgs) -> kiv_lib::KivlibResult { return Val(); }};
    const auto vm_aware = KivlibFunction::VmAware{
        [](kiv::lang::vm::VM&, kiv_lib::KivlibArgs) -> kiv_lib::KivlibResult { return Val(); }};
    struct RejectCase {
        std::vector<kiv_lib::NativeImplementation> implementations;
        std::string error;
    };
    const std::vector<RejectCase> cases = {
        {{{"::kiv::coll/mop", regular}}, "unknown native ::kiv::coll/mop"},
        {{{"::kiv::math/mod", regular}}, "native ::kiv::math/mod is an alias of ::kiv::math/modulo"},
        {{{"::kiv::coll/map", regular}}, "native ::kiv::coll/map is implemented with the wrong kind"},
        {{{"::kiv::coll/count", vm_aware}}, "native ::kiv::coll/count is implemented with the wrong kind"},
        {{{"::kiv::coll/count", regular}, {"::kiv::coll/count", regular}},
         "native ::kiv::coll/count is implemented twice"},
    };
    for (const auto& [implementations, error] : cases) {
        const auto built = kiv_lib::build_kivlib_registry(implementations);
        ASSERT_FALSE(built.has_value()) << error;
        EXPECT_EQ(built.error(), error);
    }
}

TEST(RegistryBuild, ModuleImplementationsFitTheTable) {
    const auto built = kiv_lib::build_kivlib_registry(kiv_lib::native_implementations());
    EXPECT_TRUE(built.has_value()) << built.error();
}

TEST(RegistryNames, ListEveryRegisteredNameOnceInAStableOrder) {
    const auto names = kiv_lib::kivlib_names();
    EXPECT_EQ(names.size(), kiv_lib::kivlib_registry().size());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), all_table_names());
    EXPECT_NE(std::find(names.begin(), names.end(), "::kiv::iter/Iter"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "::kiv::iter/iter"), names.end());
    EXPECT_EQ(kiv_lib::kivlib_names(), names);
}

TEST(RegistryShared, EveryThreadSeesTheOneTable) {
    const kiv_lib::KivlibRegistry* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &kiv_lib::kivlib_registry(); });
    for (auto& thread : threads) thread.join();
    for (const auto* registry : seen) EXPECT_EQ(registry, &kiv_lib::kivlib_registry());
}
