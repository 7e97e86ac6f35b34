// Typed values and local type registrations: the four instructions, the
// frame's registry and typed construction.

#include <gtest/gtest.h>

#include "kiv/lang/vm/support.hpp"
#include "kiv/val/val_map.hpp"

namespace kiv::lang::vm::test {
namespace {

Val str(std::string_view text) { return Val::str(text); }

Val map_of(std::initializer_list<std::pair<std::string_view, Val>> entries) {
    val::ValMap map;
    for (const auto& [key, value] : entries) map.insert(key, value);
    return Val::map(std::move(map));
}

Val texts(std::initializer_list<std::string_view> names) {
    val::ValVec items;
    for (std::string_view name : names) items.push_back(str(name));
    return Val::vec(std::move(items));
}

// A structured type's description: all fields, the required ones, and
// optional field descriptions.
Val struct_info(std::string_view type, std::initializer_list<std::string_view> all,
                std::initializer_list<std::string_view> required, std::optional<Val> fields = std::nullopt) {
    val::ValMap info;
    info.insert("$type", str(type));
    if (fields) info.insert("$fields", *fields);
    if (required.size() > 0) info.insert("$required", texts(required));
    info.insert("$all_fields", texts(all));
    return Val::map(std::move(info));
}

Val vec_info(Val item) { return map_of({{"$type", str("Vec")}, {"$item_type", std::move(item)}}); }

Val type_only(std::string_view type) { return map_of({{"$type", str(type)}}); }

std::string outcome_text(const VmResult<Val>& outcome) {
    return outcome ? outcome->debug_string() : "error: " + outcome.error().to_string();
}

std::string err_text(std::string_view message) { return Val::result_err(str(message)).debug_string(); }

// --- the frame's registry ------------------------------------------------------------------

TEST(TypedScopeFrame, LaterRegistrationOfAPairReplacesItInPlace) {
    ScopeFrame frame;
    frame.register_local_implementation("Str", "Int", "first");
    frame.register_local_implementation("Int", "Str", "other");
    frame.register_local_implementation("Str", "Int", "second");
    EXPECT_EQ(frame.find_local_implementation("Str", "Int"), "second");
    EXPECT_EQ(frame.find_local_implementation("Int", "Str"), "other");
    EXPECT_EQ(frame.find_local_implementation("Int", "Int"), std::nullopt);
    ASSERT_EQ(frame.local_implementations.size(), 2U);
    EXPECT_EQ(frame.local_implementations[0].second, "second");

    frame.register_local_type("Point", "::a/Point");
    frame.register_local_type("Line", "::a/Line");
    frame.register_local_type("Point", "::b/Point");
    ASSERT_EQ(frame.local_types.size(), 2U);
    EXPECT_EQ(frame.local_types.begin()->first, "Point");
    EXPECT_EQ(frame.local_types.begin()->second, "::b/Point");
}

// --- the instructions ------------------------------------------------------------------------

VmStatus step(VM& vm, Instruction instruction) { return vm.execute_instruction(instruction); }

TEST(TypedInstructions, IsTypeMatchesTheTypeAndItsVariants) {
    struct Case {
        Val value;
        std::string_view expected;
        bool matches;
    };
    const Val point = Val::typed("::geo/Point", Val::new_map());
    const Case cases[] = {
        {Val::result_ok(Val::integer(1)), "::kiv::type/Result", true},
        {Val::result_ok(Val::integer(1)), "::kiv::type/Result.Ok", true},
        {Val::result_ok(Val::integer(1)), "::kiv::type/Res", false},
        {Val::result_ok(Val::integer(1)), "::kiv::type/Result.O", false},
        {Val::result_ok(Val::integer(1)), "::kiv::type/Result.Err", false},
        {point, "::geo/Point", true},
        {point, "::geo/Point.", false},
        {point, "::geo/point", false},
        {point, "", false},
        {Val::integer(3), "::kiv::type/Int", true},
    };
    for (const Case& c : cases) {
        auto vm = ProgramBuilder{}.vm();
        vm->registers[1] = c.value;
        vm->registers[2] = str(c.expected);
        ASSERT_TRUE(step(*vm, op::IsType{.dest = 3, .value = 1, .type_path = 2})) << c.expected;
        EXPECT_EQ(vm->registers[3].debug_string(), Val::boolean(c.matches).debug_string())
            << c.value.debug_string() << " vs " << c.expected;
        EXPECT_EQ(vm->pc, 1U);
    }
}

TEST(TypedInstructions, IsTypeRefusesAPathThatIsNoText) {
    auto vm = ProgramBuilder{}.vm();
    vm->registers[2] = Val::integer(5);
    auto status = step(*vm, op::IsType{.dest = 3, .value = 1, .type_path = 2});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().to_string(), "Runtime error: IsType expected string type path, got Int(5)");
    EXPECT_EQ(vm->pc, 0U);
    EXPECT_EQ(step(*vm, op::IsType{.dest = 3, .value = 1, .type_path = 9000}).error().to_string(),
              "Invalid register: r9000");
}

TEST(TypedInstructions, RegistrationsLiveInTheInnermostFrame) {
    ProgramBuilder builder;
    const auto source = builder.text("Str");
    const auto target = builder.text("Int");
    const auto outer = builder.text("outer_impl");
    const auto inner = builder.text("inner_impl");
    const auto type = builder.text("Local");
    const auto constructor = builder.text("::app/Local");
    builder.type_implementations.insert({{"Str", "Int"}, "program_impl"});
    auto vm = builder.vm();

    ASSERT_TRUE(step(*vm, op::RegisterLocalImplementation{
                              .source_type = source, .target_type = target, .implementation_function_name = outer}));
    EXPECT_EQ(vm->find_type_implementation("Str", "Int"), "outer_impl");

    vm->scope_stack.emplace_back(ScopeFrame::Kind::Function);
    ASSERT_TRUE(step(*vm, op::RegisterLocalImplementation{
                              .source_type = source, .target_type = target, .implementation_function_name = inner}));
    ASSERT_TRUE(step(*vm, op::RegisterLocalType{.type_name = type, .constructor_function_name = constructor}));
    EXPECT_EQ(vm->pc, 3U);
    EXPECT_EQ(vm->find_type_implementation("Str", "Int"), "inner_impl");
    EXPECT_EQ(vm->scope_stack.back().local_types.at("Local"), "::app/Local");
    EXPECT_TRUE(vm->scope_stack.front().local_types.empty());

    vm->scope_stack.pop_back();
    EXPECT_EQ(vm->find_type_implementation("Str", "Int"), "outer_impl");
    vm->scope_stack.front().local_implementations.clear();
    EXPECT_EQ(vm->find_type_implementation("Str", "Int"), "program_impl");
}

TEST(TypedInstructions, RegistrationWithoutAScopeIsSkippedWithAWarning) {
    ProgramBuilder builder;
    const auto name = builder.text("T");
    auto vm = builder.vm();
    vm->scope_stack.clear();
    VmLogCapture log(spdlog::level::warn);
    ASSERT_TRUE(step(*vm, op::RegisterLocalImplementation{
                              .source_type = name, .target_type = name, .implementation_function_name = name}));
    ASSERT_TRUE(step(*vm, op::RegisterLocalType{.type_name = name, .constructor_function_name = name}));
    EXPECT_EQ(vm->pc, 2U);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning VM: No current scope for RegisterLocalImplementation",
                                                     "warning VM: No current scope for RegisterLocalType"}));
}

