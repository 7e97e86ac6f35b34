#include "kiv/lang/kiv/type.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kiv/lang/bytecode/lambda_info.hpp"
#include "kiv/lang/function_ref.hpp"
#include "kiv/lang/kiv/coll_program.hpp"
#include "kiv/lang/kiv/native_call.hpp"
#include "kiv/lang/vm/support.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/val_map.hpp"

namespace {

using namespace kiv::lang::kiv::test;
using kiv::lang::bytecode::LambdaInfo;
using kiv::lang::kiv::KivlibResult;
using kiv::lang::vm::VM;
using ::kiv::val::Val;

KivlibResult call_on(VM& vm, std::string_view name, const std::vector<Val>& args) {
    const auto* function = kiv::lang::kiv::kivlib_registry().get(name);
    if (function == nullptr) return std::unexpected("no " + std::string(name));
    return function->call(vm, args);
}

std::unique_ptr<VM> bare_vm() { return kiv::lang::vm::test::ProgramBuilder{}.vm(); }

Val str(std::string_view text) { return Val::str(text); }
Val typed(std::string_view type, Val payload) { return Val::typed(type, std::move(payload)); }
Val map_of(std::initializer_list<std::pair<Val, Val>> entries) { return Val::map(entries); }
Val vec_of(std::initializer_list<Val> items) { return Val::vec(items); }
Val bytes_of(std::vector<std::uint8_t> data) { return Val::bytes(std::move(data)); }
Val fn_ref(std::string name) {
    return Val::boxed(std::make_unique<kiv::lang::function_ref::FunctionRef>(std::move(name), std::nullopt));
}
Val text_box(std::string text) { return Val::boxed(std::make_unique<::kiv::val::BoxedText>(std::move(text))); }
Val fn_value_of(std::string_view name) { return Val::typed("::kiv::type/Fn", Val::str(name)); }
Val lambda_with(std::vector<std::string> parameters) {
    auto lambda = std::make_unique<LambdaInfo>();
    lambda->parameters = std::move(parameters);
    return Val::boxed(std::move(lambda));
}

// The text of a Str result, or "error: " and the message.
std::string text_of(const KivlibResult& result) {
    if (!result) return "error: " + result.error();
    return result->is_str() ? std::string(result->as_str()) : "not a Str: " + result->debug_string();
}

struct Case {
    std::string name;
    std::vector<Val> args;
    std::string expected;
};

void expect_cases(VM& vm, std::string_view native, const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(outcome(call_on(vm, native, c.args)), c.expected) << native << ": " << c.name;
}

void expect_texts(VM& vm, const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(text_of(call_on(vm, "::kiv::type/Str", c.args)), c.expected) << c.name;
}

// A machine over `source` that has run it, so its functions can be called.
kiv::lang::vm::test::Compiled ran(const std::string& source) {
    auto compiled = kiv::lang::vm::test::compile_source(source);
    const auto outcome = compiled.vm->execute();
    EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error().to_string());
    return compiled;
}

}  // namespace

