#include "kiv/lang/kiv/base64.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace base64 = kiv::lang::kiv::base64;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

bool in_alphabet(unsigned char symbol, std::string_view extra_symbols) {
  return (symbol >= 'A' && symbol <= 'Z') || (symbol >= 'a' && symbol <= 'z') || (symbol >= '0' && symbol <= '9') ||
         extra_symbols.find(static_cast<char>(symbol)) != std::string_view::npos;
}

struct EncodeCase {
  Bytes bytes;
  std::string standard;
  std::string url;
};

struct DecodeCase {
  std::string text;
  Bytes bytes;
};

struct FailureCase {
  std::string text;
  std::string error;
};

}  // namespace

TEST(Base64Encode, KnownTexts) {
  const std::vector<EncodeCase> cases = {
      {{}, "", ""},
      {{97}, "YQ==", "YQ"},
      {bytes_of("abc"), "YWJj", "YWJj"},
      {{251, 255}, "+/8=", "-_8"},
      {{0xFB, 0xEF, 0xBE}, "++++", "----"},
      {{0xFF, 0xFF, 0xFF}, "////", "____"},
      {{0, 0, 0, 0}, "AAAAAA==", "AAAAAA"},
      // RFC 4648 test vectors: every tail length across group boundaries.
      {bytes_of("f"), "Zg==", "Zg"},
      {bytes_of("fo"), "Zm8=", "Zm8"},
      {bytes_of("foo"), "Zm9v", "Zm9v"},
      {bytes_of("foob"), "Zm9vYg==", "Zm9vYg"},
      {bytes_of("fooba"), "Zm9vYmE=", "Zm9vYmE"},
      {bytes_of("foobar"), "Zm9vYmFy", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64::encode_standard(c.bytes), c.standard) << c.standard;
    EXPECT_EQ(base64::encode_url(c.bytes), c.url) << c.url;
  }
}

TEST(Base64Decode, StandardAcceptsCanonicalText) {
  const std::vector<DecodeCase> cases = {
      {"", {}},
      {"YQ==", {97}},
      {"YWI=", {97, 98}},
      {"YWJj", bytes_of("abc")},
      {"+/8=", {251, 255}},
      {"Zm9vYmFy", bytes_of("foobar")},
      {"Zm9vYmE=", bytes_of("fooba")},
  };
  for (const auto& c : cases) {
    const auto decoded = base64::decode_standard(c.text);
    ASSERT_TRUE(decoded.has_value()) << c.text << ": " << decoded.error();
    EXPECT_EQ(*decoded, c.bytes) << c.text;
  }
}

TEST(Base64Decode, UrlAcceptsCanonicalText) {
  const std::vector<DecodeCase> cases = {
      {"", {}},
      {"YQ", {97}},
      {"YWI", {97, 98}},
      {"YWJj", bytes_of("abc")},
      {"-_8", {251, 255}},
      {"Zm9vYmE", bytes_of("fooba")},
  };
  for (const auto& c : cases) {
    const auto decoded = base64::decode_url(c.text);
    ASSERT_TRUE(decoded.has_value()) << c.text << ": " << decoded.error();
    EXPECT_EQ(*decoded, c.bytes) << c.text;
  }
}

