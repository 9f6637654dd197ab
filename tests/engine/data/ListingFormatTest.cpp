/*
 * Checks the text side of directory listings with no server and no folder involved. Entries are
 * built in memory and passed, with a broken-down time and a current year, to the line formatter,
 * and the result is compared with literal text. The wildcard matcher and the option stripper are
 * driven from tables of inputs and expected results. The tests share nothing but the entry
 * builder, so they can run in any order.
 */
#include "ListingFormat.h"

#include <gtest/gtest.h>

namespace {

FileSystem::Entry MakeEntry(const char* name, int64_t size, bool isDir = false, bool readOnly = false) {
    FileSystem::Entry e;
    e.name = name;
    e.size = size;
    e.isDir = isDir;
    e.readOnly = readOnly;
    return e;
}

// An entry of the current year shows hour and minute; one of another year shows the year, padded
// to the same five columns. The x bits follow an .exe, .bat or .com ending in either letter case,
// for directories too, while a file named just "exe" gets none. A read-only entry loses its w
// bits, and a directory shows size 0 even when its entry says 4096.
TEST(FormatListingLine, ColumnsAndPermissions) {
    struct Case {
        FileSystem::Entry entry;
        ListingTime time;
        const char* line;
    } cases[] = {
        {MakeEntry("readme.txt", 1234),
         {2004, 1, 5, 9, 7},
         "-rw-rw-rw-   1 ftp      ftp         1234 Jan 05 09:07 readme.txt\r\n"},
        {MakeEntry("sub", 4096, true),
         {2003, 12, 31, 23, 0},
         "drw-rw-rw-   1 ftp      ftp            0 Dec 31  2003 sub\r\n"},
        {MakeEntry("setup.exe", 65536, false, true),
         {2004, 3, 9, 23, 59},
         "-r-xr-xr-x   1 ftp      ftp        65536 Mar 09 23:59 setup.exe\r\n"},
        {MakeEntry("run.BAT", 1),
         {2004, 6, 1, 0, 0},
         "-rwxrwxrwx   1 ftp      ftp            1 Jun 01 00:00 run.BAT\r\n"},
        {MakeEntry("x.Com", 0, false, true),
         {2004, 7, 1, 0, 0},
         "-r-xr-xr-x   1 ftp      ftp            0 Jul 01 00:00 x.Com\r\n"},
        {MakeEntry("tools.exe", 0, true),
         {2004, 8, 1, 12, 30},
         "drwxrwxrwx   1 ftp      ftp            0 Aug 01 12:30 tools.exe\r\n"},
        {MakeEntry("ro", 0, true, true),
         {1999, 2, 28, 1, 2},
         "dr--r--r--   1 ftp      ftp            0 Feb 28  1999 ro\r\n"},
        {MakeEntry("exe", 5),
         {2004, 9, 1, 1, 1},
         "-rw-rw-rw-   1 ftp      ftp            5 Sep 01 01:01 exe\r\n"},
        // 64-bit sizes: 4 GiB + 1 still fits the 11 columns, a larger one widens the line
        {MakeEntry("big.iso", 4294967297LL),
         {2004, 10, 2, 3, 4},
         "-rw-rw-rw-   1 ftp      ftp   4294967297 Oct 02 03:04 big.iso\r\n"},
        {MakeEntry("huge", 123456789012345LL),
         {2004, 11, 3, 4, 5},
         "-rw-rw-rw-   1 ftp      ftp  123456789012345 Nov 03 04:05 huge\r\n"},
        {MakeEntry("a name with blanks", 7),
         {2004, 12, 24, 18, 0},
         "-rw-rw-rw-   1 ftp      ftp            7 Dec 24 18:00 a name with blanks\r\n"},
    };
    // The current year is 2004 for all cases, so just the entries of 2003 and 1999 take the year
    // form.
    for (const auto& c : cases)
        EXPECT_EQ(FormatListingLine(c.entry, c.time, 2004), c.line);
}

TEST(FormatListingLine, HiddenEntryIsLeftOut) {
    auto e = MakeEntry("secret", 1);
    e.hidden = true;
    // A hidden entry gives an empty string, without even a CR LF.
    EXPECT_EQ(FormatListingLine(e, ListingTime{2004, 1, 1, 0, 0}, 2004), "");
}

TEST(FormatListingLine, UsesLocalTimeOfTheEntry) {
    auto e = MakeEntry("f", 1);
    // It is the middle of the month, so the year and month hold in every time zone. Day, hour and
    // minute depend on the machine's zone and are left unchecked.
    e.mtime = 1700000000; // a moment in November 2023
    ListingTime t = LocalListingTime(e.mtime);
    EXPECT_EQ(t.year, 2023);
    EXPECT_EQ(t.month, 11);
    std::string line = FormatListingLine(e, t, 2023);
    // The columns before the month take 41 characters as long as the size fits its 11 columns.
    EXPECT_EQ(line.substr(0, 41), "-rw-rw-rw-   1 ftp      ftp            1 ");
    EXPECT_EQ(line.substr(41, 4), "Nov ");
    EXPECT_EQ(line.substr(line.size() - 4), " f\r\n");
}

// Matching respects letter case, "?" takes exactly one character, and a ".*" at the end also
// accepts a name without a full stop. For "abcbc" against "a*bc" the star must not settle for the
// first "bc": it has to stretch over "bc" so that the pattern ends where the name does.
TEST(Wildcard, Matches) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"readme.txt", "*.txt", true},
        {"readme.txt", "*.TXT", false},
        {"readme", "*.*", true},
        {"readme.txt", "*.*", true},
        {".", "*.*", true},
        {"a.b.c", "*.c", true},
        {"readme", "*", true},
        {"", "*", true},
        {"ab", "a?", true},
        {"a", "a?", false},
        {"abc", "a?c", true},
        {"abc", "a*c", true},
        {"abcbc", "a*bc", true},
        {"abcbd", "a*bc", false},
        {"report", "rep*.*", true},
        {"data.csv", "d*.c*", true},
        {"x.txt", "x.txt", true},
        {"x.txt", "y.txt", false},
        {"notes", "*.txt", false},
        {"ab", "a*b*", true},
        {"a.txt.bak", "*.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.match) << c.name << " vs " << c.pattern;
}

TEST(Wildcard, HasWildcard) {
    EXPECT_TRUE(HasWildcard("*.txt"));
    EXPECT_TRUE(HasWildcard("a?"));
    EXPECT_FALSE(HasWildcard("sub"));
}

// Words that start with a hyphen are dropped from the front together with the blanks after them,
// so "-a  sub\x" leaves "sub\x". A hyphen inside a name is no option, and a leading blank without
// an option stays.
TEST(ListingOptions, LeadingOptionsAreDropped) {
    const std::pair<const char*, const char*> cases[] = {
        {"-l", ""},
        {"-la", ""},
        {"-a -l", ""},
        {"-la sub", "sub"},
        {"-l *.txt", "*.txt"},
        {"sub", "sub"},
        {"", ""},
        {"-a  sub\\x", "sub\\x"},
        {"a-b", "a-b"},
        {" x", " x"},
    };
    for (const auto& [params, rest] : cases)
        EXPECT_EQ(StripListingOptions(params), rest) << params;
}

} // namespace