TEST(TypeStr, ConvertsEveryKindToText) {
    auto vm = bare_vm();
    expect_texts(*vm, {
        {"no argument", {}, ""},
        {"negative int", {int_(-42)}, "-42"},
        {"dec keeps its scale", {dec("2.50")}, "2.50"},
        {"str", {str("héllo")}, "héllo"},
        {"bool", {Val::boolean(false)}, "false"},
        {"null", {Val::null()}, "null"},
        {"byte", {Val::byte(7)}, "Byte(7)"},
        {"bytes decode lossily", {bytes_of({0xFF, 0x41})}, "\xEF\xBF\xBD" "A"},
        {"bytes keep valid text", {bytes_of({0x68, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80})}, "h\xC3\xA9\xF0\x9F\x98\x80"},
        {"cut sequence is one replacement", {bytes_of({0xE2, 0x82, 0x41})}, "\xEF\xBF\xBD" "A"},
        {"overlong form", {bytes_of({0xC0, 0x80})}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", {bytes_of({0xED, 0xA0, 0x80})}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above the last code point", {bytes_of({0xF4, 0x90, 0x80, 0x80})},
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"vec elements", {vec_of({int_(1), str("a"), Val::boolean(true), Val::null(), vec_of({int_(2)})})},
         "[1, \"a\", true, null, Vec([Int(2)])]"},
        {"empty vec", {vec_of({})}, "[]"},
        {"function reference", {fn_ref("::m/f")}, "::m/f"},
        {"plain map hides $ keys", {map_of({{str("b"), int_(2)}, {str("$x"), int_(1)}})}, "{b: 2}"},
        {"map with a non-text key", {map_of({{int_(1), str("x")}, {str("c"), dec("1.5")}})}, "{Int(1): \"x\", c: 1.5}"},
        {"typed without implementation", {typed("::geo/Circle", int_(5))}, "::geo/Circle({})"},
        {"typed struct", {map_of({{str("$type"), str("::p/Pt")}, {str("x"), int_(1)}})}, "::p/Pt({x: 1})"},
        {"result", {Val::result_ok(int_(5))}, "::kiv::type/Result.Ok({})"},
        {"fn value", {typed("::kiv::type/Fn", str("::m/f"))}, "::m/f"},
        {"namespace value", {typed("::kiv::type/Namespace", str("::geo"))}, "::geo"},
        {"non-text $type", {map_of({{str("$type"), int_(1)}, {str("a"), int_(2)}})}, "{a: 2}"},
    });
    EXPECT_EQ(text_of(call_on(*vm, "::kiv::type/Str", {int_(1), int_(2)})),
              "error: Str constructor expects 0 or 1 arguments, got 2");
}

TEST(TypeStr, ShowsOtherBoxesInDebugForm) {
    auto vm = bare_vm();
    for (const Val& box : {lambda_with({"x"}), text_box("t")}) {
        EXPECT_EQ(text_of(call_on(*vm, "::kiv::type/Str", {box})), box.debug_string());
    }
}

TEST(TypeStr, SharesTheTextOfAStr) {
    auto vm = bare_vm();
    const Val text = str("a text long enough to live on the heap");
    const auto result = call_on(*vm, "::kiv::type/Str", {text});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->as_str().data(), text.as_str().data());
}

TEST(TypeConvert, Int) {
    auto vm = bare_vm();
    expect_cases(*vm, "::kiv::type/Int", {
        {"int", {int_(-3)}, "Int(-3)"},
        {"text", {str("42")}, "Int(42)"},
        {"plus sign", {str("+7")}, "Int(7)"},
        {"smallest", {str("-9223372036854775808")}, "Int(-9223372036854775808)"},
        {"overflow", {str("9223372036854775808")}, "error: Cannot convert '9223372036854775808' to Int"},
        {"leading space", {str(" 42")}, "error: Cannot convert ' 42' to Int"},
        {"fraction", {str("4.0")}, "error: Cannot convert '4.0' to Int"},
        {"lone sign", {str("-")}, "error: Cannot convert '-' to Int"},
        {"two signs", {str("+-5")}, "error: Cannot convert '+-5' to Int"},
        {"empty", {str("")}, "error: Cannot convert '' to Int"},
        {"half up", {dec("2.5")}, "Int(3)"},
        {"half down", {dec("-2.5")}, "Int(-3)"},
        {"below half", {dec("2.49")}, "Int(2)"},
        {"nan", {dec("NaN")}, "error: Cannot convert " + dec("NaN").debug_string() + " to Int"},
        {"out of range", {dec("1E+30")}, "error: Cannot convert " + dec("1E+30").debug_string() + " to Int"},
        {"infinite", {dec("-Infinity")}, "error: Cannot convert " + dec("-Infinity").debug_string() + " to Int"},
        {"smallest dec", {dec("-9223372036854775808")}, "Int(-9223372036854775808)"},
        {"just above the largest", {dec("9223372036854775807.5")},
         "error: Cannot convert " + dec("9223372036854775807.5").debug_string() + " to Int"},
        {"bool", {Val::boolean(true)}, "Int(1)"},
        {"nested typed", {typed("::u/Meters", typed("::u/Len", int_(7)))}, "Int(7)"},
        {"plain map", {map_of({{str("a"), int_(1)}})}, "error: Cannot convert Map to Int"},
        {"typed map holding a plain map", {typed("::u/M", map_of({}))}, "error: Cannot convert Map to Int"},
        {"byte", {Val::byte(7)}, "error: Cannot convert Byte(7) to Int"},
        {"null", {Val::null()}, "error: Cannot convert Null to Int"},
        {"no argument", {}, "error: Int constructor expects 1 argument, got 0"},
    });
}

