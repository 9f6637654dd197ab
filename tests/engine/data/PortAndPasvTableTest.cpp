/*
 * Tests the reading of a PORT argument and the table that hands out passive ports.
 * ParsePortArgument turns a comma list into an address and a port and refuses an address that
 * differs from the peer's; ReadListNumber reads one number of such a list and moves the position
 * on. TPasvPortTable gives the lowest free port of its range as text, and its range may change
 * only as long as no taken port is lost.
 */
#include "PasvPortTable.h"
#include "PortArgument.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(PortArgument, Reads) {
    struct Case {
        const char* text;
        const char* peer;
        const char* addr; // nullptr: refused
        // The port is the fifth number times 256 plus the sixth: 4,1 gives 1025, and a missing
        // sixth number counts as 0, so 4 alone gives 1024. The sixth may exceed 255 while the sum
        // fits, as in 1,300 for 556.
        int port;
    } cases[] = {
        {"10,0,0,5,4,1", "10.0.0.5", "10.0.0.5", 1025},
        {"10, 0 ,0,5 , 4,1", "10.0.0.5", "10.0.0.5", 1025},
        {"10,0,0,5,4", "10.0.0.5", "10.0.0.5", 1024},
        {"10,0,0,5,4,1,99", "10.0.0.5", "10.0.0.5", 1025},
        {"10,0,0,5,4,1,x", "10.0.0.5", "10.0.0.5", 1025},
        {"127,0,0,1,\t255,255", "127.0.0.1", "127.0.0.1", 65535},
        {"127,0,0,1,1,300", "127.0.0.1", "127.0.0.1", 556},
        {"10;0;0;5;4;1", "10.0.0.5", nullptr, 0},
        {"10,0,0,6,4,1", "10.0.0.5", nullptr, 0},
        {"", "10.0.0.5", nullptr, 0},
        {"", "0.0.0.0", "0.0.0.0", 0},
        {"010,0,0,5,4,1", "10.0.0.5", "10.0.0.5", 1025}, // numbers, not texts
        {"10,0,0,5,256,0", "10.0.0.5", nullptr, 0},      // port above 65535
        {"10,0,0,5,255,256", "10.0.0.5", nullptr, 0},    // port above 65535
        {"10,0,0,5,0,70000", "10.0.0.5", nullptr, 0},
        {"10,0,0,5,99999999999999999999999999,1", "10.0.0.5", nullptr, 0},
        {"10,0,0,5,-4,1", "10.0.0.5", nullptr, 0},
        {"10 0,0,5,4,1", "10.0.0.5", nullptr, 0},
    };
    for (const auto& c : cases) {
        auto target = ParsePortArgument(c.text, c.peer);
        if (c.addr) {
            ASSERT_TRUE(target.has_value()) << c.text;
            EXPECT_EQ(target->addr, c.addr) << c.text;
            EXPECT_EQ(target->port, c.port) << c.text;
        } else {
            EXPECT_FALSE(target.has_value()) << c.text;
        }
    }
}

TEST(PortArgument, ReadListNumberStepsOverTheComma) {
    size_t pos = 0;
    uint64_t v = 0;
    ASSERT_TRUE(ReadListNumber(pos, " 12 , 7", v));
    EXPECT_EQ(v, 12u);
    // Index 4 holds the comma, so the next call starts right behind it, at the blank before the 7.
    EXPECT_EQ(pos, 5u);
    ASSERT_TRUE(ReadListNumber(pos, " 12 , 7", v));
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(pos, 7u);
    ASSERT_TRUE(ReadListNumber(pos, " 12 , 7", v)); // past the end: 0
    EXPECT_EQ(v, 0u);
    pos = 0;
    EXPECT_FALSE(ReadListNumber(pos, "3;", v));
}

TEST(PasvPortTable, TakesLowestFreePortAndGivesBack) {
    TPasvPortTable t;
    EXPECT_EQ(t.Take(), "0"); // not in force: any port
    t.SetStart(62152);
    EXPECT_EQ(t.Take(), "0"); // size 0: still not in force
    t.SetSize(3);
    EXPECT_EQ(t.Take(), "62152");
    EXPECT_EQ(t.Take(), "62153");
    EXPECT_EQ(t.Take(), "62154");
    // A range in force with no port left gives an empty text, unlike the "0" that leaves the
    // choice open.
    EXPECT_EQ(t.Take(), "");
    t.Release(62153);
    EXPECT_FALSE(t.IsTaken(62153));
    EXPECT_EQ(t.Take(), "62153");
    t.Release(62151); // outside: ignored
    t.Release(62155);
    t.Release(0);
    EXPECT_TRUE(t.IsTaken(62152));
    EXPECT_TRUE(t.IsTaken(62154));
}

TEST(PasvPortTable, CheckedSetters) {
    TPasvPortTable t;
    EXPECT_THROW(t.SetStart(65536), std::range_error);
    EXPECT_THROW(t.SetStart(-1), std::range_error);
    EXPECT_THROW(t.SetSize(65536), std::range_error);
    // EXPECT_THROW checks only the type, so the message needs a catch of its own.
    try {
        t.SetStart(65536);
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "Invalid PasvPortRangeStart 65536.");
    }
    try {
        t.SetSize(-3);
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "Invalid PasvPortRangeSize -3.");
    }
    t.SetStart(1000);
    t.SetSize(10);
    // Takes 1000 to 1007, the lowest eight of the ten ports.
    for (int i = 0; i < 8; ++i)
        t.Take();
    for (int i = 0; i < 7; ++i)
        t.Release(1000 + i); // only 1007 stays taken
    try {
        // Five ports would end at 1004 and leave the taken 1007 outside.
        t.SetSize(5);
        ADD_FAILURE() << "shrinking over a taken port";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to change PasvPortRangeSize when port is in use.");
    }
    // The refused change has left the old size in place.
    EXPECT_EQ(t.Size(), 10);
    t.SetSize(20); // growing always works
    EXPECT_EQ(t.Size(), 20);
    EXPECT_TRUE(t.IsTaken(1007));
    t.SetSize(8); // 1007 still inside
    try {
        t.SetStart(1001);
        ADD_FAILURE() << "moving the start while a port is taken";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to change PasvPortRangeStart when port is in use.");
    }
    t.SetStart(1000); // same value: nothing to check
    t.Release(1007);
    // With 1007 given back nothing is taken, so the start may move now.
    t.SetStart(2000);
    t.SetSize(2);
    EXPECT_EQ(t.Take(), "2000");
}

TEST(PasvPortTable, RangeEndingAboveThePortLimit) {
    TPasvPortTable t;
    t.SetStart(65530);
    t.SetSize(6);
    // The last port is start plus size minus one: 65530 + 6 - 1 is 65535, still valid, while size
    // 7 reaches 65536. The setter accepts both sizes; only this query tells them apart.
    EXPECT_FALSE(t.EndsAbovePortLimit());
    t.SetSize(7);
    EXPECT_TRUE(t.EndsAbovePortLimit());
}

} // namespace
