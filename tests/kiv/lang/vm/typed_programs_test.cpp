// Typed values in compiled programs: struct constructors, variant
// constructors with builtin payloads, variant inference for union-typed
// fields, type tests of match arms and types local to a function.

#include <gtest/gtest.h>

#include "kiv/lang/vm/support.hpp"

namespace kiv::lang::vm::test {
namespace {

// Runs `::app ns` followed by `definitions`; the debug form of ::app's
// variable `name`, or the run's error.
std::string run_app(const std::string& definitions, std::string_view name) {
    auto compiled = compile_source("::app ns\n" + definitions);
    if (auto outcome = compiled.vm->execute(); !outcome) return "error: " + outcome.error().to_string();
    auto value = compiled.vm->get_namespace_variable("::app", name);
    return value ? value->debug_string() : "<unset>";
}

std::string typed(std::string_view type, std::string_view payload) {
    return "Map({Str(\"$type\"): Str(\"" + std::string(type) + "\"), Str(\"$val\"): " + std::string(payload) + "})";
}

std::string err(std::string_view message) { return typed("::kiv::type/Result.Err", Val::str(message).debug_string()); }

TEST(TypedPrograms, Construction) {
    const std::string types =
        "Point type {x: Int, y: Int}\n"
        "Line type {from: Point, to: Point}\n"
        "Radius type {r: Int}\n"
        "Side type {side: Int}\n"
        "Shape enum {Dot, Circle(Radius), Square(Side)}\n"
        "Count enum {Some(Int), None}\n"
        "Bag enum {Full(Map)}\n"
        "Size enum {Small(Int), Big(Int)}\n"
        "Holder type {s: Shape}\n"
        "Sized type {s: Size}\n";
    const std::string xy = "Map({Str(\"x\"): Int(1), Str(\"y\"): Int(2)})";
    struct Case {
        std::string name;
        std::string definition;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"struct", "v Point({x: 1, y: 2})", typed("::app/Point", xy)},
        {"missing field", "v Point({x: 1})", err("Type ::app/Point is missing required field(s): y")},
        {"nested struct", "v Line({from: {x: 1, y: 2}, to: {x: 1, y: 2}})",
         typed("::app/Line", "Map({Str(\"from\"): " + typed("::app/Point", xy) +
                                 ", Str(\"to\"): " + typed("::app/Point", xy) + "})")},
        {"nested error", "v Line({from: {x: 1, y: 2}, to: {x: 1}})",
         err("In field 'to' of type ::app/Line: \"Type ::app/Point is missing required field(s): y\"")},
        // Payload types are the compiler's "::app/Int", "::app/Map": still the builtins.
        {"variant with a builtin payload", "v Count.Some(5)", typed("::app/Count.Some", "Int(5)")},
        {"variant with a map payload", "v Bag.Full({a: 1})", typed("::app/Bag.Full", "Map({Str(\"a\"): Int(1)})")},
        {"variant with a struct payload", "v Shape.Circle({r: 2})",
         typed("::app/Shape.Circle", "Map({Str(\"r\"): Int(2)})")},
        {"inferred variant", "v Holder({s: {side: 3}})",
         typed("::app/Holder",
               "Map({Str(\"s\"): " + typed("::app/Shape.Square", "Map({Str(\"side\"): Int(3)})") + "})")},
        {"no variant fits", "v Holder({s: {q: 3}})",
         typed("::app/Holder", "Map({Str(\"s\"): Map({Str(\"q\"): Int(3)})})")},
        {"several variants fit", "v Sized({s: {n: 3}})",
         typed("::app/Sized", "Map({Str(\"s\"): Map({Str(\"n\"): Int(3)})})")},
        {"union of a non-map", "v Sized({s: 3})",
         typed("::app/Sized", "Map({Str(\"s\"): " + typed("::app/Size", "Int(3)") + "})")},
        {"already a variant", "v Holder({s: {\"$type\": \"::app/Shape.Dot\"}})",
         typed("::app/Holder", "Map({Str(\"s\"): Map({Str(\"$type\"): Str(\"::app/Shape.Dot\")})})")},
    };
    for (const Case& c : cases) EXPECT_EQ(run_app(types + c.definition, "v"), c.expected) << c.name;
}

TEST(TypedPrograms, TypeArmsOfAMatch) {
    const std::string program =
        "Shape enum {Circle(Int), Square}\n"
        "kind fn (s) match s { Shape => \"shape\" => \"other\" }\n";
    const std::pair<std::string, std::string> cases[] = {
        {"kind(Shape.Circle(2))", "Str(\"shape\")"},
        {"kind({\"$type\": \"::app/Shape\"})", "Str(\"shape\")"},
        {"kind({\"$type\": \"::app/Shapes\"})", "Str(\"other\")"},
        {"kind(3)", "Str(\"other\")"},
    };
    for (const auto& [call, expected] : cases) EXPECT_EQ(run_app(program + "v " + call, "v"), expected) << call;
}

TEST(TypedPrograms, TypeLocalToAFunction) {
    const std::string program = "f fn (v) { Local type {a: Int}\n Local({a: v}) }\nv f(1)\n";
    EXPECT_EQ(run_app(program, "v"), typed("::app/Local", "Map({Str(\"a\"): Int(1)})"));
}

}  // namespace
}  // namespace kiv::lang::vm::test