TEST(TypeConvert, Dec) {
    auto vm = bare_vm();
    expect_cases(*vm, "::kiv::type/Dec", {
        {"int", {int_(-3)}, dec("-3").debug_string()},
        {"dec", {dec("1.50")}, dec("1.50").debug_string()},
        {"text", {str("-1.25")}, dec("-1.25").debug_string()},
        {"bad text", {str("abc")}, "error: Cannot convert 'abc' to Dec"},
        {"bool", {Val::boolean(true)}, dec("1").debug_string()},
        {"typed", {typed("::u/Len", str("2.5"))}, dec("2.5").debug_string()},
        {"plain map", {map_of({})}, "error: Cannot convert Map to Dec"},
        {"vec", {vec_of({int_(1)})}, "error: Cannot convert Vec([Int(1)]) to Dec"},
        {"two arguments", {int_(1), int_(2)}, "error: Dec constructor expects 1 argument, got 2"},
    });
}

TEST(TypeConvert, Bool) {
    auto vm = bare_vm();
    const Val circle = typed("::geo/Circle", int_(1));
    expect_cases(*vm, "::kiv::type/Bool", {
        {"zero", {int_(0)}, "Bool(false)"},
        {"int", {int_(-2)}, "Bool(true)"},
        {"dec zero with scale", {dec("0.00")}, "Bool(false)"},
        {"nan", {dec("NaN")}, "Bool(true)"},
        {"upper yes", {str("YES")}, "Bool(true)"},
        {"no", {str("No")}, "Bool(false)"},
        {"zero text", {str("0")}, "Bool(false)"},
        {"two", {str("2")}, "error: Cannot convert '2' to Bool"},
        {"not trimmed", {str(" true")}, "error: Cannot convert ' true' to Bool"},
        {"null", {Val::null()}, "Bool(false)"},
        {"typed is not unwrapped", {circle}, "error: Cannot convert " + circle.debug_string() + " to Bool"},
        {"byte", {Val::byte(1)}, "error: Cannot convert Byte(1) to Bool"},
        {"no argument", {}, "error: Bool constructor expects 1 argument, got 0"},
    });
}

