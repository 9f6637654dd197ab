// A passive listener outlives its transfer for a moment, so that the next PASV on the same port
// takes it back instead of binding the port again. Whatever connected to it in between must never
// become the next transfer's data connection, and the port must not stay held.
#include "DataTestFixture.h"
#include "EventPump.h"
#include "PassivePorts.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// True when a listener of our own can take the port now (no other listener holds it).
bool PortFreeForListening(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return free;
}

class PassiveListenerTest : public DataFixture {
protected:
    void SetUp() override {
        DataFixture::SetUp();
        Start = FreeRangeStart(1);
        ASSERT_NE(Start, 0);
        Server().SetPasvPortRangeStart(Start);
        Server().SetPasvPortRangeSize(1);
        WriteFile("first", "first file");
        WriteFile("second", "second file");
    }

    // A whole passive download over the range's one port; gives the PASV reply it used.
    std::string DownloadOverThePort(const std::string& name, const std::string& expected) {
        DataPeer peer;
        const std::string reply = Prepare(peer, true);
        EXPECT_EQ(PasvPortOf(reply), Start);
        EXPECT_EQ(Ctl.Cmd("RETR " + name), "150 Opening data connection for " + name + ".");
        EXPECT_TRUE(peer.ConnectPassive(reply));
        EXPECT_EQ(peer.ReadAll(), expected);
        EXPECT_EQ(Ctl.ReadLine(), "226 File sent ok");
        return reply;
    }

    int Start = 0;
};

TEST_F(PassiveListenerTest, AConnectionMadeBetweenTransfersNeverGetsTheNextOne) {
    const std::string reply = DownloadOverThePort("first", "first file");
    // Someone connects to the port between two transfers (the system may let the connection in
    // while the listener waits to be taken back, or refuse it).
    DataPeer stranger;
    const bool strangerIn = stranger.ConnectPassive(reply, 1000);

    DownloadOverThePort("second", "second file");
    if (strangerIn) {
        bool closed = false;
        EXPECT_EQ(stranger.ReadAll(5000, &closed), "") << "the stranger must get nothing";
        EXPECT_TRUE(closed) << "and be sent away";
    }
}

TEST_F(PassiveListenerTest, ThePortIsGivenUpSoonAfterATransferAndAtOnceWhenTheServerStops) {
    DownloadOverThePort("first", "first file");
    EXPECT_TRUE(PumpUntil([&] { return PortFreeForListening(Start); }))
        << "the listener is not kept for long";

    DownloadOverThePort("second", "second file");
    Server().Stop();
    EXPECT_TRUE(PortFreeForListening(Start)) << "a stopped server keeps no listener";
}

TEST_F(PassiveListenerTest, ManyTransfersInARowShareThePortAndEachGetsItsOwnFile) {
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        DownloadOverThePort(i % 2 ? "second" : "first", i % 2 ? "second file" : "first file");
    }
    EXPECT_EQ(Server().PasvPortTable, std::vector<uint8_t>{0});
}

} // namespace
