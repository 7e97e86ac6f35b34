#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/uuid/uuid.hpp"

namespace kiv::uuid {

// Failures show the text form rather than raw bytes.
static void PrintTo(const Uuid& id, std::ostream* out) { *out << id.to_string(); }

namespace {

using namespace std::literals;

Uuid parse_ok(std::string_view text) {
    auto parsed = Uuid::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text << ": " << (parsed ? "" : parsed.error());
    return parsed.value_or(Uuid::nil());
}

std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

bool has_standard_variant(const Uuid& id) { return (id.bytes()[8] & 0xC0) == 0x80; }

constexpr std::string_view kCanonical = "0123abcd-4567-89ef-a0b1-c2d3e4f5a6b7";

TEST(UuidText, EveryAcceptedFormReadsTheSameId) {
    const Uuid expected(
        Uuid::Bytes{0x01, 0x23, 0xab, 0xcd, 0x45, 0x67, 0x89, 0xef, 0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5, 0xa6, 0xb7});
    for (std::string_view text : {
             kCanonical,
             "0123ABCD-4567-89EF-A0B1-C2D3E4F5A6B7"sv,
             "0123aBcD-4567-89eF-A0b1-c2D3e4F5a6B7"sv,
             "0123abcd456789efa0b1c2d3e4f5a6b7"sv,
             "0123ABCD456789EFA0B1C2D3E4F5A6B7"sv,
             "{0123abcd-4567-89ef-a0b1-c2d3e4f5a6b7}"sv,
             "{0123ABCD-4567-89EF-A0B1-C2D3E4F5A6B7}"sv,
             "urn:uuid:0123abcd-4567-89ef-a0b1-c2d3e4f5a6b7"sv,
             "URN:UUID:0123ABCD-4567-89EF-A0B1-C2D3E4F5A6B7"sv,
         }) {
        const Uuid id = parse_ok(text);
        EXPECT_EQ(id, expected) << text;
        EXPECT_EQ(id.to_string(), kCanonical) << text;
    }
}

TEST(UuidText, RejectedTextsNameTheFault) {
    const struct {
        std::string_view text;
        std::string_view reason;
    } cases[] = {
        // A character that is neither a hex digit nor a hyphen, at its 1-based position in the whole text.
        {"0123abcg-4567-89ef-a0b1-c2d3e4f5a6b7", "invalid character 'g' at position 8"},
        {"g123abcd456789efa0b1c2d3e4f5a6b7", "invalid character 'g' at position 1"},
        {" 0123abcd-4567-89ef-a0b1-c2d3e4f5a6b7", "invalid character ' ' at position 1"},
        {"0123abcd-4567-89ef-a0b1-c2d3e4f5a6b7\n", "invalid character 0x0A at position 37"},
        {"0123abcd-4567-89ef-a0b1-c2d3e4f5a6b\xC3\xA9", "invalid character 0xC3 at position 36"},
        {"0123abcd-4567-89ef-a0b1-c2d3e4f5a6b7\0"sv, "invalid character 0x00 at position 37"},
        {"{0123abcd-4567-89ef-a0b1-c2d3e4f5a6bx}", "invalid character 'x' at position 37"},
        {"urn:uuid:0123abcd-4567-89ef-a0b1-c2d3e4f5a6bx", "invalid character 'x' at position 45"},
        // Half-wrapped or doubly wrapped texts leave a stray character.
        {"{0123abcd-4567-89ef-a0b1-c2d3e4f5a6b7", "invalid character '{' at position 1"},
        {"0123abcd-4567-89ef-a0b1-c2d3e4f5a6b7}", "invalid character '}' at position 37"},
        {"urn:uuid:{0123abcd-4567-89ef-a0b1-c2d3e4f5a6b7}", "invalid character '{' at position 10"},
        {"uuid:0123abcd-4567-89ef-a0b1-c2d3e4f5a6b7", "invalid character 'u' at position 1"},
        // Digits without hyphens must be exactly 32.
        {"", "wrong length: 0 characters (expected 32 hex digits, or 36 with hyphens)"},
        {"0123abcd456789efa0b1c2d3e4f5a6b", "wrong length: 31 characters (expected 32 hex digits, or 36 with hyphens)"},
        {"0123abcd456789efa0b1c2d3e4f5a6b7a",
         "wrong length: 33 characters (expected 32 hex digits, or 36 with hyphens)"},
        {"0123abcd456789efa0b1c2d3e4f5a6b7abcd",
         "wrong length: 36 characters (expected 32 hex digits, or 36 with hyphens)"},
        // Hyphens, braces or the URN prefix call for five groups.
        {"0123abcd-4567-89ef-a0b1c2d3e4f5a6b7", "wrong number of groups: 4 (expected 5)"},
        {"0123abcd-4567-89ef-a0b1-c2d3-e4f5a6b7", "wrong number of groups: 6 (expected 5)"},
        {"{0123abcd456789efa0b1c2d3e4f5a6b7}", "wrong number of groups: 1 (expected 5)"},
        {"urn:uuid:0123abcd456789efa0b1c2d3e4f5a6b7", "wrong number of groups: 1 (expected 5)"},
        {"{}", "wrong number of groups: 1 (expected 5)"},
        {"urn:uuid:", "wrong number of groups: 1 (expected 5)"},
        {"-", "wrong number of groups: 2 (expected 5)"},
        // Five groups, each 8-4-4-4-12 digits long.
        {"0123abc-d4567-89ef-a0b1-c2d3e4f5a6b7", "wrong group length: group 1 has 7 digits (expected 8)"},
        {"0123abcd-456-789ef-a0b1-c2d3e4f5a6b7", "wrong group length: group 2 has 3 digits (expected 4)"},
        {"0123abcd-4567-89ef-a0b1-c2d3e4f5a6b7a", "wrong group length: group 5 has 13 digits (expected 12)"},
        {"0123abcd-4567-89ef-a0b1-c2d3e4f5a6b", "wrong group length: group 5 has 11 digits (expected 12)"},
        {"0123abcd--456789ef-a0b1-c2d3e4f5a6b7", "wrong group length: group 2 has 0 digits (expected 4)"},
        {"----", "wrong group length: group 1 has 0 digits (expected 8)"},
    };
    for (const auto& c : cases) {
        const auto parsed = Uuid::parse(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed.error(), "invalid UUID: "s.append(c.reason)) << c.text;
    }
}

TEST(UuidText, WrittenTextReadsBackAsTheSameId) {
    Uuid::Bytes all_ones{};
    all_ones.fill(0xFF);
    for (const Uuid id : {Uuid::nil(), Uuid::v4(), Uuid::v7(), Uuid(all_ones)}) {
        const std::string text = id.to_string();
        ASSERT_EQ(text.size(), 36u);
        for (std::size_t hyphen : {8, 13, 18, 23}) EXPECT_EQ(text[hyphen], '-') << text;
        EXPECT_EQ(parse_ok(text), id);
    }
}

TEST(UuidBytes, SixteenBytesRoundTripAndOtherSizesFail) {
    const Uuid id = Uuid::v4();
    const auto copied = Uuid::from_bytes(id.bytes());
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(*copied, id);

    const std::vector<std::uint8_t> seventeen(17, 0xAB);
    const struct {
        std::span<const std::uint8_t> bytes;
        std::string_view error;
    } cases[] = {
        {{}, "invalid UUID: wrong length: 0 bytes (expected 16)"},
        {std::span(seventeen).first(15), "invalid UUID: wrong length: 15 bytes (expected 16)"},
        {seventeen, "invalid UUID: wrong length: 17 bytes (expected 16)"},
    };
    for (const auto& c : cases) {
        const auto result = Uuid::from_bytes(c.bytes);
        ASSERT_FALSE(result.has_value()) << c.bytes.size();
        EXPECT_EQ(result.error(), c.error);
    }
}

TEST(UuidBytes, OrderIsByteOrder) {
    const Uuid low = parse_ok("00ffffff-ffff-ffff-ffff-ffffffffffff");
    const Uuid high = parse_ok("01000000-0000-0000-0000-000000000000");
    EXPECT_LT(low, high);
    EXPECT_LT(Uuid::nil(), low);
    EXPECT_EQ(parse_ok(kCanonical), parse_ok("{0123ABCD-4567-89EF-A0B1-C2D3E4F5A6B7}"));
}

TEST(UuidBytes, EqualIdsHashAlikeAndWorkAsSetKeys) {
    const std::hash<Uuid> hash;
    EXPECT_EQ(hash(parse_ok(kCanonical)), hash(parse_ok("0123ABCD456789EFA0B1C2D3E4F5A6B7")));

    std::unordered_set<Uuid> seen{Uuid::nil()};
    const Uuid id = Uuid::v4();
    EXPECT_TRUE(seen.insert(id).second);
    EXPECT_FALSE(seen.insert(*Uuid::from_bytes(id.bytes())).second);
    EXPECT_TRUE(seen.contains(Uuid()));
}

TEST(UuidNil, IsAllZeroAndNotVersioned) {
    const Uuid nil = Uuid::nil();
    EXPECT_TRUE(nil.is_nil());
    EXPECT_EQ(Uuid(), nil);
    EXPECT_EQ(nil.bytes(), Uuid::Bytes{});
    EXPECT_EQ(nil.to_string(), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(nil.version(), 0);
    EXPECT_EQ(nil.timestamp_ms(), std::nullopt);
    EXPECT_TRUE(parse_ok("00000000000000000000000000000000").is_nil());
    EXPECT_FALSE(Uuid::v4().is_nil());
    EXPECT_FALSE(Uuid::v7().is_nil());
}

TEST(UuidVersion, GeneratedIdsCarryVersionAndVariantBits) {
    // Many ids, so that a missed mask would show up in some random byte.
    for (int i = 0; i < 256; ++i) {
        const Uuid v4 = Uuid::v4();
        EXPECT_EQ(v4.version(), 4) << v4.to_string();
        EXPECT_TRUE(has_standard_variant(v4)) << v4.to_string();
        EXPECT_EQ(v4.timestamp_ms(), std::nullopt);
        for (const Uuid v7 : {Uuid::v7(), Uuid::v7_at(static_cast<std::uint64_t>(i) * 1'000'003)}) {
            EXPECT_EQ(v7.version(), 7) << v7.to_string();
            EXPECT_TRUE(has_standard_variant(v7)) << v7.to_string();
        }
    }
}

TEST(UuidVersion, RandomPartsDiffer) {
    EXPECT_NE(Uuid::v4(), Uuid::v4());
    EXPECT_NE(Uuid::v7_at(42), Uuid::v7_at(42));
}

TEST(UuidVersion, TimestampNeedsVersionSevenOfTheStandardVariant) {
    const struct {
        std::string_view text;
        std::optional<std::uint64_t> ms;
    } cases[] = {
        {"017f22e2-79b0-7cc3-98c4-dc0c0c07398f", 0x017F22E279B0},
        {"017f22e2-79b0-7cc3-b8c4-dc0c0c07398f", 0x017F22E279B0},
        {"017f22e2-79b0-6cc3-98c4-dc0c0c07398f", std::nullopt},  // version 6
        {"017f22e2-79b0-7cc3-18c4-dc0c0c07398f", std::nullopt},  // another variant
        {"017f22e2-79b0-7cc3-c8c4-dc0c0c07398f", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_ok(c.text).timestamp_ms(), c.ms) << c.text;
}

TEST(UuidV7, TimestampRoundTripsThroughTheTopBits) {
    const struct {
        std::uint64_t given;
        std::uint64_t kept;
    } cases[] = {
        {0, 0},
        {1, 1},
        {1'700'000'000'123, 1'700'000'000'123},
        {0xFFFF'FFFF'FFFF, 0xFFFF'FFFF'FFFF},
        {0x1'0000'0000'0001, 1},  // beyond 48 bits only the low bits stay
    };
    for (const auto& c : cases) {
        const Uuid id = Uuid::v7_at(c.given);
        EXPECT_EQ(id.timestamp_ms(), c.kept) << c.given;
        EXPECT_EQ(parse_ok(id.to_string()).timestamp_ms(), c.kept) << c.given;
    }
    const auto bytes = Uuid::v7_at(0x0123'4567'89AB).bytes();
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 6)),
              (std::vector<std::uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}));
}

TEST(UuidV7, LaterMillisecondsSortLater) {
    EXPECT_LT(Uuid::v7_at(1'000), Uuid::v7_at(1'001));
    EXPECT_LT(Uuid::v7_at(0xFF), Uuid::v7_at(0x100));
}

TEST(UuidV7, CurrentIdsCarryTheClock) {
    const std::uint64_t before = now_ms();
    const Uuid id = Uuid::v7();
    const std::uint64_t after = now_ms();
    ASSERT_TRUE(id.timestamp_ms().has_value());
    EXPECT_GE(*id.timestamp_ms(), before);
    EXPECT_LE(*id.timestamp_ms(), after);
}

TEST(UuidV7, SuccessorCountsPastVersionAndVariantBits) {
    const struct {
        std::string_view from;
        std::string_view to;
    } cases[] = {
        {"017f22e2-79b0-7cc3-98c4-dc0c0c07398f", "017f22e2-79b0-7cc3-98c4-dc0c0c073990"},
        {"017f22e2-79b0-7cc3-bfff-ffffffffffff", "017f22e2-79b0-7cc4-8000-000000000000"},
        {"017f22e2-79b0-70ff-bfff-ffffffffffff", "017f22e2-79b0-7100-8000-000000000000"},
        {"017f22e2-79b0-7fff-bfff-ffffffffffff", "017f22e2-79b1-7000-8000-000000000000"},
        {"ffffffff-ffff-7fff-bfff-ffffffffffff", "00000000-0000-7000-8000-000000000000"},
    };
    for (const auto& c : cases) {
        const Uuid next = parse_ok(c.from).successor();
        EXPECT_EQ(next.to_string(), c.to) << c.from;
        EXPECT_EQ(next.version(), 7) << c.from;
        EXPECT_TRUE(has_standard_variant(next)) << c.from;
    }
}

TEST(UuidV7, TightLoopIsStrictlyIncreasing) {
    std::vector<Uuid> ids(20'000);
    for (auto& id : ids) id = Uuid::v7();
    EXPECT_TRUE(std::ranges::adjacent_find(ids, std::ranges::greater_equal{}) == ids.end());
}

TEST(UuidV7, ThreadsShareOneIncreasingSequence) {
    constexpr std::size_t kThreads = 8;
    constexpr std::size_t kPerThread = 5'000;
    std::vector<std::vector<Uuid>> made(kThreads, std::vector<Uuid>(kPerThread));
    {
        std::vector<std::jthread> threads;
        for (auto& ids : made)
            threads.emplace_back([&ids] {
                for (auto& id : ids) id = Uuid::v7();
            });
    }
    std::vector<Uuid> all;
    for (const auto& ids : made) {
        EXPECT_TRUE(std::ranges::adjacent_find(ids, std::ranges::greater_equal{}) == ids.end());
        all.insert(all.end(), ids.begin(), ids.end());
    }
    std::ranges::sort(all);
    EXPECT_TRUE(std::ranges::adjacent_find(all) == all.end()) << "an id was issued twice";
}

}  // namespace
}  // namespace kiv::uuid