TEST(TypeConstruct, RegularConstructors) {
    const Val fn_value = typed("::kiv::type/Fn", str("::m/f"));
    const Val lambda = lambda_with({"x"});
    const Val ns = typed("::kiv::type/Namespace", str("::geo"));
    const std::vector<std::pair<std::string, Case>> cases = {
        {"::kiv::type/Byte", {"top", {int_(255)}, "Byte(255)"}},
        {"::kiv::type/Byte", {"above", {int_(256)}, "error: Int 256 is out of byte range (0-255)"}},
        {"::kiv::type/Byte", {"negative", {int_(-1)}, "error: Int -1 is out of byte range (0-255)"}},
        {"::kiv::type/Byte", {"text", {str("255")}, "Byte(255)"}},
        {"::kiv::type/Byte", {"leading zeros", {str("+007")}, "Byte(7)"}},
        {"::kiv::type/Byte", {"negative text", {str("-1")}, "error: Cannot convert '-1' to Byte"}},
        {"::kiv::type/Byte", {"minus zero", {str("-0")}, "error: Cannot convert '-0' to Byte"}},
        {"::kiv::type/Byte", {"text above", {str("256")}, "error: Cannot convert '256' to Byte"}},
        {"::kiv::type/Byte", {"lone plus", {str("+")}, "error: Cannot convert '+' to Byte"}},
        {"::kiv::type/Byte", {"byte", {Val::byte(3)}, "Byte(3)"}},
        {"::kiv::type/Byte", {"bool", {Val::boolean(true)}, "error: Cannot convert Bool(true) to Byte"}},
        {"::kiv::type/Byte", {"count", {}, "error: Byte constructor expects 1 argument, got 0"}},
        {"::kiv::type/Bytes", {"ints", {vec_of({int_(1), int_(2)})}, bytes_of({1, 2}).debug_string()}},
        {"::kiv::type/Bytes", {"byte element", {vec_of({Val::byte(1)})}, "error: Cannot convert Byte(1) to byte"}},
        {"::kiv::type/Bytes", {"element range", {vec_of({int_(1), int_(300)})},
                               "error: Int 300 is out of byte range (0-255)"}},
        {"::kiv::type/Bytes", {"text", {str("hé")}, bytes_of({0x68, 0xC3, 0xA9}).debug_string()}},
        {"::kiv::type/Bytes", {"bytes", {bytes_of({9})}, bytes_of({9}).debug_string()}},
        {"::kiv::type/Bytes", {"int", {int_(1)}, "error: Cannot convert Int(1) to Bytes"}},
        {"::kiv::type/Bytes", {"count", {int_(1), int_(2)}, "error: Bytes constructor expects 1 argument, got 2"}},
        {"::kiv::type/Map", {"repeated key", {str("a"), int_(1), str("b"), int_(0), str("a"), int_(2)},
                             map_of({{str("a"), int_(2)}, {str("b"), int_(0)}}).debug_string()}},
        {"::kiv::type/Map", {"empty", {}, map_of({}).debug_string()}},
        {"::kiv::type/Map", {"odd", {str("a")},
                             "error: Map constructor expects an even number of arguments (key-value pairs)"}},
        {"::kiv::type/Vec", {"copies", {int_(1), str("a")}, vec_of({int_(1), str("a")}).debug_string()}},
        {"::kiv::type/Null", {"none", {}, "Null"}},
        {"::kiv::type/Null", {"count", {int_(1)}, "error: Null constructor expects 0 arguments, got 1"}},
        {"::kiv::type/Var", {"copy", {int_(4)}, "Int(4)"}},
        {"::kiv::type/Var", {"count", {int_(1), int_(2)}, "error: ::kiv::type/Var expects 1 argument, got 2"}},
        {"::kiv::type/Any", {"none", {}, "Null"}},
        {"::kiv::type/Any", {"first", {int_(1), int_(2)}, "Int(1)"}},
        {"::kiv::type/typed-map", {"pairs", {str("::p/Pt"), str("x"), int_(1), str("y"), int_(2)},
                                   map_of({{str("$type"), str("::p/Pt")}, {str("x"), int_(1)}, {str("y"), int_(2)}})
                                       .debug_string()}},
        {"::kiv::type/typed-map", {"type replaced in place", {str("::p/A"), str("x"), int_(1), str("$type"), str("::p/B")},
                                   map_of({{str("$type"), str("::p/B")}, {str("x"), int_(1)}}).debug_string()}},
        {"::kiv::type/typed-map", {"unpaired", {str("::p/Pt"), str("x")},
                                   "error: typed-map expects pairs of key-value arguments after type name"}},
        {"::kiv::type/typed-map", {"type name", {int_(1)}, "error: typed-map expects a string type name"}},
        {"::kiv::type/typed-map", {"none", {}, "error: ::kiv::type/typed-map expects at least 1 argument, got 0"}},
        {"::kiv::type/Fn", {"name", {str("::m/f"), int_(99)}, fn_value.debug_string()}},
        {"::kiv::type/Fn", {"fn value", {fn_value}, fn_value.debug_string()}},
        {"::kiv::type/Fn", {"lambda", {lambda}, typed("::kiv::type/Fn", lambda).debug_string()}},
        {"::kiv::type/Fn", {"other box", {text_box("::m/g")}, fn_value_of("::m/g").debug_string()}},
        {"::kiv::type/Fn", {"int", {int_(1)}, "error: Fn constructor expects Str | Fn"}},
        {"::kiv::type/Fn", {"other map", {ns}, "error: Fn constructor expects Str | Fn"}},
        {"::kiv::type/Fn", {"none", {}, "error: Fn constructor expects at least 1 argument"}},
        {"::kiv::type/Namespace", {"path", {str("::geo")}, ns.debug_string()}},
        {"::kiv::type/Namespace", {"namespace value", {ns}, ns.debug_string()}},
        {"::kiv::type/Namespace", {"int", {int_(1)}, "error: Namespace constructor expects a string path"}},
        {"::kiv::type/Namespace", {"count", {}, "error: ::kiv::type/Namespace expects 1 argument, got 0"}},
    };
    for (const auto& [native, c] : cases) EXPECT_EQ(outcome(call_native(native, c.args)), c.expected) << native << ": " << c.name;
}

