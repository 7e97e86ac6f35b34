#include "kiv/lang/kiv/uuid_natives.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/lang/kiv/native_call.hpp"

namespace {

using namespace kiv::lang::kiv::test;
using ::kiv::lang::kiv::KivlibResult;
using ::kiv::val::Val;

constexpr std::string_view nil_text = "00000000-0000-0000-0000-000000000000";

Val s(std::string_view text) { return Val::str(text); }
Val typed_uuid(Val text) { return Val::typed("::kiv::uuid/Uuid", std::move(text)); }

KivlibResult call(std::string_view native, const std::vector<Val>& args) {
    return call_native("::kiv::uuid/" + std::string(native), args);
}

// The text of a typed UUID value, checked to be lower-case hyphenated hex.
std::string uuid_text(const KivlibResult& result) {
    EXPECT_TRUE(result.has_value()) << outcome(result);
    if (!result) return "";
    EXPECT_TRUE(result->has_type("::kiv::uuid/Uuid")) << result->debug_string();
    const Val* text = result->get("$val");
    if (text == nullptr || !text->is_str()) return "";
    const std::string value(text->as_str());
    EXPECT_EQ(value.size(), 36U);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        EXPECT_TRUE(hyphen ? value[i] == '-' : std::string_view("0123456789abcdef").contains(value[i])) << value;
    }
    return value;
}

void expect_version(const std::string& text, char version) {
    EXPECT_EQ(text[14], version) << text;
    EXPECT_TRUE(std::string_view("89ab").contains(text[19])) << text;
}

}  // namespace

TEST(UuidNatives, NewIdentifiersHaveTheirVersionAndVariant) {
    expect_version(uuid_text(call("Uuid", {})), '4');
    expect_version(uuid_text(call("Uuid", {int_(4)})), '4');
    expect_version(uuid_text(call("Uuid", {int_(7)})), '7');
    expect_version(uuid_text(call("uuid-v4", {})), '4');
    expect_version(uuid_text(call("uuid-v7", {})), '7');
    EXPECT_NE(uuid_text(call("uuid-v4", {})), uuid_text(call("uuid-v4", {})));
}

TEST(UuidNatives, VersionSevenIdentifiersSortInCreationOrder) {
    std::string previous = uuid_text(call("uuid-v7", {}));
    for (int i = 0; i < 1000; ++i) {  // many fall within one millisecond
        std::string next = uuid_text(call("uuid-v7", {}));
        ASSERT_LT(previous, next);
        previous = std::move(next);
    }
}

TEST(UuidNatives, NilAndFailures) {
    EXPECT_EQ(outcome(call("Uuid", {Val::null()})), typed_uuid(s(nil_text)).debug_string());
    EXPECT_EQ(outcome(call("uuid-nil", {})), s(nil_text).debug_string());
    const std::vector<std::pair<KivlibResult, std::string>> failures = {
        {call("Uuid", {int_(5)}), "Invalid UUID version: 5"},
        {call("Uuid", {int_(-4)}), "Invalid UUID version: -4"},
        {call("Uuid", {s("4")}), "UUID constructor expects Int version or null"},
        {call("Uuid", {int_(4), int_(4)}), "UUID constructor expects 0 or 1 arguments, got 2"},
        {call("uuid-v4", {int_(4)}), "uuid-v4 expects no arguments"},
        {call("uuid-v7", {Val::null()}), "uuid-v7 expects no arguments"},
        {call("uuid-nil", {int_(1)}), "uuid-nil expects no arguments"},
        {call("is-uuid", {}), "is-uuid expects 1 argument, got 0"},
        {call("is-uuid", {s("a"), s("b")}), "is-uuid expects 1 argument, got 2"},
    };
    for (const auto& [result, message] : failures) EXPECT_EQ(outcome(result), "error: " + message);
}

TEST(UuidNatives, IsUuidAcceptsTheFourFormsAndTypedValues) {
    const Val v4 = *call("uuid-v4", {});
    const Val nil = *call("uuid-nil", {});
    const struct {
        Val value;
        bool expected;
    } cases[] = {
        {s("67e55044-10b1-426f-9247-bb680e5fe0c8"), true},
        {s("67E55044-10B1-426F-9247-BB680E5FE0C8"), true},
        {s("67e5504410b1426f9247bb680e5fe0c8"), true},
        {s("{67e55044-10b1-426f-9247-bb680e5fe0c8}"), true},
        {s("urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"), true},
        {s("67e55044-10b1-426f-9247-bb680e5fe0c"), false},    // a digit missing
        {s("{67e55044-10b1-426f-9247-bb680e5fe0c8"), false},  // no closing brace
        {s("{67e5504410b1426f9247bb680e5fe0c8}"), false},     // braces need the hyphens
        {s("67e55044-10b1-426f-9247-bb680e5fe0cg"), false},
        {s("67e5504-410b1-426f-9247-bb680e5fe0c8"), false},
        {s(""), false},
        {v4, true},
        {nil, true},
        {typed_uuid(s(nil_text)), true},
        {typed_uuid(int_(4)), false},
        {typed_uuid(s("not a uuid")), false},
        {Val::typed("::kiv::other/Uuid", s(nil_text)), false},
        {Val::map({{s("$val"), s(nil_text)}}), false},
        {int_(4), false},
        {Val::null(), false},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(outcome(call("is-uuid", {value})), Val::boolean(expected).debug_string()) << value.debug_string();
}
