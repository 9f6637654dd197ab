// The control connection cuts the byte stream into command lines.
#include "EventPump.h"
#include "FtpTestServer.h"
#include "ScriptedClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every line the control connection delivers and the notification it came in.
struct RecordingClient : TFtpCtrlSocket {
    // Both vectors belong to the fixture. The factory in SetUp sets the pointers before any data
    // can arrive, and FireCommand relies on that.
    std::vector<std::string>* lines = nullptr;
    std::vector<int>* notifications = nullptr;
    int notification = 0;
    bool TriggerDataAvailable(uint16_t err) override {
        // The count goes up before the base class reads, so all lines cut during one call carry
        // the same number.
        ++notification;
        return TFtpCtrlSocket::TriggerDataAvailable(err);
    }
    void FireCommand(char* buf, int len) override {
        // The zero byte lies just behind the line, at buf[len], so the receive buffer needs room
        // for it as well.
        EXPECT_EQ(buf[len], 0) << "a line ends with a zero byte";
        lines->push_back(std::string(buf, static_cast<size_t>(len)));
        notifications->push_back(notification);
        // The line is recorded first and then handled as usual, so tests can check both the line
        // and its reply.
        TFtpCtrlSocket::FireCommand(buf, len);
    }
};

class LineAssembly : public ::testing::Test {
protected:
    void SetUp() override {
        // ClientClass has to be set before the client connects, or the connection would be an
        // ordinary one that records nothing.
        srv.Server().ClientClass = [this] {
            auto* c = new RecordingClient;
            c->lines = &lines;
            c->notifications = &notifications;
            return c;
        };
        srv.Start();
        ASSERT_TRUE(client.Connect(srv.Port()));
        ASSERT_EQ(client.ReadLine(), "220 FTP Server ready.");
    }
    TFtpCtrlSocket& Ctrl() { return *srv.Server().Client(0); }

    FtpTestServer srv;
    ScriptedClient client;
    std::vector<std::string> lines;
    std::vector<int> notifications;
};

TEST_F(LineAssembly, CrLfAndLoneLfBothEndALine) {
    client.SendRaw("NOOP\r\n");
    EXPECT_EQ(client.ReadLine(), "200 Ok. Parameter was ''.");
    client.SendRaw("NOOP\n");
    EXPECT_EQ(client.ReadLine(), "200 Ok. Parameter was ''.");
    EXPECT_EQ(lines, (std::vector<std::string>{"NOOP", "NOOP"}));
}

TEST_F(LineAssembly, TwoLinesInOnePacketAreDeliveredInOrderInOneNotification) {
    client.SendRaw("USER ann\r\nPASS secret\r\n");
    EXPECT_EQ(client.ReadLine(), "331 Password required for ann.");
    EXPECT_EQ(client.ReadLine(), "230 User ann logged in.");
    EXPECT_EQ(lines, (std::vector<std::string>{"USER ann", "PASS secret"}));
    ASSERT_EQ(notifications.size(), 2u);
    // Equal numbers show that the second line didn't have to wait for more data: one notification
    // delivers every complete line held.
    EXPECT_EQ(notifications[0], notifications[1]);
}

TEST_F(LineAssembly, LineSplitAcrossPacketsIsDeliveredOnceWhenItsLfArrives) {
    // Once the server holds the bytes it has handled them: a reply would be here already.
    TFtpCtrlSocket& c = Ctrl();
    client.SendRaw("NO");
    // The two bytes of "NO" are held without a line end, so nothing may be delivered yet.
    ASSERT_TRUE(PumpUntil([&] { return c.LineBufferCount == 2; }));
    EXPECT_FALSE(client.Read());
    EXPECT_EQ(client.received.toStdString(), "");
    client.SendRaw("OP x\r");
    // 2 + 5 = 7: the CR is held like any other byte, and only the LF ends the line.
    ASSERT_TRUE(PumpUntil([&] { return c.LineBufferCount == 7; }));
    EXPECT_FALSE(client.Read());
    EXPECT_EQ(client.received.toStdString(), "");
    EXPECT_TRUE(lines.empty());
    client.SendRaw("\n");
    EXPECT_EQ(client.ReadLine(), "200 Ok. Parameter was 'x'.");
    EXPECT_EQ(lines, (std::vector<std::string>{"NOOP x"}));
    EXPECT_TRUE(client.NothingBeforeNoop()) << "one reply for the line";
}

TEST_F(LineAssembly, BareCrLfIsALineOfOneCrAndBareLfAnEmptyLine) {
    client.SendRaw("\r\n");
    // The line holds one CR; the reply shows it as '?', since a bare CR would split the reply.
    EXPECT_EQ(client.ReadLine(), "500 '?': command not understood.");
    // The CR before the LF is dropped from "NOOP\r\n", but here, with nothing in front of it, it
    // stays as the line's only character.
    EXPECT_EQ(lines.back(), "\r");
    client.SendRaw("\n");
    EXPECT_EQ(client.ReadLine(), "500 '': command not understood.");
    EXPECT_EQ(lines, (std::vector<std::string>{"\r", ""}));
}