TEST(TypeConstruct, UntypeRemovesEveryWrapper) {
    const Val point = map_of({{str("$type"), str("::p/Pt")}, {str("x"), int_(1)}, {str("$meta"), int_(0)}});
    const Val plain = map_of({{str("$keep"), typed("::u/Len", int_(3))}});
    const std::vector<Case> cases = {
        {"result around a struct", {vec_of({Val::result_ok(point)})}, vec_of({map_of({{str("x"), int_(1)}})}).debug_string()},
        {"nested payloads", {typed("::a/A", typed("::b/B", vec_of({typed("::c/C", int_(2))})))},
         vec_of({int_(2)}).debug_string()},
        {"plain map keeps $ keys", {plain}, map_of({{str("$keep"), int_(3)}}).debug_string()},
        {"scalar", {int_(5)}, "Int(5)"},
        {"count", {}, "error: ::kiv::type/untype expects 1 argument, got 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(call_native("::kiv::type/untype", c.args)), c.expected) << c.name;
}

TEST(TypeConstruct, UntypeSurvivesDeepNesting) {
    Val deep = int_(1);
    for (int i = 0; i < 2000; ++i) deep = typed("::n/N", vec_of({deep}));
    EXPECT_TRUE(call_native("::kiv::type/untype", {deep}).has_value());
}

TEST(TypeConstruct, MakeTypedNeedsOneArgument) {
    const std::vector<Val> two = {int_(1), int_(2)};
    const auto made = kiv::lang::kiv::type::make_typed("::geo/Circle", two);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), "::geo/Circle constructor expects 1 argument, got 2");
}

TEST(TypeDispatch, StrCallsTheRegisteredConversion) {
    auto compiled = ran(
        "Circle type {r: Int}\nShape type {n: Int}\n"
        "Circle -> Str fn (c: Any) { c }\nShape -> Int fn (s) { 99 }");
    auto& vm = *compiled.vm;
    const Val circle = typed("::geo/Circle", map_of({{str("r"), int_(1)}}));
    const auto shown = call_on(vm, "::kiv::type/Str", {circle});
    // The conversion receives the payload with its type added after the fields.
    EXPECT_EQ(outcome(shown), map_of({{str("r"), int_(1)}, {str("$type"), str("::geo/Circle")}}).debug_string());
    const auto wrapped = call_on(vm, "::kiv::type/Str", {typed("::geo/Circle", int_(5))});
    EXPECT_EQ(outcome(wrapped), typed("::geo/Circle", int_(5)).debug_string());
    EXPECT_EQ(outcome(call_on(vm, "::kiv::type/Int", {typed("::geo/Shape", int_(5))})), "Int(99)");
    // A type without a registered conversion gets the built-in rule.
    EXPECT_EQ(outcome(call_on(vm, "::kiv::type/Int", {typed("::geo/Other", int_(5))})), "Int(5)");
}

TEST(TypeDispatch, AFailingConversionIsAnErrResult) {
    auto compiled = ran(
        "Circle type {r: Int}\n"
        "Circle -> Str fn (c: Any) { ::kiv::math/add(\"a\", 1) }\n"
        "Circle -> Int fn (c: Any) { ::kiv::math/add(\"a\", 1) }");
    auto& vm = *compiled.vm;
    const Val circle = typed("::geo/Circle", map_of({{str("r"), int_(1)}}));
    for (const std::string_view native : {"::kiv::type/Str", "::kiv::type/Int"}) {
        const auto converted = call_on(vm, native, {circle});
        ASSERT_FALSE(converted.has_value()) << native;
        EXPECT_NE(converted.error().find("add"), std::string::npos) << native << ": " << converted.error();
    }
}

