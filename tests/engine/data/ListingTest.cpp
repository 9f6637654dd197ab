// LIST and NLST over real loopback connections.
#include "DataTestFixture.h"
#include "EventPump.h"

#include <QBuffer>

#include <algorithm>
#include <ctime>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>

namespace {

// Splits a listing at CR LF and sorts the lines, because a folder gives its entries in no fixed
// order. A tail without CR LF is marked, so "a\r\nb" becomes "a" and "b<no CR LF>" and fails a
// comparison with the plain name.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Each test starts with the same small home folder: readme.txt of 1234 bytes with a fixed time,
// the one-byte file notes, and the directory sub holding inner.bin.
class ListingTest : public DataModeTest {
protected:
    void SetUp() override {
        DataModeTest::SetUp();
        WriteFile("readme.txt", std::string(1234, 'r'));
        // The current year makes the listing show 09:07 instead of a year, so the whole line can
        // be compared with a literal.
        SetTime("readme.txt", CurrentYear(), 1, 5, 9, 7);
        ::mkdir(Native("sub").c_str(), 0755);
        WriteFile("sub/inner.bin", "12345");
        WriteFile("notes", "n");
    }
    static int CurrentYear() {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        return tm.tm_year + 1900;
    }
    void SetTime(const std::string& name, int year, int month, int day, int hour, int minute) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        // Lets mktime find out whether daylight saving applies on that date. A fixed 0 would shift
        // summer times by an hour wherever clocks are changed.
        tm.tm_isdst = -1;
        // utimes takes the access time first and the modification time second; both get the same
        // moment.
        struct timeval tv[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
        // A failed assertion leaves just this helper; the calling test goes on, already marked as
        // failed.
        ASSERT_EQ(::utimes(Native(name).c_str(), tv), 0);
    }
};
BRINDLE_BOTH_MODES(ListingTest);

TEST_P(ListingTest, DetailedListingOfTheCurrentDirectory) {
    auto t = Download("LIST", Passive());
    EXPECT_EQ(t.first, "150 Opening data connection for directory list.");
    EXPECT_EQ(t.last, "226 File sent ok");
    auto lines = Lines(t.data);
    ASSERT_EQ(lines.size(), 5u) << t.data; // ".", "..", notes, readme.txt, sub
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "-rw-rw-rw-   1 ftp      ftp         1234 Jan 05 09:07 readme.txt"),
              lines.end())
        << t.data;
    int dirs = 0;
    for (const auto& l : lines) {
        if (l[0] == 'd') {
            ++dirs;
            // Only the 41 characters before the month are compared, since the times of these
            // directories are whatever the run gave them.
            EXPECT_EQ(l.substr(0, 41), "drw-rw-rw-   1 ftp      ftp            0 ") << l;
        }
    }
    EXPECT_EQ(dirs, 3); // ".", ".." and sub
}

TEST_P(ListingTest, OlderEntriesShowTheYear) {
    SetTime("notes", CurrentYear() - 1, 12, 31, 12, 0);
    auto t = Download("LIST notes", Passive());
    // The year form puts two blanks after the day, because the year is one character shorter than
    // "12:00".
    EXPECT_EQ(t.data, "-rw-rw-rw-   1 ftp      ftp            1 Dec 31  " +
                          std::to_string(CurrentYear() - 1) + " notes\r\n");
}

TEST_P(ListingTest, EveryEntryShowsItsOwnTime) {
    // Entries sharing a time and entries with times of their own, in whatever order the folder
    // gives them: no line may show the time of another entry.
    struct Case {
        const char* name;
        int month, day, hour, minute;
        const char* shown;
    } cases[] = {
        {"a", 3, 3, 10, 10, "Mar 03 10:10"}, {"b", 4, 4, 11, 11, "Apr 04 11:11"},
        {"c", 3, 3, 10, 10, "Mar 03 10:10"}, {"d", 5, 6, 7, 8, "May 06 07:08"},
        {"e", 4, 4, 11, 11, "Apr 04 11:11"},
    };
    ::mkdir(Native("times").c_str(), 0755);
    for (const auto& c : cases) {
        WriteFile(std::string("times/") + c.name, "x");
        // The time is set after the file is written, since writing would move it to the present
        // again.
        SetTime(std::string("times/") + c.name, CurrentYear(), c.month, c.day, c.hour, c.minute);
    }
    auto t = Download("LIST times", Passive());
    for (const auto& c : cases)
        EXPECT_NE(t.data.find(std::string(c.shown) + " " + c.name + "\r\n"), std::string::npos)
            << c.name << "\n"
            << t.data;
}