TEST(Base64Decode, StandardRejectsNonCanonicalText) {
  const std::string prefix = "Base64 decode error: ";
  const std::vector<FailureCase> cases = {
      {"YQ", "Invalid padding"},
      {"YQ=", "Invalid padding"},
      {"YWI", "Invalid padding"},
      {"YWJjYQ", "Invalid padding"},
      {"YW Jj", "Invalid symbol 32, offset 2."},
      {"YWJj\n", "Invalid symbol 10, offset 4."},
      {"YWJj\r\nYQ==", "Invalid symbol 13, offset 4."},
      {"YWJjYW*j", "Invalid symbol 42, offset 6."},
      {"-_8=", "Invalid symbol 45, offset 0."},
      {"YQ\xC3\xA9", "Invalid symbol 195, offset 2."},
      {std::string("YQ\0=", 4), "Invalid symbol 0, offset 2."},
      // "=" may only fill positions 2 and 3 of the last group.
      {"Y=Q=", "Invalid symbol 61, offset 1."},
      {"YQ==YQ==", "Invalid symbol 61, offset 2."},
      {"====", "Invalid symbol 61, offset 0."},
      {"=", "Invalid symbol 61, offset 0."},
      {"Y===", "Invalid symbol 61, offset 1."},
      {"Y=", "Invalid symbol 61, offset 1."},
      {"YQ===", "Invalid symbol 61, offset 4."},
      {"YWJj=", "Invalid symbol 61, offset 4."},
      {"YWJ==", "Invalid symbol 61, offset 4."},
      {"Y", "Invalid input length: 1"},
      {"YWJjY", "Invalid input length: 5"},
      {"YR==", "Invalid last symbol 82, offset 1."},
      {"YWJ=", "Invalid last symbol 74, offset 2."},
      {"YWJjYR==", "Invalid last symbol 82, offset 5."},
      // Precedence: a stray symbol beats the length, unused bits beat padding.
      {"YWJ!Y", "Invalid symbol 33, offset 3."},
      {"YR", "Invalid last symbol 82, offset 1."},
  };
  for (const auto& c : cases) {
    const auto decoded = base64::decode_standard(c.text);
    ASSERT_FALSE(decoded.has_value()) << c.text;
    EXPECT_EQ(decoded.error(), prefix + c.error) << c.text;
  }
}

TEST(Base64Decode, UrlRejectsNonCanonicalText) {
  const std::string prefix = "Base64 URL decode error: ";
  const std::vector<FailureCase> cases = {
      {"YQ==", "Invalid padding"},
      {"YQ=", "Invalid padding"},
      {"YWJj=", "Invalid padding"},
      {"=", "Invalid padding"},
      {"Y=", "Invalid padding"},
      {"+/8", "Invalid symbol 43, offset 0."},
      {"YWJj YQ", "Invalid symbol 32, offset 4."},
      {"Y Q=", "Invalid symbol 32, offset 1."},
      {"YQ=Q", "Invalid symbol 61, offset 2."},
      {"Y", "Invalid input length: 1"},
      {"YWJjY", "Invalid input length: 5"},
      {"YR", "Invalid last symbol 82, offset 1."},
      {"YWJ", "Invalid last symbol 74, offset 2."},
  };
  for (const auto& c : cases) {
    const auto decoded = base64::decode_url(c.text);
    ASSERT_FALSE(decoded.has_value()) << c.text;
    EXPECT_EQ(decoded.error(), prefix + c.error) << c.text;
  }
}

TEST(Base64Decode, EveryByteOutsideTheAlphabetIsASymbolError) {
  for (int value = 0; value < 256; ++value) {
    const auto symbol = static_cast<unsigned char>(value);
    const std::string expected = "Invalid symbol " + std::to_string(value) + ", offset 5.";
    // Offset 5 lies in a complete group for the standard text and in the
    // partial last group for the URL-safe one; "=" there is a stray symbol too.
    if (!in_alphabet(symbol, "+/")) {
      const std::string text = std::string("YWJjY") + static_cast<char>(symbol) + "I=";
      EXPECT_EQ(base64::decode_standard(text).error(), "Base64 decode error: " + expected) << value;
    }
    if (!in_alphabet(symbol, "-_")) {
      const std::string text = std::string("YWJjY") + static_cast<char>(symbol) + "I";
      EXPECT_EQ(base64::decode_url(text).error(), "Base64 URL decode error: " + expected) << value;
    }
  }
}

TEST(Base64RoundTrip, RandomBytesOfEveryShortLength) {
  std::mt19937 generator(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t length = 0; length <= 10; ++length) {
    for (int sample = 0; sample < 20; ++sample) {
      Bytes bytes(length);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(generator));
      const std::string standard = base64::encode_standard(bytes);
      const std::string url = base64::encode_url(bytes);
      EXPECT_EQ(standard.size() % 4, 0U) << standard;
      EXPECT_EQ(url.find('='), std::string::npos) << url;
      EXPECT_EQ(base64::decode_standard(standard), bytes) << standard;
      EXPECT_EQ(base64::decode_url(url), bytes) << url;
    }
  }
}

TEST(Base64RoundTrip, AllByteValues) {
  Bytes bytes(256);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(base64::decode_standard(base64::encode_standard(bytes)), bytes);
  EXPECT_EQ(base64::decode_url(base64::encode_url(bytes)), bytes);
}
