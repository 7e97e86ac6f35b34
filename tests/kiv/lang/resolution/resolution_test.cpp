#include "kiv/lang/resolution/resolution.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace kiv::lang;
using resolution::Scope;
using resolution::SymbolResolution;
using resolution::SymbolState;

// One symbol state shared by the lookup tables: ::app is current, locals in
// two scopes, one core function, declared names and natives.
class ResolutionLookups : public ::testing::Test {
protected:
    ResolutionLookups() {
        registry.register_variable("::kiv::coll", "map", {});
        registry.register_variable("::app", "handler", {});
        registry.register_variable("::app", "everywhere", {});
        registry.register_variable("::a::b/c", "d", {});
        scopes[0] = Scope{"outer", "shadowed", "everywhere"};
        scopes[1] = Scope{"inner", "shadowed"};
        core.insert_or_assign("core-fn", 0u);
        core.insert_or_assign("everywhere", 1u);
        declared = {"::app/declared", "::ext/decl", "written", "everywhere"};
        natives = {"println", "::kiv::str/upper"};
    }

    SymbolState state() const {
        return SymbolState{.namespaces = &registry,
                           .current_namespace = "::app",
                           .scopes = scopes,
                           .core_functions = &core,
                           .declared_names = &declared,
                           .native_names = &natives};
    }

    bytecode::NamespaceRegistry registry;
    std::array<Scope, 2> scopes;
    bytecode::TextOrderedMap<std::uint32_t> core;
    std::unordered_set<std::string> declared;
    std::unordered_set<std::string> natives;
};

TEST_F(ResolutionLookups, DefinedAndResolved) {
    struct Case {
        std::string name;
        bool defined;
        bool resolved;
    };
    const std::vector<Case> cases = {
        {"call-lib", true, true},
        {"::kiv::coll/map", true, true},
        {"::kiv::coll/filter", false, false},
        {"::", false, false},
        {"::kiv::coll", false, false},
        {"::a::b/c/d", true, true},  // split at the last "/"
        {"::a::b/c", false, false},
        {"::ext/decl", false, true},  // only the declared names know it
        {"outer", true, true},
        {"inner", true, true},
        {"shadowed", true, true},
        {"handler", true, false},   // namespace variables are not asked by resolve_qualified
        {"declared", false, true},  // as "::app/declared"
        {"written", false, true},
        {"core-fn", true, true},
        {"println", true, true},
        {"::kiv::str/upper", true, true},
        {"::kiv::str/lower", false, false},
        {"map", false, false},  // qualified elsewhere only
        {"unknown", false, false},
        {"", false, false},
    };
    for (const auto& [name, defined, resolved] : cases) {
        EXPECT_EQ(resolution::is_defined(state(), name), defined) << name;
        EXPECT_EQ(resolution::resolve_qualified(state(), name), resolved) << name;
    }
}

TEST_F(ResolutionLookups, OptionalSourcesMayBeAbsent) {
    SymbolState bare = state();
    bare.core_functions = nullptr;
    bare.declared_names = nullptr;
    bare.native_names = nullptr;
    EXPECT_FALSE(resolution::is_defined(bare, "core-fn"));
    EXPECT_FALSE(resolution::resolve_qualified(bare, "core-fn"));
    EXPECT_FALSE(resolution::is_defined(bare, "println"));
    EXPECT_FALSE(resolution::resolve_qualified(bare, "written"));
    EXPECT_TRUE(resolution::is_defined(bare, "call-lib"));
    EXPECT_TRUE(resolution::is_defined(bare, "outer"));

    const SymbolState empty{};
    EXPECT_TRUE(resolution::is_defined(empty, "call-lib"));
    EXPECT_TRUE(resolution::resolve_qualified(empty, "call-lib"));
    EXPECT_FALSE(resolution::is_defined(empty, "::kiv::coll/map"));
    EXPECT_FALSE(resolution::resolve_qualified(empty, "x"));
}

TEST_F(ResolutionLookups, QualifiedNamesIgnoreScopes) {
    scopes[1].insert("::kiv::coll/filter");
    EXPECT_FALSE(resolution::is_defined(state(), "::kiv::coll/filter"));
    EXPECT_FALSE(resolution::resolve_qualified(state(), "::kiv::coll/filter"));
}

TEST_F(ResolutionLookups, SymbolRecordAsksEverySource) {
    auto resolved = [this](std::string name, std::vector<std::string> matches, bool scope, bool ns, bool in_core,
                           bool in_declared) {
        EXPECT_EQ(resolution::resolve_symbol(state(), name),
                  (SymbolResolution{name, std::move(matches), scope, ns, in_core, in_declared}))
            << name;
    };
    resolved("::kiv::coll/map", {"::kiv::coll/map"}, false, false, false, false);
    resolved("::a::b/c/d", {"::a::b/c/d"}, false, false, false, false);
    resolved("::ext/decl", {}, false, false, false, true);
    resolved("shadowed", {}, true, false, false, false);
    resolved("handler", {}, false, true, false, false);
    resolved("core-fn", {}, false, false, true, false);
    resolved("written", {}, false, false, false, true);
    resolved("everywhere", {}, true, true, true, true);
    // Known everywhere, yet no source holds it.
    resolved("call-lib", {}, false, false, false, false);
    resolved("println", {}, false, false, false, false);
}

}  // namespace
