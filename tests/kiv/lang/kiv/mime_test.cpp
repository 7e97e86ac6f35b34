#include "kiv/lang/kiv/mime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kiv/lang/kiv/native_call.hpp"

namespace {

using namespace kiv::lang::kiv::test;
using ::kiv::val::Val;

Val s(std::string_view text) { return Val::str(text); }


struct Case {
    std::string native;  // without the namespace
    std::string argument;
    Val expected;
};

void expect_results(const std::vector<Case>& cases) {
    for (const auto& [native, argument, expected] : cases)
        EXPECT_EQ(outcome(call_native("::kiv::mime/" + native, {s(argument)})), expected.debug_string())
            << native << "(\"" << argument << "\")";
}

const Val null = Val::null();
const Val yes = Val::boolean(true);
const Val no = Val::boolean(false);

}  // namespace

TEST(MimeNatives, PartsOfATypeText) {
    expect_results({
        {"type", "text/html", s("text")},
        {"type", " Text/html", s(" Text")},
        {"type", "text", s("text")},
        {"type", "", s("")},
        {"subtype", "text/plain; charset=utf-8", s("plain")},
        {"subtype", "a/b/c", s("b")},
        {"subtype", "text/", s("")},
        {"subtype", "text/\u00a0x ", s("x")},
        {"subtype", "text", null},
    });
}

TEST(MimeNatives, ClassifiersCompareThePrefixExactly) {
    expect_results({
        {"is-text", "text/plain", yes},
        {"is-text", "Text/plain", no},
        {"is-text", "text", no},
        {"is-text", " text/plain", no},
        {"is-image", "image/png", yes},
        {"is-image", "text/png", no},
        {"is-audio", "audio/ogg", yes},
        {"is-video", "video/mp4", yes},
        {"is-video", "audio/mp4", no},
        {"is-application", "application/", yes},
        {"is-application", "application", no},
    });
}

TEST(MimeNatives, TypesOfExtensionsAndPaths) {
    expect_results({
        {"from-ext", ".PNG", s("image/png")},
        {"from-ext", "png", s("image/png")},
        {"from-ext", "Png", s("image/png")},
        {"from-ext", "..png", null},  // only one dot is taken off
        {"from-ext", "md", s("text/markdown")},
        {"from-ext", "ts", s("video/vnd.dlna.mpeg-tts")},
        {"from-ext", "js", s("text/javascript")},
        {"from-ext", "mjs", s("application/javascript")},
        {"from-ext", "gz", s("application/gzip")},
        {"from-ext", "toml", s("text/x-toml")},
        {"from-ext", "exe", s("application/octet-stream")},
        {"from-ext", "nosuchext", null},
        {"from-ext", "", null},
        {"from-path", "docs/readme.md", s("text/markdown")},
        {"from-path", "C:\\pictures\\photo.JPG", s("image/jpeg")},
        {"from-path", "archive.tar.gz", s("application/gzip")},
        {"from-path", "dir.d/", null},
        {"from-path", "site/index.html/", s("text/html")},
        {"from-path", ".bashrc", null},
        {"from-path", "Makefile", null},
        {"from-path", "name.", null},
        {"from-path", "x/..", null},
        {"from-path", "", null},
    });
}

TEST(MimeNatives, ExtensionsOfTypes) {
    expect_results({
        {"to-ext", "image/jpeg", s("jfif")},
        {"to-ext", "IMAGE/JPEG; q=1", s("jfif")},
        {"to-ext", "text/html", s("htm")},
        {"to-ext", "application/x-nothing", null},
        {"to-ext", "image", null},
        {"to-exts", "image/jpeg", texts({"jfif", "jpe", "jpeg", "jpg"})},
        {"to-exts", " Image/JPEG ", texts({"jfif", "jpe", "jpeg", "jpg"})},
        {"to-exts", "text/html", texts({"htm", "html", "hxt", "shtml"})},
        {"to-exts", "text/markdown", texts({"markdown", "md"})},
        {"to-exts", "video/mp4", texts({"mp4", "mp4v", "mpg4"})},
        {"to-exts", "application/json", texts({"json"})},
        {"to-exts", "image", texts({})},
        {"to-exts", "application/x-nothing", texts({})},
    });
}

TEST(MimeNatives, WildcardsGatherEveryExtensionOnce) {
    const auto extensions_of = [](std::string_view type) {
        std::vector<std::string> extensions;
        const auto result = call_native("::kiv::mime/to-exts", {s(type)});
        EXPECT_TRUE(result.has_value() && result->is_vec()) << type;
        if (result && result->is_vec())
            for (const Val& extension : result->as_vec()) extensions.emplace_back(extension.as_str());
        return extensions;
    };
    const auto contains = [](const std::vector<std::string>& list, std::string_view item) {
        return std::ranges::find(list, item) != list.end();
    };
    const auto image = extensions_of("image/*");
    EXPECT_TRUE(contains(image, "jpg") && contains(image, "png") && contains(image, "svg"));
    EXPECT_FALSE(contains(image, "json"));
    auto everything = extensions_of("*/*");
    EXPECT_TRUE(contains(everything, "jpg") && contains(everything, "json") && contains(everything, "toml"));
    EXPECT_GT(everything.size(), image.size());
    std::ranges::sort(everything);
    EXPECT_EQ(std::ranges::adjacent_find(everything), everything.end());
}

TEST(MimeNatives, ArgumentChecks) {
    for (const std::string native : {"type", "subtype", "is-text", "is-image", "is-audio", "is-video", "is-application",
                                     "from-ext", "from-path", "to-ext", "to-exts"}) {
        const std::string name = "::kiv::mime/" + native;
        EXPECT_EQ(outcome(call_native(name, {int_(1)})), "error: " + name + ": Argument must be a string");
        EXPECT_EQ(outcome(call_native(name, {s("a"), s("b")})), "error: " + name + " expects 1 argument, got 2");
        EXPECT_EQ(outcome(call_native(name, {})), "error: " + name + " expects 1 argument, got 0");
    }
}
