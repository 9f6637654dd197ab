// Hostile input on the control connection: clients that send binary junk and vanish in the middle
// of a line, and lines at and beyond the edge of the receive buffer in any chunking.
#include "EventPump.h"
#include "FtpTestServer.h"
#include "OpenDescriptors.h"
#include "PassivePorts.h"
#include "ScriptedClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(HostileInput, JunkSendersVanishingMidLineLeaveAWellBehavedClientServed) {
    FtpTestServer srv;
    // every client comes from 127.0.0.1, and none of the junk senders may make room for another
    srv.Server().Limits.maxClientsPerAddress = 0;
    srv.Server().Limits.maxNotLoggedIn = srv.Server().Limits.maxNotLoggedInPerNetwork =
        srv.Server().Limits.maxNotLoggedInPerAddress = 0;
    srv.Start();
    ScriptedClient good;
    ASSERT_TRUE(good.Connect(srv.Port()));
    ASSERT_EQ(good.ReadLine(), "220 FTP Server ready.");
    ASSERT_TRUE(good.Login("good", "secret"));
    const int fdsBefore = OpenFdCount();

    std::mt19937 rng(9);
    std::vector<std::unique_ptr<ScriptedClient>> junk;
    for (int i = 0; i < 100; ++i) {
        junk.push_back(std::make_unique<ScriptedClient>());
        ASSERT_TRUE(junk.back()->Connect(srv.Port())) << i;
        // Greeted before the next one comes: the listener's queue holds only a few at a time.
        ASSERT_EQ(junk.back()->ReadLine(), "220 FTP Server ready.") << i;
    }
    ASSERT_TRUE(PumpUntil([&] { return srv.Server().ClientCount() == 101; }));
    for (int i = 0; i < 100; ++i) {
        // Any bytes (line ends, zero bytes, telnet escapes, bytes above 127), up to past the
        // buffer's size, ending in the middle of a line.
        std::string bytes(std::uniform_int_distribution<size_t>(1, 5000)(rng), '\0');
        for (char& b : bytes)
            b = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
        if (i % 10 == 0) bytes = "USER junk\r\nPASS secret\r\nRETR " + bytes; // some log in first
        if (bytes.back() == '\n') bytes.back() = 'x';
        junk[i]->SendRaw(bytes);
        if (i % 2)
            junk[i]->Reset();
        else
            junk[i]->Close();
        if (i % 10 == 9) {
            EXPECT_EQ(good.Cmd("NOOP"), "200 Ok. Parameter was ''.") << "after client " << i;
        }
    }
    junk.clear();
    ASSERT_TRUE(PumpUntil([&] { return srv.Server().ClientCount() == 1; })) << srv.Server().ClientCount();
    std::string pwd = good.Cmd("PWD");
    EXPECT_EQ(pwd.rfind("257 \"/C:/", 0), 0u) << pwd;
    int now = -1;
    EXPECT_TRUE(PumpUntil([&] { return (now = OpenFdCount()) == fdsBefore; })) << now << " vs " << fdsBefore;
}

// ---------------------------------------------------------------------------------------------
// Line lengths around the receive buffer's size (RcvSize 2048): a line with its LF may take
// RcvSize - 1 bytes; one byte more overflows the buffer.

struct LineCase {
    const char* name;
    size_t total;    // bytes of the line with its line end
    const char* end; // "\n" or "\r\n"
    bool fits;
};

const LineCase kLineCases[] = {
    {"RcvSizeMinus2Lf", 2046, "\n", true},         {"RcvSizeMinus1Lf", 2047, "\n", true},
    {"RcvSizeMinus1CrLf", 2047, "\r\n", true},     {"RcvSizeLf", 2048, "\n", false},
    {"RcvSizeCrLf", 2048, "\r\n", false},          {"RcvSizePlus1Lf", 2049, "\n", false},
    {"FourTimesRcvSizeCrLf", 8192, "\r\n", false},
};
const size_t kChunks[] = {0, 1, 100, 2047}; // 0: all in one send

class LineLengthTest : public ::testing::TestWithParam<std::tuple<LineCase, size_t>> {};

INSTANTIATE_TEST_SUITE_P(Cases, LineLengthTest,
                         ::testing::Combine(::testing::ValuesIn(kLineCases), ::testing::ValuesIn(kChunks)),
                         [](const ::testing::TestParamInfo<std::tuple<LineCase, size_t>>& i) {
                             size_t chunk = std::get<1>(i.param);
                             return std::string(std::get<0>(i.param).name) +
                                    (chunk ? "In" + std::to_string(chunk) + "ByteChunks" : "AtOnce");
                         });

TEST_P(LineLengthTest, FitsOrOverflows) {
    const auto& [c, chunk] = GetParam();
    FtpTestServer srv;
    srv.Start();
    ScriptedClient client;
    ASSERT_TRUE(client.Connect(srv.Port()));
    ASSERT_EQ(client.ReadLine(), "220 FTP Server ready.");
    std::string line = "NOOP " + std::string(c.total - 5 - std::string(c.end).size(), 'p') + c.end;
    ASSERT_EQ(line.size(), c.total);
    // One byte at a time would take long; a one-byte chunking covers the last bytes only.
    size_t from = 0;
    if (chunk == 1) {
        client.SendRaw(line.substr(0, c.total - 8));
        PumpPending();
        from = c.total - 8;
    }
    if (chunk == 0) {
        client.SendRaw(line);
    } else {
        for (size_t at = from; at < line.size(); at += chunk) {
            client.SendRaw(line.substr(at, chunk));
            PumpPending();
        }
    }
    if (c.fits) {
        std::string reply = client.ReadLine();
        EXPECT_EQ(reply.rfind("200 Ok. Parameter was 'ppp", 0), 0u) << reply.substr(0, 40);
        EXPECT_EQ(client.Cmd("NOOP"), "200 Ok. Parameter was ''.") << "the next line is cut afresh";
    } else {
        EXPECT_EQ(client.ReadLine(), "500 Command too long");
        EXPECT_TRUE(client.WaitClosed());
    }
    ASSERT_TRUE(PumpUntil([&] { return srv.Server().ClientCount() == (c.fits ? 1 : 0); }));
}

} // namespace
