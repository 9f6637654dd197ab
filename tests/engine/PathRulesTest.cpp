// Table tests of the pure path rules: directory changes, file paths, the home-directory test.
#include "PathRules.h"
#include "FtpServer.h"

#include <gtest/gtest.h>

using namespace FtpPath;

namespace {

// One directory change. For a refused row, expected holds the exact exception text instead of a
// path.
struct DirCase {
    const char* current;
    const char* arg;      // as SetDirectory receives it (slashes already turned into backslashes)
    const char* expected; // new directory, or the refusal message
    bool refused;
};

const char* kUnc = "Cannot accept UNC path";
const char* kSyntax = "Invalid directory name syntax";
const char* kNotRelative = "Cannot accept path not relative to current directory";
const char* kDots = "Cannot accept relative path using dot notation";

const DirCase kDirCases[] = {
    {"C:\\share\\sub\\", "x", "C:\\share\\sub\\x\\", false},
    {"C:\\share\\sub\\", "x\\y\\", "C:\\share\\sub\\x\\y\\", false},
    {"C:\\share\\sub\\", "\\pub\\x", "C:\\pub\\x\\", false},
    {"C:\\share\\sub\\", "\\", "C:\\", false},
    {"C:\\share\\sub\\", "..", "C:\\share\\", false},
    {"C:\\", "..", "C:\\", false},
    {"C:\\share\\sub\\", ".", "C:\\share\\sub\\", false},
    {"C:\\share\\sub\\", "", "C:\\share\\sub\\", false},
    {"C:\\share\\sub\\", "D:", "D:\\", false},
    {"C:\\share\\sub\\", "C:", "C:\\share\\sub\\", false},
    {"C:\\share\\sub\\", "D:\\data", "D:\\data\\", false},
    {"C:\\share\\sub\\", "\\D:\\data", "D:\\data\\", false},
    {"C:\\share\\sub\\", "d:\\data", "d:\\data\\", false},
    {"C:\\share\\sub\\", "c:x", "c:\\share\\sub\\x\\", false},
    {"C:\\share\\sub\\", "D:..", "D:\\share\\", false},
    {"C:\\share\\sub\\", "C:\\share\\sub\\", "C:\\share\\sub\\", false},
    {"C:\\TEMP\\", "C:\\Shared", "C:\\Shared\\", false},
    {"C:\\TEMP\\", "pub", "C:\\TEMP\\pub\\", false},
    {"C:\\share\\sub\\", "D:x", kNotRelative, true},
    {"C:\\share\\sub\\", "..\\x", kDots, true},
    {"C:\\share\\sub\\", "sub\\..\\..", kDots, true},
    {"C:\\share\\sub\\", "x\\..", kDots, true},
    {"C:\\share\\sub\\", "\\share\\..", kDots, true},
    {"C:\\share\\sub\\", "\\.\\x", kDots, true},
    {"C:\\share\\sub\\", "name.", kDots, true},
    {"C:\\share\\sub\\", "a:b:c", kSyntax, true},
    {"C:\\share\\sub\\", "C:a:b", kSyntax, true},
    {"C:\\share\\sub\\", "\\\\host\\share", kUnc, true},
};

class ApplyDirectoryTest : public ::testing::TestWithParam<DirCase> {};

TEST_P(ApplyDirectoryTest, GivesDirectoryOrRefuses) {
    const DirCase& c = GetParam();
    if (!c.refused) {
        EXPECT_EQ(ApplyDirectory(c.current, c.arg), c.expected);
        return;
    }
    // A refusal is an exception, and its message reaches the client as reply text, so the wording
    // is compared and not just the type. ADD_FAILURE covers the case where nothing is thrown.
    try {
        ApplyDirectory(c.current, c.arg);
        ADD_FAILURE() << "accepted " << c.arg;
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, ApplyDirectoryTest, ::testing::ValuesIn(kDirCases));

TEST(ApplyDirectory, LongPathsAreKeptWhole) {
    // Two names of 300 characters make a path of more than 600, so a fixed buffer of a common path
    // length would cut it.
    std::string name(300, 'n');
    std::string dir = ApplyDirectory("C:\\share\\", name + "\\" + name);
    EXPECT_EQ(dir, "C:\\share\\" + name + "\\" + name + "\\");
}

TEST(ClientSetDirectory, RefusalLeavesDirectoryUnchanged) {
    // A client object without a server or connection is enough, since SetDirectory works on its
    // own fields.
    TFtpCtrlSocket client;
    EXPECT_EQ(client.Directory, "C:\\TEMP\\"); // a new client's directory
    client.SetDirectory("\\share\\sub");
    EXPECT_EQ(client.Directory, "C:\\share\\sub\\");
    // The new directory is worked out in full before it is stored, so an exception leaves the old
    // value in place.
    EXPECT_THROW(client.SetDirectory("..\\x"), std::runtime_error);
    EXPECT_EQ(client.Directory, "C:\\share\\sub\\");
}

// One file argument as the client sends it, with slashes or backslashes. For a row that raises,
// expected holds the message.
struct FileCase {
    const char* arg;
    const char* expected; // the path, or the error message
    bool raises;
};

const FileCase kFileCases[] = {
    {"file.txt", "C:\\share\\sub\\file.txt", false},
    {"/etc/x", "C:\\share\\etc\\x", false},       // "/" is the home
    {"/share/sub/x", "C:\\share\\sub\\x", false}, // already names a place in the home
    {"/", "C:\\share\\", false},
    {"d:\\x", "D:\\x", false},
    {"d:/x", "D:\\x", false},
    {"/C:/x", "C:\\x", false},
    {"c:x", "C:\\share\\sub\\x", false},
    {"\\\\host\\share\\f", "\\\\host\\share\\f", false},
    {"//host/share/f", "\\\\host\\share\\f", false},
    {"", "C:\\share\\sub\\", false},
    {"../x", "C:\\share\\sub\\..\\x", false}, // dots are not interpreted here
    {"d:x", "No current dir for 'D:'", true},
};

class BuildFilePathTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(BuildFilePathTest, GivesPathOrRaises) {
    const FileCase& c = GetParam();
    // Neither object is started or connected; only the client's HomeDir and the arguments decide
    // the result.
    TFtpServer server;
    TFtpCtrlSocket client;
    client.HomeDir = "C:\\share\\";
    if (!c.raises) {
        EXPECT_EQ(server.BuildFilePath(client, "C:\\share\\sub\\", c.arg), c.expected);
        return;
    }
    try {
        server.BuildFilePath(client, "C:\\share\\sub\\", c.arg);
        ADD_FAILURE() << "built a path for " << c.arg;
    } catch (const FtpServerException& e) {
        EXPECT_STREQ(e.what(), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, BuildFilePathTest, ::testing::ValuesIn(kFileCases));

TEST(BuildFilePath, OwnerMaySupplyThePath) {
    TFtpServer server;
    TFtpCtrlSocket client;
    std::string seenDir, seenName;
    // The handler is asked before the engine builds its own path. It gets the name with slashes
    // already turned into backslashes and without the slash in front of a drive, so "/C:/x"
    // arrives as "C:\x".
    server.OnBuildFilePath = [&](TFtpServer&, TFtpCtrlSocket&, const TFtpString& dir, const TFtpString& name,
                                 TFtpString& result) {
        seenDir = dir;
        seenName = name;
        if (name == "\\virtual") result = "C:\\elsewhere\\v.txt";
    };
    EXPECT_EQ(server.BuildFilePath(client, "C:\\share\\", "/virtual"), "C:\\elsewhere\\v.txt");
    EXPECT_EQ(seenDir, "C:\\share\\");
    EXPECT_EQ(seenName, "\\virtual");
    // an empty answer leaves the path to the engine, and the drive error still applies
    EXPECT_EQ(server.BuildFilePath(client, "C:\\share\\", "/C:/x"), "C:\\x");
    EXPECT_EQ(seenName, "C:\\x");
    // The handler leaves the result empty here too, so the engine's own rules run and raise for a
    // relative name on another drive.
    EXPECT_THROW(server.BuildFilePath(client, "C:\\share\\", "e:y"), FtpServerException);
}

// arg is a path with backslashes, and expected is either that path placed below home or arg
// unchanged.
struct RootedCase {
    const char* arg;
    const char* home;
    const char* expected;
};

// Only a path with a single leading backslash and no drive is moved. It is kept when it already
// names the home or something in it, compared by whole folder names: "\share\sub" stays, while
// "\shareOther" becomes C:\share\shareOther. A home with or without a closing backslash gives the
// same joined path.
const RootedCase kRootedCases[] = {
    {"\\", "C:\\share\\", "C:\\share\\"},
    {"\\sub folder\\x", "C:\\share\\", "C:\\share\\sub folder\\x"},
    {"\\sub", "C:\\share", "C:\\share\\sub"},
    {"\\share\\sub", "C:\\share\\", "\\share\\sub"},          // already inside: kept
    {"\\share", "C:\\share\\", "\\share"},                    // the home itself: kept
    {"\\Share\\sub", "C:\\share\\", "C:\\share\\Share\\sub"}, // another folder where case counts
    {"\\shareOther", "C:\\share\\", "C:\\share\\shareOther"},
    {"\\..\\etc", "C:\\share\\", "C:\\share\\..\\etc"}, // dots are left to the rules that check them
    {"\\x", "C:\\", "\\x"},                             // a home at the root holds everything
    {"x", "C:\\share\\", "x"},                          // relative: unchanged
    {"\\C:\\x", "C:\\share\\", "\\C:\\x"},              // drive forms: unchanged
    {"D:\\x", "C:\\share\\", "D:\\x"},
    {"\\\\host\\share", "C:\\share\\", "\\\\host\\share"}, // UNC: unchanged
    {"\\x", "", "\\x"},                                    // no home
    {"\\x", "\\\\host\\share\\", "\\x"},                   // a home without a drive letter
};

class RootedAtHomeTest : public ::testing::TestWithParam<RootedCase> {};

TEST_P(RootedAtHomeTest, PlacesRootedPathsBelowTheHome) {
    const RootedCase& c = GetParam();
    // The current directory is the same for all rows, and the last argument makes case count,
    // which is why "\Share\sub" is treated as lying outside the home.
    EXPECT_EQ(RootedAtHome(c.arg, "C:\\share\\sub\\", c.home, true), c.expected) << c.arg;
}

INSTANTIATE_TEST_SUITE_P(Rules, RootedAtHomeTest, ::testing::ValuesIn(kRootedCases));

// inside is the expected answer for path when names are compared as caseSensitive says.
struct HomeCase {
    const char* home;
    const char* path;
    bool caseSensitive;
    bool inside;
};

// Dots are resolved in the text before the comparison, in the home as well as in the path, so a
// path may leave the home and come back: C:\share\..\share\a is inside. The comparison then goes
// by whole folder names, so C:\shared\x does not match C:\share\. An empty home contains nothing,
// while a drive root contains everything on its own drive.
const HomeCase kHomeCases[] = {
    {"C:\\share\\", "C:\\share\\a.txt", true, true},
    {"C:\\share\\", "C:\\share", true, true},
    {"C:\\share\\", "C:\\share\\", true, true},
    {"C:\\share", "C:\\share\\sub\\x", true, true},
    {"C:\\share\\", "C:\\share\\*.*", true, true},
    {"C:\\share\\", "C:\\shared\\x", true, false},
    {"C:\\share\\", "C:\\share\\..\\x", true, false},
    {"C:\\share\\", "C:\\share\\..\\..", true, false},
    {"C:\\share\\", "C:\\share\\sub\\..\\a", true, true},
    {"C:\\share\\", "C:\\share\\.\\a", true, true},
    {"C:\\share\\", "C:\\share\\..\\share\\a", true, true},
    {"C:\\share\\", "C:\\..\\share\\a", true, true}, // ".." stops at the root
    {"C:\\share\\", "C:\\share\\\\a", true, true},
    {"C:\\share\\", "C:\\Share\\a", true, false}, // another folder on a case-sensitive system
    {"C:\\share\\", "C:\\Share\\a", false, true},
    {"C:\\share\\", "c:\\share\\a", true, true}, // drive letters never count case
    {"C:\\share\\", "D:\\share\\a", true, false},
    {"C:\\", "C:\\anything\\x", true, true},
    {"C:\\", "D:\\x", true, false},
    {"", "C:\\x", true, false},
    {"C:\\sh\\..\\share\\", "C:\\share\\x", true, true},
};

class IsInsideHomeDirTest : public ::testing::TestWithParam<HomeCase> {};

// The function works on the text alone, so none of these folders has to exist on the machine.
TEST_P(IsInsideHomeDirTest, Decides) {
    const HomeCase& c = GetParam();
    EXPECT_EQ(IsInsideHomeDir(c.path, c.home, c.caseSensitive), c.inside) << c.home << " / " << c.path;
}

INSTANTIATE_TEST_SUITE_P(Rules, IsInsideHomeDirTest, ::testing::ValuesIn(kHomeCases));

TEST(IsInsideHomeDir, ClientUsesItsHomeDir) {
    TFtpCtrlSocket client;
    client.HomeDir = "C:\\share\\";
    EXPECT_TRUE(client.IsInsideHomeDir("C:\\share\\x"));
    EXPECT_FALSE(client.IsInsideHomeDir("C:\\share\\..\\x"));
    // The client takes the case rule from kCaseSensitiveNames instead of an argument, so the
    // expected answer depends on the platform the test is built for.
    EXPECT_EQ(client.IsInsideHomeDir("C:\\SHARE\\x"), !kCaseSensitiveNames);
}

TEST(DrivePart, LettersAndUncNames) {
    EXPECT_EQ(DrivePart("C:\\x"), "C:");
    EXPECT_EQ(DrivePart("d:"), "d:");
    // For a UNC name, host and share together stand in for the drive; folders after them are left
    // out. With the host alone, that is all there is to return.
    EXPECT_EQ(DrivePart("\\\\srv\\share\\dir\\f"), "\\\\srv\\share");
    EXPECT_EQ(DrivePart("\\\\srv\\share"), "\\\\srv\\share");
    EXPECT_EQ(DrivePart("\\\\srv"), "\\\\srv");
    // A rooted or relative path has no drive part and gives an empty string, not an error.
    EXPECT_EQ(DrivePart("\\x"), "");
    EXPECT_EQ(DrivePart("x"), "");
}

} // namespace