TEST_P(ListingTest, NameListing) {
    auto t = Download("NLST", Passive());
    EXPECT_EQ(t.last, "226 File sent ok");
    EXPECT_EQ(Lines(t.data), (std::vector<std::string>{".", "..", "notes", "readme.txt", "sub"}));
    EXPECT_EQ(ServerClient().LastCommand, ckNlst);
}

TEST_P(ListingTest, ArgumentsOptionsAndPatterns) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"NLST sub", {".", "..", "inner.bin"}}, // a directory lists its contents
        {"NLST sub/", {".", "..", "inner.bin"}},
        {"NLST /" + HomeNative().substr(1) + "/sub", {".", "..", "inner.bin"}},
        {"NLST -la", {".", "..", "notes", "readme.txt", "sub"}},
        {"NLST -l sub", {".", "..", "inner.bin"}},
        {"NLST *.txt", {"readme.txt"}},
        {"NLST *.*", {".", "..", "notes", "readme.txt", "sub"}}, // names without a full stop too
        {"NLST ????s", {"notes"}},
        {"NLST sub\\*.bin", {"inner.bin"}},
        {"NLST notes", {"notes"}},
        {"NLST nothing*", {HomeEngine() + "nothing* not found"}}, // a folder that is there, matching nothing
    };
    for (const auto& [command, expected] : cases) {
        auto t = Download(command, Passive());
        EXPECT_EQ(t.last, "226 File sent ok") << command;
        EXPECT_EQ(Lines(t.data), expected) << command;
    }
}

TEST_P(ListingTest, WhatIsNotThereIsAFailureNotAnEntry) {
    for (const char* command : {"NLST missing", "LIST missing", "LIST sub/missing/", "NLST missing/*.txt",
                                "LIST readme.txt/", "LIST /missing"}) {
        // The commands go out without a data connection being prepared, and the answer is still
        // 550 rather than 451: the path is looked up before the data address is needed.
        EXPECT_EQ(Ctl.Cmd(command), "550 Failed: No such file or directory.") << command;
        EXPECT_EQ(ServerClient().DataStream, nullptr) << command;
    }
}

// tools.exe is made with the same mode as sub, which lists without x bits, so the x comes from the
// name. The files are empty to give a size of 0, which leaves the permission column to tell the
// entries apart.
TEST_P(ListingTest, ProgramsAndReadOnlyEntries) {
    ::mkdir(Native("tools.exe").c_str(), 0755);
    WriteFile("run.BAT", "");
    WriteFile("locked", "");
    ::chmod(Native("locked").c_str(), 0444);
    auto t = Download("LIST", Passive());
    std::string data = t.data;
    EXPECT_NE(data.find("drwxrwxrwx   1 ftp      ftp            0 "), std::string::npos) << data;
    EXPECT_NE(data.find("-rwxrwxrwx   1 ftp      ftp            0 "), std::string::npos) << data;
    EXPECT_NE(data.find("-r--r--r--   1 ftp      ftp            0 "), std::string::npos) << data;
}

TEST_P(ListingTest, Refusals) {
    EXPECT_EQ(Ctl.Cmd("LIST d:x"), "451 Failed: No current dir for 'D:'.");
    EXPECT_EQ(Ctl.Cmd("LIST .."), "451 Failed: No permission.");
    EXPECT_EQ(Ctl.Cmd("LIST /C:/"), "451 Failed: No permission.");
    // sub/.. is the home folder again, so the second ".." would step above it.
    EXPECT_EQ(Ctl.Cmd("NLST sub/../.."), "451 Failed: No permission.");
    EXPECT_FALSE(ServerClient().DataStream) << "no listing stream is left behind";
    // the client can go on listing
    auto t = Download("NLST sub", Passive());
    EXPECT_EQ(Lines(t.data), (std::vector<std::string>{".", "..", "inner.bin"}));
}