TEST_F(LineAssembly, FullBufferWithoutLineEndBecomesOverAndClosesConnection) {
    EXPECT_TRUE(Ctrl().LastCommandTime.isNull());
    EXPECT_EQ(Ctrl().CommandCount, 0);
    // 2047 bytes fill the 2048-byte buffer but for the zero byte. With no LF among them, the
    // server delivers the line OVER in their place, and the NOOP behind them is never run.
    client.SendRaw(std::string(2047, 'A') + "NOOP\r\n");
    auto rest = client.ReadUntilClosed();
    EXPECT_EQ(rest, std::vector<std::string>{"500 Command too long"})
        << "bytes after the overflow are dropped";
    EXPECT_EQ(lines, std::vector<std::string>{"OVER"});
}

TEST_F(LineAssembly, CommandCountAndTimeFollowEveryLine) {
    TFtpCtrlSocket& c = Ctrl();
    EXPECT_TRUE(c.SessionStart.isValid());
    EXPECT_TRUE(c.LastCommandTime.isNull());
    client.SendRaw("NOOP\r\nNOOP\r\n");
    // Both replies are read first, so both lines have been counted before the checks.
    client.ReadLine();
    client.ReadLine();
    EXPECT_EQ(c.CommandCount, 2);
    EXPECT_TRUE(c.LastCommandTime.isValid());
    // Not strictly later, because both times may fall in the same tick of the clock.
    EXPECT_GE(c.LastCommandTime, c.SessionStart);
}

TEST_F(LineAssembly, LongestLineIsTwoBytesShorterThanTheBuffer) {
    // 16-byte buffer: a line of 14 characters and its LF fit; one more character does not.
    Ctrl().SetRcvSize(16);
    // 14 characters, the LF and the zero byte make 16. The line ends in a lone LF because a CR
    // would take one place more.
    client.SendRaw("NOOP 123456789\n");
    EXPECT_EQ(client.ReadLine(), "200 Ok. Parameter was '123456789'.");
    // 15 characters fill the buffer before any line end fits, so the line becomes OVER.
    client.SendRaw("NOOP 1234567890\r\n");
    EXPECT_EQ(client.ReadLine(), "500 Command too long");
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_EQ(lines, (std::vector<std::string>{"NOOP 123456789", "OVER"}));
}

TEST_F(LineAssembly, ReceiveBufferSizeCannotChangeWhileBytesAreHeld) {
    TFtpCtrlSocket& c = Ctrl();
    client.SendRaw("NO");
    ASSERT_TRUE(PumpUntil([&] { return c.LineBufferCount == 2; }));
    try {
        c.SetRcvSize(c.RcvSize()); // the check comes first, even for the same size
        FAIL() << "changed the size while bytes are held";
    } catch (const EFtpCtrlSocketException& e) {
        EXPECT_STREQ(e.what(), "Data in buffer, can't change size");
    }
    EXPECT_EQ(c.RcvSize(), 2048);
    // Completing the line empties the buffer, and only then can the size be changed below.
    client.SendRaw("OP\r\n");
    EXPECT_EQ(client.ReadLine(), "200 Ok. Parameter was ''.") << "the held bytes are kept";
    EXPECT_THROW(c.SetRcvSize(6), EFtpCtrlSocketException) << "too small for the internal OVER line";
    c.SetRcvSize(7);
    EXPECT_EQ(c.RcvSize(), 7);
    // The buffer itself has to shrink with the size that is reported.
    EXPECT_EQ(c.LineBuffer.size(), 7u);
}

TEST(ControlConnection, PeerAddressStaysAfterTheClose) {
    FtpTestServer srv;
    std::string addr;
    // Starts as ssConnected, so the ssClosed expected at the end can only come from the handler.
    TSocketState state = ssConnected;
    srv.Server().OnClientDisconnect = [&](TFtpServer&, TFtpCtrlSocket& c, uint16_t) {
        addr = c.PeerAddr();
        state = c.State();
    };
    srv.Start();
    ScriptedClient client;
    ASSERT_TRUE(client.Connect(srv.Port()));
    client.ReadLine();
    client.Close();
    // The handler runs inside the event loop some time after the close, and a filled addr tells
    // that it has.
    ASSERT_TRUE(PumpUntil([&] { return !addr.empty(); }));
    EXPECT_EQ(addr, "127.0.0.1");
    EXPECT_EQ(state, ssClosed);
}

TEST(ControlConnection, NewClientHasDefaultsAndIsAnnouncedBeforeTheGreeting) {
    FtpTestServer srv;
    std::vector<std::string> seen;
    srv.Server().OnClientConnect = [&](TFtpServer&, TFtpCtrlSocket& c, uint16_t err) {
        // The values are copied during the call because some change right after it: the state is
        // ftpcInvalid here and ftpcWaitingUserCode once the greeting is out.
        seen = {c.Directory,         c.HomeDir, c.Banner,          std::to_string(c.FtpState),
                std::to_string(err), c.Name,    c.DataSocket->Name};
    };
    srv.Start();
    ScriptedClient client;
    ASSERT_TRUE(client.Connect(srv.Port()));
    EXPECT_EQ(client.ReadLine(), "220 FTP Server ready.");
    EXPECT_EQ(seen,
              (std::vector<std::string>{"C:\\TEMP\\", "C:\\TEMP\\", "220 FTP Server ready.",
                                        std::to_string(ftpcInvalid), "0", "ClientSocket1", "DataSocket1"}));
    EXPECT_EQ(srv.Server().Client(0)->FtpState, ftpcWaitingUserCode);
    EXPECT_EQ(srv.Server().Client(0)->RcvSize(), 2048);
    EXPECT_EQ(srv.Server().Client(0)->LastCommand, ckPort);
}

} // namespace