TEST(TypedInstructions, RegistrationNamesMustBeReadable) {
    ProgramBuilder builder;
    const auto name = builder.text("T");
    const auto number = builder.constant(Val::integer(4));
    auto vm = builder.vm();
    const Instruction refused[] = {
        op::RegisterLocalImplementation{.source_type = name, .target_type = name, .implementation_function_name = 77},
        op::RegisterLocalImplementation{.source_type = 77, .target_type = name, .implementation_function_name = name},
        op::RegisterLocalType{.type_name = name, .constructor_function_name = 77},
        op::RegisterLocalType{.type_name = number, .constructor_function_name = name},
    };
    for (const Instruction& instruction : refused) {
        EXPECT_FALSE(step(*vm, instruction)) << instruction.to_string();
        EXPECT_EQ(vm->pc, 0U);
    }
    EXPECT_TRUE(vm->scope_stack.front().local_implementations.empty());
    EXPECT_TRUE(vm->scope_stack.front().local_types.empty());
}

TEST(TypedInstructions, ConstructTypedWritesTheBuiltValue) {
    ProgramBuilder builder;
    const auto info = builder.constant(struct_info("::geo/P", {"x"}, {"x"}));
    const auto name_only = builder.text("::geo/P");
    auto vm = builder.vm();

    vm->registers[1] = map_of({{"x", Val::integer(1)}});
    ASSERT_TRUE(step(*vm, op::ConstructTyped{.dest = 2, .src = 1, .type_info = info}));
    EXPECT_EQ(vm->registers[2].debug_string(), Val::typed("::geo/P", vm->registers[1]).debug_string());

    // A data error is the instruction's value, not a failure.
    vm->registers[1] = Val::new_map();
    ASSERT_TRUE(step(*vm, op::ConstructTyped{.dest = 2, .src = 1, .type_info = info}));
    EXPECT_EQ(vm->registers[2].debug_string(), err_text("Type ::geo/P is missing required field(s): x"));

    // A name constant is handed over as its text, which describes nothing.
    vm->registers[1] = Val::integer(9);
    ASSERT_TRUE(step(*vm, op::ConstructTyped{.dest = 2, .src = 1, .type_info = name_only}));
    EXPECT_EQ(vm->registers[2].debug_string(), "Int(9)");
    EXPECT_EQ(vm->pc, 3U);

    EXPECT_EQ(step(*vm, op::ConstructTyped{.dest = 2, .src = 1, .type_info = 500}).error().to_string(),
              "Invalid constant: c500");
    EXPECT_EQ(step(*vm, op::ConstructTyped{.dest = 2, .src = 7000, .type_info = info}).error().to_string(),
              "Invalid register: r7000");
    EXPECT_EQ(vm->pc, 3U);
}

