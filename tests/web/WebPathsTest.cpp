// The spellings a browser's path may take to leave the shared folder, each refused before the file
// layer sees it; and the names that must still pass.
#include "WebPaths.h"

#include <gtest/gtest.h>

namespace {

struct Spelling {
    const char* path;
    bool accepted;
    std::vector<std::string> names;
};

TEST(WebPaths, DecodesPlainNamesAndRefusesEverySpellingOfAWayOut) {
    const Spelling cases[] = {
        {"", true, {}},
        {"/", true, {}},
        {"sub/", true, {"sub"}},
        {"a%20b/c.txt", true, {"a b", "c.txt"}},
        {"%C3%A4.txt", true, {"\xC3\xA4.txt"}},
        {"...", true, {"..."}},
        {"..a", true, {"..a"}},
        {"..", false, {}},
        {"../secret", false, {}},
        {"sub/../..", false, {}},
        {".", false, {}},
        {"%2e%2e/secret", false, {}},
        {"%2E%2E", false, {}},
        {".%2e", false, {}},
        {"%2e", false, {}},
        {"sub%2f..%2f..", false, {}},
        {"sub%2F..", false, {}},
        {"..%5csecret", false, {}},
        {"a\\b", false, {}},
        {"%c0%ae%c0%ae/secret", false, {}}, // overlong dots
        {"%c0%af", false, {}},              // overlong slash
        {"%e0%80%ae", false, {}},           // three-byte overlong dot
        {"%ed%a0%80", false, {}},           // a surrogate
        {"%f4%90%80%80", false, {}},        // above U+10FFFF
        {"%ff", false, {}},
        {"a%00.txt", false, {}},
        {"a%0a.txt", false, {}},
        {"a%7f", false, {}},
        {"a%c2%85", false, {}}, // a C1 control
        {"a%", false, {}},
        {"a%2", false, {}},
        {"a%zz", false, {}},
        {"a//b", false, {}},
        {"%252e%252e", true, {"%2e%2e"}}, // decoded once only: a harmless name
    };
    for (const Spelling& c : cases) {
        const auto names = WebPaths::DecodeNames(c.path);
        EXPECT_EQ(names.has_value(), c.accepted) << c.path;
        if (names && c.accepted) {
            EXPECT_EQ(*names, c.names) << c.path;
        }
    }
}

TEST(WebPaths, EncodedNamesDecodeToThemselves) {
    const std::vector<std::string> names = {"a b", "100%", "\xC3\xA4?#&=+", "x;y"};
    const std::string encoded = WebPaths::EncodeNames(names, true);
    EXPECT_EQ(encoded, "a%20b/100%25/%C3%A4%3F%23%26%3D%2B/x%3By/");
    EXPECT_EQ(WebPaths::DecodeNames(encoded), names);
}

TEST(WebPaths, EnginePathsStayBelowTheHome) {
    EXPECT_EQ(WebPaths::EnginePath("C:\\share\\", {"a", "b"}, false), "C:\\share\\a\\b");
    EXPECT_EQ(WebPaths::EnginePath("C:\\share", {"a"}, true), "C:\\share\\a\\");
    EXPECT_EQ(WebPaths::EnginePath("C:\\share\\", {}, true), "C:\\share\\");
}

} // namespace
