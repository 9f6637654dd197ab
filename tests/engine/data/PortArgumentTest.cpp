/*
 * Tests the reading of a PORT argument at two levels: ParsePortArgument for the whole list, with
 * the peer's address and the port limits checked, and the number readers beneath it.
 * ReadListNumber reports a bad character by returning false, while the server's GetInteger throws.
 * Both move the caller's position past the comma, so repeated calls walk through the list.
 */
#include "PortArgument.h"
#include "FtpServer.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(PortArgument, Reads) {
    struct Case {
        const char* text;
        const char* peer;
        const char* addr; // nullptr: refused
        // Fifth number times 256 plus the sixth, accepted from 1024 to 65535: 4,0 gives exactly
        // 1024, 3,255 gives 1023 and is refused, and 1,1000 gives 1256 although the sixth number
        // is above 255.
        int port;
    } cases[] = {
        {"10,0,0,5,4,1", "10.0.0.5", "10.0.0.5", 1025},
        {"10, 0 ,0,5 , 4,1", "10.0.0.5", "10.0.0.5", 1025},
        {"10,0,0,5,4", "10.0.0.5", "10.0.0.5", 1024},
        {"10,0,0,5,4,1,99", "10.0.0.5", "10.0.0.5", 1025},
        {"10,0,0,5,4,1,x", "10.0.0.5", "10.0.0.5", 1025},
        {"127,0,0,1,\t255,255", "127.0.0.1", "127.0.0.1", 65535},
        {"127,0,0,1,1,1000", "127.0.0.1", "127.0.0.1", 1256},
        {"127,0,0,1,4,0", "127.0.0.1", "127.0.0.1", 1024},
        {"127,0,0,1,1,300", "127.0.0.1", nullptr, 0}, // 556: below 1024, a well-known port
        {"127,0,0,1,0,80", "127.0.0.1", nullptr, 0},
        {"127,0,0,1,3,255", "127.0.0.1", nullptr, 0}, // 1023
        {"10;0;0;5;4;1", "10.0.0.5", nullptr, 0},
        {"10,0,0,6,4,1", "10.0.0.5", nullptr, 0},
        {"", "10.0.0.5", nullptr, 0},
        {"", "0.0.0.0", nullptr, 0},                     // port 0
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
        // A null address marks a refusal; the port of such a row is not compared.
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
    EXPECT_EQ(pos, 5u);
    ASSERT_TRUE(ReadListNumber(pos, " 12 , 7", v));
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(pos, 7u);
    ASSERT_TRUE(ReadListNumber(pos, " 12 , 7", v)); // past the end: 0
    EXPECT_EQ(v, 0u);
    // From position 7 the short text would count as already read to its end, and the semicolon
    // would not be seen.
    pos = 0;
    EXPECT_FALSE(ReadListNumber(pos, "3;", v));
}

TEST(PortArgument, GetIntegerOfTheServer) {
    // Positions count from 1 here, so the results are one higher than ReadListNumber's for the
    // same text: 6 and 8 instead of 5 and 7.
    int pos = 1;
    EXPECT_EQ(TFtpServer::GetInteger(pos, " 12 , 7"), 12);
    EXPECT_EQ(pos, 6);
    EXPECT_EQ(TFtpServer::GetInteger(pos, " 12 , 7"), 7);
    EXPECT_EQ(pos, 8);
    pos = 1;
    EXPECT_EQ(TFtpServer::GetInteger(pos, "99999999999999999999999"), INT_MAX); // no wrap-around
    pos = 1;
    try {
        // The digit alone would be fine; the semicolon behind it is neither a blank nor a comma,
        // and that makes the call throw.
        TFtpServer::GetInteger(pos, "3;4");
        ADD_FAILURE();
    } catch (const FtpServerException& e) {
        EXPECT_STREQ(e.what(), "GetInteger: unexpected char");
    }
}

} // namespace