TEST(TypeDispatch, TemplateLiteralsUseTheStrConstructor) {
    using kiv::lang::vm::test::run_and_read;
    EXPECT_EQ(run_and_read("v [1, \"a\"]\nresult `v=${v}`"), str("v=[1, \"a\"]").debug_string());
}

TEST(TypePredicates, KindPredicates) {
    const Val ok = Val::result_ok(int_(1));
    const std::vector<std::pair<std::string, Case>> cases = {
        {"::kiv::type/is-int", {"int", {int_(1)}, "Bool(true)"}},
        {"::kiv::type/is-int", {"dec", {dec("1")}, "Bool(false)"}},
        {"::kiv::type/is-dec", {"dec", {dec("1")}, "Bool(true)"}},
        {"::kiv::type/is-str", {"str", {str("")}, "Bool(true)"}},
        {"::kiv::type/is-bool", {"null", {Val::null()}, "Bool(false)"}},
        {"::kiv::type/is-vec", {"vec", {vec_of({})}, "Bool(true)"}},
        {"::kiv::type/is-map", {"result", {ok}, "Bool(true)"}},
        {"::kiv::type/is-map", {"box", {fn_ref("f")}, "Bool(false)"}},
        {"::kiv::type/is-byte", {"byte", {Val::byte(1)}, "Bool(true)"}},
        {"::kiv::type/is-bytes", {"byte", {Val::byte(1)}, "Bool(false)"}},
        {"::kiv::type/is-null", {"null", {Val::null()}, "Bool(true)"}},
        {"::kiv::type/is-int", {"count", {}, "error: is-int expects 1 argument"}},
        {"::kiv::type/is-null", {"count", {int_(1), int_(2)}, "error: is-null expects 1 argument"}},
        {"::kiv::type/ok", {"wraps a result", {Val::result_err(int_(1))},
                            Val::result_ok(Val::result_err(int_(1))).debug_string()}},
        {"::kiv::type/err", {"wraps", {str("x")}, Val::result_err(str("x")).debug_string()}},
        {"::kiv::type/ok", {"count", {}, "error: ::kiv::type/ok expects 1 argument, got 0"}},
        {"::kiv::type/err", {"count", {int_(1), int_(2)}, "error: ::kiv::type/err expects 1 argument, got 2"}},
    };
    for (const auto& [native, c] : cases) EXPECT_EQ(outcome(call_native(native, c.args)), c.expected) << native << ": " << c.name;
}

TEST(TypePredicates, ResultTestsOnValues) {
    auto vm = bare_vm();
    const Val err = Val::result_err(str("boom"));
    const Val raw_err = typed("Raw", typed("Raw", err));
    const struct {
        std::string name;
        Val value;
        bool ok;
    } cases[] = {
        {"plain", int_(5), true},
        {"null", Val::null(), true},
        {"ok", Val::result_ok(int_(1)), true},
        {"err", err, false},
        {"raw twice around err", raw_err, false},
        {"raw without payload", map_of({{str("$type"), str("Raw")}}), true},
        {"other typed", typed("::geo/Circle", err), true},
        {"lambda with parameters", lambda_with({"x"}), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(call_on(*vm, "::kiv::type/is-ok", {c.value})), Val::boolean(c.ok).debug_string()) << c.name;
        EXPECT_EQ(outcome(call_on(*vm, "::kiv::type/is-err", {c.value})), Val::boolean(!c.ok).debug_string()) << c.name;
    }
    EXPECT_EQ(outcome(call_on(*vm, "::kiv::type/is-ok", {})), "error: ::kiv::type/is-ok expects 1 argument, got 0");
    EXPECT_EQ(outcome(call_on(*vm, "::kiv::type/is-err", {int_(1), int_(2)})),
              "error: ::kiv::type/is-err expects 1 argument, got 2");
}

namespace {

// The machine's lambda `name`, marked as a lazy argument.
Val lazy_lambda(VM& vm, std::string_view name) {
    const auto value = vm.get_namespace_variable("::kiv::main", name);
    EXPECT_TRUE(value.has_value() && value->is_box());
    if (!value || !value->is_box()) return Val::null();
    auto copy = std::make_unique<LambdaInfo>(*value->as_box().as<LambdaInfo>());
    copy->is_lazy_param = true;
    return Val::boxed(std::move(copy));
}

}  // namespace