// --- construction from descriptions alone ---------------------------------------------------

TEST(TypedConstruct, DescriptionsWithoutCalls) {
    const Val point = struct_info("::geo/P", {"x", "y"}, {"x", "y"});
    const Val xy = map_of({{"x", Val::integer(1)}, {"y", Val::integer(2)}});
    const Val line =
        struct_info("::geo/Line", {"from", "to", "note"}, {"from"}, map_of({{"from", point}, {"to", point}}));
    struct Case {
        std::string name;
        Val value;
        Val info;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no description", str("a"), Val::integer(1), "Str(\"a\")"},
        {"no type name", str("a"), map_of({{"$type", Val::integer(1)}}), "Str(\"a\")"},
        {"builtin is not checked", str("a"), type_only("Int"), "Str(\"a\")"},
        {"builtin Any", Val::integer(1), type_only("Any"), "Int(1)"},
        {"qualified builtin name", str("a"), type_only("::app/Int"), "Str(\"a\")"},
        {"list of a non-list", str("a"), vec_info(point), "Str(\"a\")"},
        {"list items", Val::vec({xy, xy}), vec_info(point),
         Val::vec({Val::typed("::geo/P", xy), Val::typed("::geo/P", xy)}).debug_string()},
        {"qualified list name", Val::vec({xy}), map_of({{"$type", str("::app/Vec")}, {"$item_type", point}}),
         Val::vec({Val::typed("::geo/P", xy)}).debug_string()},
        {"bad list item", Val::vec({xy, map_of({{"x", Val::integer(1)}})}), vec_info(point),
         err_text("In Vec item 1: \"Type ::geo/P is missing required field(s): y\"")},
        {"missing fields in declared order", map_of({{"z", Val::integer(0)}}), point,
         err_text("Type ::geo/P is missing required field(s): x, y")},
        {"no fields, not a map", Val::integer(5), struct_info("::geo/M", {}, {}),
         Val::typed("::geo/M", Val::integer(5)).debug_string()},
        {"no fields, a list", Val::vec({Val::integer(5)}), struct_info("::geo/M", {}, {}),
         Val::typed("::geo/M", Val::vec({Val::integer(5)})).debug_string()},
        {"fields, not a map", Val::integer(5), struct_info("::geo/M", {"a"}, {}),
         err_text("Type ::geo/M expected a map/object, got Int")},
        {"fields, a list without item type", Val::vec({Val::integer(5)}), struct_info("::geo/M", {"a"}, {}),
         Val::typed("::geo/M", Val::vec({Val::integer(5)})).debug_string()},
        {"already typed", Val::typed("::geo/P", xy), point, Val::typed("::geo/P", xy).debug_string()},
        {"typed payload still checked", Val::typed("::geo/P", map_of({{"x", Val::integer(1)}})), point,
         err_text("Type ::geo/P is missing required field(s): y")},
        {"nested fields, other entries copied in order",
         map_of({{"note", str("n")}, {"from", xy}, {"extra", Val::integer(3)}}), line,
         Val::typed("::geo/Line",
                    map_of({{"note", str("n")}, {"from", Val::typed("::geo/P", xy)}, {"extra", Val::integer(3)}}))
             .debug_string()},
        {"nested field error", map_of({{"from", xy}, {"to", Val::new_map()}}), line,
         err_text("In field 'to' of type ::geo/Line: \"Type ::geo/P is missing required field(s): x, y\"")},
        {"error inside error inside error", Val::vec({map_of({{"from", Val::integer(1)}})}), vec_info(line),
         err_text("In Vec item 0: \"In field 'from' of type ::geo/Line: \"Type ::geo/P expected a map/object, got "
                  "Int\"\"")},
        {"qualified name wraps a non-map", Val::integer(4), type_only("::geo/Id"),
         Val::typed("::geo/Id", Val::integer(4)).debug_string()},
        {"value of the type itself", Val::typed("::geo/Shape", Val::integer(1)), type_only("::geo/Shape"),
         Val::typed("::geo/Shape", Val::integer(1)).debug_string()},
        {"value of one of its variants", map_of({{"$type", str("::geo/Shape.Dot")}}), type_only("::geo/Shape"),
         map_of({{"$type", str("::geo/Shape.Dot")}}).debug_string()},
    };
    for (const Case& c : cases) {
        auto vm = ProgramBuilder{}.vm();
        EXPECT_EQ(outcome_text(vm->construct_typed_recursive(c.value, c.info)), c.expected) << c.name;
    }
}

