/*
 * Checks the mapping between the engine's backslash paths on drive C: and the system's slash
 * paths, in both directions. FromEngine gives an optional: other drives, host shares, relative
 * paths and the empty path come back without a value, and a doubled backslash shrinks to one
 * slash. ToEngine gives a plain string and also takes relative and empty paths.
 */
#include "NativePath.h"

#include <gtest/gtest.h>

namespace {

struct FromEngineCase {
    const char* engine;
    const char* native; // nullptr: names nothing on this system
};

TEST(NativePath, FromEngine) {
    const FromEngineCase cases[] = {
        {"C:\\home\\ann\\x", "/home/ann/x"},
        {"c:\\home\\ann\\x", "/home/ann/x"},
        {"C:\\", "/"},
        {"C:", "/"},
        {"C:\\share\\sub\\", "/share/sub/"},
        {"C:\\share\\sub\\*.*", "/share/sub/*.*"},
        {"C:\\a\\\\b", "/a/b"},
        {"C:\\name with blanks\\f.txt", "/name with blanks/f.txt"},
        {"D:\\data", nullptr},
        {"d:\\", nullptr},
        {"\\\\host\\share\\f", nullptr},
        {"relative\\x", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto native = NativePath::FromEngine(c.engine);
        // The ASSERT stops the test before an empty optional is dereferenced.
        if (c.native) {
            ASSERT_TRUE(native.has_value()) << c.engine;
            EXPECT_EQ(*native, c.native) << c.engine;
        } else {
            EXPECT_FALSE(native.has_value()) << c.engine;
        }
    }
}

TEST(NativePath, PathWithZeroByteNamesNothing) {
    // The system would stop reading at the zero byte: C:\share\.. instead of the checked path.
    using namespace std::string_literals;
    // The s suffix keeps the whole literal; as a plain const char* the text would end at its first
    // zero byte, and "\0" would arrive empty.
    for (const std::string& engine : {"C:\\share\\..\0\\x"s, "C:\\share\\..\0"s, "C:\\share\0"s, "\0"s})
        EXPECT_FALSE(NativePath::FromEngine(engine).has_value()) << engine.size();
}

TEST(NativePath, ToEngine) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/ann/share", "C:\\home\\ann\\share"},
        {"/home/ann/share/", "C:\\home\\ann\\share\\"},
        {"/", "C:\\"},
        {"sub/x", "sub\\x"},
        {"", ""},
    };
    for (const auto& [native, engine] : cases)
        EXPECT_EQ(NativePath::ToEngine(native), engine) << native;
}

TEST(NativePath, LongPathIsKeptWhole) {
    std::string native = "/" + std::string(300, 'a') + "/" + std::string(300, 'b');
    auto engine = NativePath::ToEngine(native);
    // Only the drive's two characters are added, as each slash becomes one backslash: 602
    // characters turn into 604.
    EXPECT_EQ(engine.size(), native.size() + 2);
    EXPECT_EQ(NativePath::FromEngine(engine).value(), native);
}

} // namespace