TEST(TypePredicates, ResultTestsRunLazyArguments) {
    auto compiled = ran(
        "yields_err () { ::kiv::type/err(\"boom\") }\n"
        "fails () { ::kiv::math/add(\"a\", 1) }\n"
        "yields_ok () { 5 }");
    auto& vm = *compiled.vm;
    const struct {
        std::string thunk;
        bool ok;
    } cases[] = {{"yields_err", false}, {"fails", false}, {"yields_ok", true}};
    for (const auto& c : cases) {
        for (const bool suppressed_before : {false, true}) {
            vm.suppress_error_failures = suppressed_before;
            const Val thunk = lazy_lambda(vm, c.thunk);
            EXPECT_EQ(outcome(call_on(vm, "::kiv::type/is-ok", {thunk})), Val::boolean(c.ok).debug_string()) << c.thunk;
            EXPECT_EQ(vm.suppress_error_failures, suppressed_before) << c.thunk;
            EXPECT_EQ(outcome(call_on(vm, "::kiv::type/is-err", {thunk})), Val::boolean(!c.ok).debug_string()) << c.thunk;
            EXPECT_EQ(vm.suppress_error_failures, suppressed_before) << c.thunk;
        }
    }
    EXPECT_FALSE(vm.get_failure().has_value());
}

TEST(TypePredicates, IsType) {
    auto compiled = ran("fails () { ::kiv::math/add(\"a\", 1) }\nthree () { 3 }");
    auto& vm = *compiled.vm;
    const Val circle = typed("::geo/Shape.Circle", int_(1));
    const std::vector<Case> cases = {
        {"short builtin", {int_(3), str("Int")}, "Bool(true)"},
        {"other builtin", {int_(3), str("Dec")}, "Bool(false)"},
        {"full path", {int_(3), str("::kiv::type/Int")}, "Bool(true)"},
        {"any", {int_(3), str("Any")}, "Bool(true)"},
        {"result variant", {Val::result_ok(int_(1)), str("Result")}, "Bool(true)"},
        {"variant of a user type", {circle, str("::geo/Shape")}, "Bool(true)"},
        {"prefix without a dot", {circle, str("::geo/Sha")}, "Bool(false)"},
        {"case matters", {int_(3), str("int")}, "Bool(false)"},
        {"plain map", {map_of({}), str("Map")}, "Bool(true)"},
        {"typed value as reference", {circle, circle}, "Bool(true)"},
        {"fnref map as reference", {fn_ref("f"), map_of({{str("$fnref"), str("::kiv::type/Fn")}})}, "Bool(true)"},
        {"map reference is not prefixed", {fn_ref("f"), map_of({{str("$fnref"), str("Fn")}})}, "Bool(false)"},
        {"lambda with parameters", {lambda_with({"x"}), str("Fn")}, "Bool(true)"},
        {"thunk is run", {vm.get_namespace_variable("::kiv::main", "three").value_or(Val()), str("Int")}, "Bool(true)"},
        {"box without a type name", {text_box("Int"), str("Int")}, "Bool(false)"},
        {"box without a type name is Any", {text_box("Int"), str("Any")}, "Bool(true)"},
        {"box reference", {int_(3), text_box("Int")}, "Bool(true)"},
        {"iterator", {iterator_over({int_(1)}), str("::kiv::iter/Iter")}, "Bool(true)"},
        {"iterator is no Fn", {iterator_over({}), str("Fn")}, "Bool(false)"},
        {"bad reference", {int_(3), int_(3)}, "error: Type reference must be a string, box, or map"},
        {"map reference without type", {int_(3), map_of({})}, "error: Invalid type reference map"},
        {"count", {int_(3)}, "error: ::kiv::type/is-type expects 2 arguments, got 1"},
    };
    expect_cases(vm, "::kiv::type/is-type", cases);
    const auto failed = call_on(vm, "::kiv::type/is-type", {lazy_lambda(vm, "fails"), str("Int")});
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with("Failed to evaluate lazy value: ")) << failed.error();
    EXPECT_FALSE(vm.suppress_error_failures);
}