TEST(TypedConstruct, ItemsOfAStructuredList) {
    val::ValMap info;
    info.insert("$type", str("::geo/Path"));
    info.insert("$all_fields", texts({"points"}));
    info.insert("$item_type", struct_info("::geo/P", {"x"}, {"x"}));
    const Val description = Val::map(std::move(info));
    const Val good = map_of({{"x", Val::integer(1)}});
    auto vm = ProgramBuilder{}.vm();
    EXPECT_EQ(outcome_text(vm->construct_typed_recursive(Val::vec({good}), description)),
              Val::typed("::geo/Path", Val::vec({Val::typed("::geo/P", good)})).debug_string());
    EXPECT_EQ(outcome_text(vm->construct_typed_recursive(Val::vec({good, Val::new_map()}), description)),
              err_text("In item 1 of ::geo/Path: \"Type ::geo/P is missing required field(s): x\""));
}

TEST(TypedConstruct, AbsurdlyDeepDescriptionIsRefused) {
    Val info = type_only("Int");
    Val value = Val::integer(1);
    for (int i = 0; i < 2000; ++i) {
        info = vec_info(info);
        value = Val::vec({value});
    }
    auto vm = ProgramBuilder{}.vm();
    EXPECT_EQ(outcome_text(vm->construct_typed_recursive(value, info)),
              "error: Runtime error: Type description nested too deeply");
}