TEST_P(ListingTest, ZeroByteInTheArgumentDoesNotListTheParentFolder) {
    // "..<NUL>" passes the home-folder check as a name of its own; cut at the zero byte it would
    // be the home folder's parent, whose listing shows the home folder itself.
    const std::string home = HomeNative().substr(HomeNative().rfind('/') + 1);
    // The explicit lengths keep the zero byte, where a plain literal would end at it: 3 for two
    // full stops and the zero byte, 7 with "/sub" added.
    for (const std::string& argument : {std::string("..\0", 3), std::string("..\0/sub", 7)}) {
        auto t = Download("NLST " + argument, Passive());
        const auto names = Lines(t.data);
        // Either a refusal or a listing of something else passes; what counts is that the home
        // folder's own name does not turn up.
        EXPECT_EQ(std::find(names.begin(), names.end(), home), names.end()) << t.first << " | " << t.data;
    }
}

TEST_P(ListingTest, OwnerSuppliesOrChangesTheListing) {
    QBuffer own;
    own.setData("skip me|virtual line\r\n");
    own.open(QIODevice::ReadOnly);
    // The stream is sent from its current position: "skip me|" takes 8 bytes, so the client
    // receives just "virtual line".
    own.seek(8);
    bool altered = false;
    Server().OnBuildDirectory = [&](TFtpServer&, TFtpCtrlSocket& c, TFtpString& dir, bool detailed) {
        EXPECT_TRUE(detailed);
        // A stream set here replaces the built listing, and OnAlterDirectory is then not called.
        // Changing dir instead makes the server list that other folder.
        if (dir == "virtual") c.DataStream = &own;
        if (dir == "elsewhere") dir = "sub";
    };
    Server().OnAlterDirectory = [&](TFtpServer&, TFtpCtrlSocket& c, TFtpString& dir, bool) {
        altered = true;
        EXPECT_EQ(dir, "sub");
        // The built listing is still open for writing at this point, so these 7 bytes arrive after
        // its last entry.
        c.DataStream->write("extra\r\n", 7);
    };
    Server().OnRetrSessionClosed = [&](TFtpServer&, TFtpCtrlSocket& c, TAsyncSocket&, uint16_t) {
        // The buffer lives on this test's stack, so the pointer is taken back from the server when
        // the session closes.
        if (c.DataStream == &own) c.DataStream = nullptr;
    };
    auto t = Download("LIST virtual", Passive());
    EXPECT_EQ(t.data, "virtual line\r\n");
    EXPECT_FALSE(altered);
    t = Download("LIST elsewhere", Passive());
    EXPECT_TRUE(altered);
    EXPECT_NE(t.data.find(" inner.bin\r\n"), std::string::npos) << t.data;
    EXPECT_EQ(t.data.substr(t.data.size() - 7), "extra\r\n");
}

TEST_P(ListingTest, ListingClearsTheRestartOffset) {
    Ctl.Cmd("REST 5");
    Download("NLST", Passive());
    // A leftover 5 would carry over to the next download and cut its first five bytes.
    EXPECT_EQ(ServerClient().RestartPos, 0);
}

TEST_F(DataFixture, ListingNeedsALogin) {
    // A second connection is needed because the fixture's own client is already logged in.
    ScriptedClient other;
    ASSERT_TRUE(other.Connect(FSrv.Port()));
    other.ReadLine();
    EXPECT_EQ(other.Cmd("LIST"), "530 Please login with USER and PASS.");
    EXPECT_EQ(other.Cmd("NLST"), "530 Please login with USER and PASS.");
}

// Neither PASV nor PORT was sent, so there is nowhere to send the listing. The failure must come
// as the command's own reply and leave no stream behind.
TEST_F(DataFixture, ListingWithoutDataAddressFailsInTheCommand) {
    std::string reply = Ctl.Cmd("LIST");
    EXPECT_EQ(reply.rfind("451 Failed: ", 0), 0u) << reply;
    EXPECT_FALSE(ServerClient().DataStream);
}

} // namespace