// --- construction through constructor functions -----------------------------------------------

enum class Body { Accepts, Rejects, Fails };

// A one-parameter function answering as `body` says.
bytecode::FunctionInfo constructor(ProgramBuilder& builder, std::string name, Body body) {
    bytecode::FunctionInfo info;
    info.arity = 1;
    info.param_names = {"data"};
    info.param_types = {0};
    info.lazy_params = {false};
    info.register_count = 2;
    switch (body) {
        case Body::Accepts:
            info.instructions = {op::LoadConst{.dest = 0, .constant = builder.constant(Val::typed(name, Val()))},
                                 op::Return{.value = 0}};
            break;
        case Body::Rejects:
            info.instructions = {op::LoadConst{.dest = 0, .constant = builder.constant(Val::result_err(str("no")))},
                                 op::Return{.value = 0}};
            break;
        case Body::Fails: info.instructions = {op::Sub{.dest = 0, .left = 0, .right = 0}}; break;
    }
    info.name = std::move(name);
    return info;
}

TEST(TypedConstruct, EnumVariantInference) {
    struct Case {
        Body a;
        Body b;
        std::string expected;
    };
    const Val value = map_of({{"r", Val::integer(2)}});
    const Case cases[] = {
        {Body::Accepts, Body::Accepts, value.debug_string()},
        {Body::Rejects, Body::Accepts, Val::typed("::geo/Shape.B", Val()).debug_string()},
        {Body::Accepts, Body::Fails, Val::typed("::geo/Shape.A", Val()).debug_string()},
        {Body::Fails, Body::Rejects, value.debug_string()},
        {Body::Rejects, Body::Rejects, value.debug_string()},
    };
    for (const Case& c : cases) {
        ProgramBuilder builder;
        builder.function(constructor(builder, "::geo/Shape.A", c.a));
        builder.function(constructor(builder, "::geo/Shape.B", c.b));
        // Keys that are no variant: a longer name, a nested dot, a bare name.
        builder.function_mapping.insert_or_assign("::geo/ShapeX.C/1", 0);
        builder.function_mapping.insert_or_assign("::geo/Shape.A.D/1", 0);
        builder.function_mapping.insert_or_assign("::geo/Shape.E", 0);
        auto vm = builder.vm();
        EXPECT_EQ(outcome_text(vm->construct_typed_recursive(value, type_only("::geo/Shape"))), c.expected)
            << static_cast<int>(c.a) << "," << static_cast<int>(c.b);
        EXPECT_FALSE(vm->get_failure().has_value());
    }
}

TEST(TypedConstruct, NamedConstructorIsCalledAndItsFailurePasses) {
    ProgramBuilder builder;
    builder.function(constructor(builder, "::geo/Id", Body::Accepts));
    builder.function(constructor(builder, "::geo/Bad", Body::Fails));
    // A variant of Id that must not be tried: the constructor comes first.
    builder.function(constructor(builder, "::geo/Id.V", Body::Fails));
    auto vm = builder.vm();
    const Val value = map_of({{"k", Val::integer(1)}});
    EXPECT_EQ(outcome_text(vm->construct_typed_recursive(value, type_only("::geo/Id"))),
              Val::typed("::geo/Id", Val()).debug_string());
    EXPECT_EQ(outcome_text(vm->construct_typed_recursive(value, type_only("::geo/Bad"))),
              "error: Runtime error: Unimplemented: Sub { dest: 0, left: 0, right: 0 }");
    // Neither constructor nor variants: the call by name finds nothing.
    auto missing = vm->construct_typed_recursive(value, type_only("::geo/Nope"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().to_string().find(
                  "Qualified function '::geo/Nope' not found in compiled functions or kivlib functions"),
              std::string::npos)
        << missing.error().to_string();
}

}  // namespace
}  // namespace kiv::lang::vm::test
