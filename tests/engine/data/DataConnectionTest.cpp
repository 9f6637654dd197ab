// PORT, PASV and ABOR, the passive port range, and one transfer at a time per client.
#include "DataTestFixture.h"
#include "EventPump.h"
#include "PassivePorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

namespace {

// Each accepted row moves DataPort to p1 * 256 + p2: "4,1" gives 4 * 256 + 1 = 1025. Spaces around
// numbers are tolerated, a missing last number counts as 0 (1024), and a seventh number is ignored
// (1027). Refused are other separators, an address other than the client's own, an empty argument,
// and a port byte above 255.
TEST_F(DataFixture, PortArguments) {
    const std::pair<const char*, const char*> cases[] = {
        {"PORT 127,0,0,1,4,1", "200 Port command successful."},
        {"PORT 127, 0 ,0,1 , 4,2", "200 Port command successful."},
        {"PORT 127,0,0,1,4", "200 Port command successful."},
        {"PORT 127,0,0,1,4,3,99", "200 Port command successful."},
        {"PORT 127;0;0;1;4;1", "501 Invalid PORT command."},
        {"PORT 127,0,0,2,4,1", "501 Invalid PORT command."},
        {"PORT", "501 Invalid PORT command."},
        {"PORT 127,0,0,1,256,0", "501 Invalid PORT command."},
        {"PORT 127,0,0,1,255,256", "501 Invalid PORT command."},
    };
    // Read in step with the cases through i. The last accepted command sets 1027, and the five
    // refused ones after it must leave that value untouched, so it repeats to the end. A new case
    // needs its port at the same position here.
    const char* expectedPorts[] = {"1025", "1026", "1024", "1027", "1027", "1027", "1027", "1027", "1027"};
    int i = 0;
    for (const auto& [command, reply] : cases) {
        EXPECT_EQ(Ctl.Cmd(command), reply) << command;
        EXPECT_EQ(ServerClient().DataAddr, "127.0.0.1") << command;
        EXPECT_EQ(ServerClient().DataPort, expectedPorts[i++]) << command;
        // The command is recorded even when its arguments are refused.
        EXPECT_EQ(ServerClient().LastCommand, ckPort);
    }
}

TEST_F(DataFixture, PortAndPasvNeedALogin) {
    ScriptedClient other;
    ASSERT_TRUE(other.Connect(FSrv.Port()));
    // Takes the greeting off the connection; left unread, it would be returned as the reply to
    // PORT below.
    other.ReadLine();
    EXPECT_EQ(other.Cmd("PORT 127,0,0,1,4,1"), "530 Please login with USER and PASS.");
    EXPECT_EQ(other.Cmd("PASV"), "530 Please login with USER and PASS.");
    EXPECT_EQ(other.Cmd("ABOR"), "225 ABOR command successful.");
}

using PasvRangeTest = DataFixture;

// Four logged-in clients compete for a range of three ports, so the last one meets an exhausted
// range. The steps build on each other: each one starts from the table the previous one left.
TEST_F(PasvRangeTest, LowestFreePortWinsAndComesBack) {
    int start = FreeRangeStart(3);
    ASSERT_NE(start, 0);
    Server().SetPasvPortRangeStart(start);
    Server().SetPasvPortRangeSize(3);
    std::vector<std::unique_ptr<ScriptedClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<ScriptedClient>());
        ASSERT_TRUE(clients.back()->Connect(FSrv.Port()));
        clients.back()->ReadLine();
        ASSERT_TRUE(clients.back()->Login("c" + std::to_string(i), "secret"));
    }
    EXPECT_EQ(PasvPortOf(Ctl.Cmd("PASV")), start);
    EXPECT_EQ(PasvPortOf(clients[0]->Cmd("PASV")), start + 1);
    EXPECT_EQ(PasvPortOf(clients[1]->Cmd("PASV")), start + 2);
    EXPECT_EQ(clients[2]->Cmd("PASV"), "500 PASV exception: 'No available PASV Ports'.");
    // Entry i stands for port start + i, and 1 marks it as taken.
    EXPECT_EQ(Server().PasvPortTable, (std::vector<uint8_t>{1, 1, 1}));

    // A transfer of the second client ends: its port is free again
    WriteFile("f", "abc");
    // The earlier PASV reply was used up by PasvPortOf, so its address part is rebuilt here for
    // the data peer. The port is split into a high and a low byte: 50000 would become 195,80.
    std::string reply =
        "227 (127,0,0,1," + std::to_string((start + 1) / 256) + "," + std::to_string((start + 1) % 256) + ")";
    DataPeer peer;
    EXPECT_EQ(clients[0]->Cmd("RETR f"), "150 Opening data connection for f.");
    ASSERT_TRUE(peer.ConnectPassive(reply));
    EXPECT_EQ(peer.ReadAll(), "abc");
    EXPECT_EQ(clients[0]->ReadLine(), "226 File sent ok");
    // Checked after the 226 line, when the transfer is over. The middle entry alone is cleared;
    // the neighbours still have their listeners.
    EXPECT_EQ(Server().PasvPortTable, (std::vector<uint8_t>{1, 0, 1}));
    // The client that was refused before now gets the port that was given back, as it is the
    // lowest free one.
    EXPECT_EQ(PasvPortOf(clients[2]->Cmd("PASV")), start + 1);

    // PASV twice: the first listener's port is given back and taken again
    EXPECT_EQ(PasvPortOf(Ctl.Cmd("PASV")), start);
    EXPECT_EQ(Server().PasvPortTable, (std::vector<uint8_t>{1, 1, 1}));

    // The range cannot shrink over, or move away from, a taken port
    EXPECT_THROW(Server().SetPasvPortRangeSize(1), std::runtime_error);
    EXPECT_THROW(Server().SetPasvPortRangeStart(start + 1), std::runtime_error);
    // Growing is allowed while ports are taken, because each entry keeps its index and so its port
    // number.
    Server().SetPasvPortRangeSize(10);
    EXPECT_EQ(Server().PasvPortTableSize, 10);

    // Leaving clients give their ports back
    clients.clear();
    Ctl.Close();
    // The server notices the closed connections while events are pumped, so the table is compared
    // after the last client has gone.
    EXPECT_TRUE(PumpUntil([&] { return Server().ClientCount() == 0; }));
    EXPECT_EQ(Server().PasvPortTable, std::vector<uint8_t>(10, 0));
}

// A value outside the valid range raises out_of_range, while a change that would disturb a taken
// port raises runtime_error. The try blocks are there to compare the message text as well;
// ADD_FAILURE reports the case where nothing is thrown.
TEST_F(DataFixture, PasvRangeSetters) {
    try {
        // One above 65535, the highest TCP port.
        Server().SetPasvPortRangeStart(65536);
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Invalid PasvPortRangeStart 65536.");
    }
    try {
        Server().SetPasvPortRangeSize(-1);
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Invalid PasvPortRangeSize -1.");
    }
    Server().SetPasvPortRangeStart(40000);
    Server().SetPasvPortRangeSize(10);
    Server().PasvPortTable[7] = 1; // port Start + 7 taken
    try {
        // Five entries would cover 40000 to 40004 and drop the mark at index 7, which stands for
        // port 40007.
        Server().SetPasvPortRangeSize(5);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to change PasvPortRangeSize when port is in use.");
    }
    Server().SetPasvPortRangeSize(20);
    EXPECT_EQ(Server().PasvPortTable.size(), 20u);
    // The mark must survive at the same index, since the start has not moved.
    EXPECT_EQ(Server().PasvPortTable[7], 1);
    try {
        // With the start moved by one, index 7 would stand for 40008 while 40007 is the port in
        // use.
        Server().SetPasvPortRangeStart(40001);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to change PasvPortRangeStart when port is in use.");
    }
    // The mark was set by hand and no listener stands behind it, so the test takes it back itself.
    Server().PasvPortTable[7] = 0;
}

TEST_F(DataFixture, PasvAnnouncedAddress) {
    // rfind with position 0 tests for a prefix, which leaves out the port numbers that differ from
    // run to run.
    EXPECT_EQ(Ctl.Cmd("PASV").rfind("227 Entering Passive Mode (127,0,0,1,", 0), 0u);
    Server().PasvIpAddr = "203.0.113.7";
    std::string reply = Ctl.Cmd("PASV");
    EXPECT_EQ(reply.rfind("227 Entering Passive Mode (203,0,113,7,", 0), 0u) << reply;
    EXPECT_EQ(reply.substr(reply.size() - 2), ").");
    // A broadcast address, a host name and an address with three parts: all are refused when PASV
    // runs, not when the field is set.
    for (const char* bad : {"255.255.255.255", "example", "1.2.3"}) {
        Server().PasvIpAddr = bad;
        EXPECT_EQ(Ctl.Cmd("PASV"), "500 PASV exception: 'Invalid PASV IP Address'.") << bad;
        // The listener left by the successful PASV above is closed by the failing one, so no
        // client can connect to a port that was not announced to it.
        EXPECT_EQ(ServerClient().DataSocket->State(), ssClosed);
        EXPECT_TRUE(ServerClient().PassiveMode) << "flags keep their values";
    }
}

TEST_F(DataFixture, PasvAnnouncesThePortARouterForwards) {
    // The router forwards external port 50000 to the range's second port; the first keeps its
    // own number.
    const int first = FreeRangeStart(2);
    ASSERT_NE(first, 0) << "no two free ports in a row";
    Server().SetPasvPortRangeStart(first);
    Server().SetPasvPortRangeSize(2);
    // Maps a local port to the number told to the client. A port without an entry, here the first,
    // is announced under its own number.
    Server().PasvAnnouncedPorts = {{first + 1, 50000}};
    Server().PasvIpAddr = "203.0.113.7";
    EXPECT_EQ(Ctl.Cmd("PASV"), "227 Entering Passive Mode (203,0,113,7," + std::to_string(first / 256) + "," +
                                   std::to_string(first % 256) + ").");
    ScriptedClient second; // the first port stays with the first client: the second one gets the next
    ASSERT_TRUE(second.Connect(FSrv.Port()));
    ASSERT_EQ(second.ReadLine(), "220 FTP Server ready.");
    ASSERT_TRUE(second.Login("ann", "secret"));
    // 195 * 256 + 80 = 50000, the forwarded port and not the one the listener is bound to.
    EXPECT_EQ(second.Cmd("PASV"), "227 Entering Passive Mode (203,0,113,7,195,80).");
    // Client 0 is the fixture's own connection, so index 1 is the second client.
    EXPECT_EQ(Server().Client(1)->DataSocket->GetXPort(), std::to_string(first + 1))
        << "the listener keeps the local port";
}

TEST_F(DataFixture, ClientsThatConnectDirectlyGetTheLocalAddressAndPort) {
    // The router's address and ports are for clients that come through it; the predicate names
    // the others (here: this loopback client).
    const int first = FreeRangeStart(1);
    ASSERT_NE(first, 0) << "no free port";
    Server().SetPasvPortRangeStart(first);
    // With one port in the range, each PASV or EPSV below works only if the client's previous
    // listener gives its port back first.
    Server().SetPasvPortRangeSize(1);
    Server().PasvAnnouncedPorts = {{first, 50000}};
    Server().PasvIpAddr = "203.0.113.7";
    std::vector<std::string> asked;
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct" : "through the router");
        Server().PasvDirectPeer = [&asked, direct](const TFtpString& peer) {
            asked.push_back(peer);
            return direct;
        };
        const int port = direct ? first : 50000;
        EXPECT_EQ(Ctl.Cmd("PASV"), std::string("227 Entering Passive Mode (") +
                                       (direct ? "127,0,0,1," : "203,0,113,7,") + std::to_string(port / 256) +
                                       "," + std::to_string(port % 256) + ").");
        // The EPSV reply carries no address, so the predicate shows in the port alone.
        EXPECT_EQ(Ctl.Cmd("EPSV"), "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
    }
    EXPECT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), "127.0.0.1");
}

// Each setter accepts its value by itself; the sum is checked when PASV runs. 65530 with ten ports
// would end at 65539. The refusal must leave no port marked as taken.
TEST_F(DataFixture, PasvRangeEndingAbovePortLimitIsRefused) {
    Server().SetPasvPortRangeStart(65530);
    Server().SetPasvPortRangeSize(10);
    EXPECT_EQ(Ctl.Cmd("PASV"), "500 PASV exception: 'Passive port range ends above 65535'.");
    EXPECT_EQ(Server().PasvPortTable, std::vector<uint8_t>(10, 0));
}

TEST_F(DataFixture, PassiveConnectionFromAnotherHostIsClosed) {
    std::string reply = Ctl.Cmd("PASV");
    const int port = PasvPortOf(reply);
    ASSERT_GT(port, 0) << reply;
    // 127.0.0.2 is this machine too, but not the address the control connection came from
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7F000002);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    char c;
    // The socket is non-blocking, so recv returns -1 while nothing has happened and the pump goes
    // on. It returns 0 once the server has closed the connection.
    EXPECT_TRUE(PumpUntil([&] { return ::recv(fd, &c, 1, 0) == 0; })) << "the stranger is closed";
    ::close(fd);
    // Closing the stranger must not use up the listener, which the transfer below still needs.
    EXPECT_EQ(ServerClient().DataSocket->State(), ssListening);
    EXPECT_FALSE(ServerClient().PassiveConnected);
    // and the real client still gets its transfer
    WriteFile("f", "ok");
    DataPeer peer;
    EXPECT_EQ(Ctl.Cmd("RETR f"), "150 Opening data connection for f.");
    ASSERT_TRUE(peer.ConnectPassive(reply));
    EXPECT_EQ(peer.ReadAll(), "ok");
    EXPECT_EQ(Ctl.ReadLine(), "226 File sent ok");
}

TEST_F(DataFixture, PassiveConnectionAfterARefusedDownloadEndsWithoutAReply) {
    // Clients connect to the passive port before or just after they send the command; when the
    // command is refused, the server closes that idle connection (or the listener it would have
    // reached), and the close must not produce a closing reply of its own.
    Server().OnValidateGet = [](TFtpServer&, TFtpCtrlSocket&, TFtpString&, bool& allowed) {
        allowed = false;
    };
    WriteFile("f", "ok");
    const struct {
        const char* command;
        const char* refusal;
    } cases[] = {
        {"RETR f", "500 Cannot RETR."},
        {"LIST ..", "451 Failed: No permission."},
        {"NLST /C:/", "451 Failed: No permission."},
    };
    for (const auto& c : cases) {
        for (const bool connectFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.command) +
                         (connectFirst ? ", connected first" : ", connecting after"));
            const std::string reply = Ctl.Cmd("PASV");
            DataPeer peer;
            if (connectFirst) {
                ASSERT_TRUE(peer.ConnectPassive(reply));
                // Waits until the server has accepted the connection, so that the command really
                // finds it open in this round.
                ASSERT_TRUE(PumpUntil([&] { return ServerClient().PassiveConnected; }));
            }
            EXPECT_EQ(Ctl.Cmd(c.command), c.refusal);
            EXPECT_FALSE(ServerClient().PassiveConnected);
            EXPECT_NE(ServerClient().DataSocket->State(), ssListening);
            if (connectFirst) {
                bool closed = false;
                EXPECT_EQ(peer.ReadAll(5000, &closed), "");
                EXPECT_TRUE(closed) << "the server closes the connection of a refused command";
            }
            // A stray closing reply would be waiting on the control connection and be read here in
            // place of the NOOP reply.
            EXPECT_EQ(Ctl.Cmd("NOOP"), "200 Ok. Parameter was ''.")
                << "no reply of a transfer that never ran";
        }
    }
    // a download afterwards still ends with its own reply
    Server().OnValidateGet = nullptr;
    DataPeer peer;
    const std::string reply = Ctl.Cmd("PASV");
    EXPECT_EQ(Ctl.Cmd("RETR f"), "150 Opening data connection for f.");
    ASSERT_TRUE(peer.ConnectPassive(reply));
    EXPECT_EQ(peer.ReadAll(), "ok");
    EXPECT_EQ(Ctl.ReadLine(), "226 File sent ok");
}

TEST_F(DataFixture, ActiveConnectionLeavesFromTheDataPort) {
    WriteFile("f", "x");
    DataPeer peer;
    Prepare(peer, false);
    EXPECT_EQ(Ctl.Cmd("RETR f"), "150 Opening data connection for f.");
    ASSERT_TRUE(peer.AcceptActive());
    int port = peer.ServerPort();
    // Port 20 when the system allows it; any port otherwise (no privilege, or taken)
    if (::geteuid() == 0) {
        EXPECT_EQ(port, 20);
    }
    EXPECT_GT(port, 0);
    EXPECT_EQ(peer.ReadAll(), "x");
    EXPECT_EQ(Ctl.ReadLine(), "226 File sent ok");
}

TEST_F(DataFixture, ActiveConnectionFallsBackWhenTheDataPortIsTaken) {
    // Hold port 20 on the loopback address with a listener of our own, where the system lets us.
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(20);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // False where the system does not let the test take port 20. The port check is then skipped,
    // but the download must still work.
    bool held = ::bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(holder, 1) == 0;
    WriteFile("f", "fallback");
    DataPeer peer;
    Prepare(peer, false);
    EXPECT_EQ(Ctl.Cmd("RETR f"), "150 Opening data connection for f.");
    ASSERT_TRUE(peer.AcceptActive());
    if (held) {
        EXPECT_NE(peer.ServerPort(), 20);
    }
    EXPECT_EQ(peer.ReadAll(), "fallback");
    EXPECT_EQ(Ctl.ReadLine(), "226 File sent ok");
    ::close(holder);
}

TEST_F(DataFixture, ActiveConnectRefused) {
    WriteFile("f", "x");
    std::string arg;
    {
        // The peer's destructor runs at the end of this block, which leaves arg naming a port that
        // refuses connections.
        DataPeer gone; // nobody listens there once it is gone
        arg = gone.ListenActive();
    }
    EXPECT_EQ(Ctl.Cmd("PORT " + arg), "200 Port command successful.");
    EXPECT_EQ(Ctl.Cmd("RETR f"), "150 Opening data connection for f.");
    // The 150 goes out before the connection attempt has ended, so the failure comes as a second
    // reply. 10061 is the Winsock number for a refused connection.
    EXPECT_EQ(Ctl.ReadLine(), "501 Cannot RETR. Client data socket connection error: 10061");
    EXPECT_EQ(Ctl.Cmd("PORT " + arg), "200 Port command successful.");
    EXPECT_EQ(Ctl.Cmd("STOR g"), "150 Opening data connection for g.");
    EXPECT_EQ(Ctl.ReadLine(), "426 Connection closed; Client data socket connection error: 10061.");
    // A failed connection must not leave an empty file behind.
    EXPECT_FALSE(Exists("g"));
}

TEST_F(DataFixture, AborWithoutTransfer) {
    EXPECT_EQ(Ctl.Cmd("ABOR"), "225 ABOR command successful.");
    Ctl.Cmd("PASV");
    EXPECT_EQ(Ctl.Cmd("ABOR"), "225 ABOR command successful.");
    EXPECT_EQ(ServerClient().DataSocket->State(), ssListening) << "a listener is left alone";
}

class AbortTest : public DataModeTest {};
BRINDLE_BOTH_MODES(AbortTest);

TEST_P(AbortTest, AborEndsADownload) {
    // 64 MiB, far more than the 100000 bytes asked for below, so the transfer is still under way
    // when ABOR arrives.
    WriteFile("big", std::string(64 << 20, 'a'));
    DataPeer peer;
    std::string reply = Prepare(peer, Passive());
    EXPECT_EQ(Ctl.Cmd("RETR big"), "150 Opening data connection for big.");
    ASSERT_TRUE(peer.Open(Passive(), reply));
    EXPECT_FALSE(peer.ReadSome(100000).empty());
    // Sent without waiting for a reply because two follow in a fixed order: first the one that
    // ends the transfer, then the one for ABOR.
    Ctl.SendLine("ABOR");
    EXPECT_EQ(Ctl.ReadLine(), "501 Cannot RETR. ABORT requested by client");
    EXPECT_EQ(Ctl.ReadLine(), "225 ABOR command successful.");
    EXPECT_FALSE(ServerClient().DataStream);
    EXPECT_FALSE(ServerClient().HasOpenedFile);
}

TEST_P(AbortTest, AborEndsAnUpload) {
    DataPeer peer;
    std::string reply = Prepare(peer, Passive());
    EXPECT_EQ(Ctl.Cmd("STOR up"), "150 Opening data connection for up.");
    ASSERT_TRUE(peer.Open(Passive(), reply));
    ASSERT_TRUE(peer.SendAll("partial"));
    // Control and data travel on separate connections with no order between them. Waiting for all
    // 7 bytes of "partial" keeps ABOR from overtaking them.
    ASSERT_TRUE(PumpUntil([&] { return ServerClient().ByteCount == 7; }));
    Ctl.SendLine("ABOR");
    EXPECT_EQ(Ctl.ReadLine(), "426 Connection closed; ABORT requested by client.");
    EXPECT_EQ(Ctl.ReadLine(), "225 ABOR command successful.");
    EXPECT_EQ(ReadFile("up"), "partial") << "what was written stays";
}

TEST_P(AbortTest, SecondTransferWhileOneRunsIsRefused) {
    WriteFile("big", std::string(16 << 20, 'b'));
    DataPeer peer;
    std::string reply = Prepare(peer, Passive());
    EXPECT_EQ(Ctl.Cmd("RETR big"), "150 Opening data connection for big.");
    ASSERT_TRUE(peer.Open(Passive(), reply));
    std::string got = peer.ReadSome(1000);
    for (const char* command : {"RETR big", "STOR x", "APPE x", "STOU", "LIST", "NLST"})
        EXPECT_EQ(Ctl.Cmd(command), "425 Another transfer is still running; wait for its reply or send ABOR.")
            << command;
    // A refused command must not replace the running one here, unlike a PORT with bad arguments.
    EXPECT_EQ(ServerClient().LastCommand, ckRetr);
    // Adds the rest to what was read before the refusals, so the total shows that no byte was lost
    // or added.
    got += peer.ReadAll();
    EXPECT_EQ(got.size(), size_t(16) << 20) << "the running transfer is intact";
    EXPECT_EQ(Ctl.ReadLine(), "226 File sent ok");
    EXPECT_FALSE(Exists("x"));
}

TEST_F(DataFixture, PassiveTransferWaitingForItsConnectionCountsAsRunning) {
    WriteFile("f", "w");
    DataPeer peer;
    std::string reply = Prepare(peer, true);
    EXPECT_EQ(Ctl.Cmd("RETR f"), "150 Opening data connection for f.");
    // The command has been accepted, but the peer has not connected yet. This state must block a
    // second transfer just as moving data does.
    ASSERT_TRUE(PumpUntil([&] { return ServerClient().PassiveStart; }));
    EXPECT_EQ(Ctl.Cmd("STOR f"), "425 Another transfer is still running; wait for its reply or send ABOR.");
    ASSERT_TRUE(peer.ConnectPassive(reply));
    EXPECT_EQ(peer.ReadAll(), "w");
    EXPECT_EQ(Ctl.ReadLine(), "226 File sent ok");
}

} // namespace

namespace {

TEST_F(DataFixture, WaitingTransferKeepsItsHandlersWhenOtherCommandsCome) {
    WriteFile("f", "kept");
    for (const char* between : {"NOOP", "TYPE I", "REST 0"}) {
        DataPeer peer;
        std::string reply = Prepare(peer, true);
        EXPECT_EQ(Ctl.Cmd("RETR f"), "150 Opening data connection for f.");
        ASSERT_TRUE(PumpUntil([&] { return ServerClient().PassiveStart; }));
        // REST is answered with a 3xx code because it expects a further command; the other two
        // give 2xx.
        EXPECT_EQ(Ctl.Cmd(between).substr(0, 1), std::string(between) == "REST 0" ? "3" : "2");
        ASSERT_TRUE(peer.ConnectPassive(reply));
        EXPECT_EQ(peer.ReadAll(), "kept") << between;
        EXPECT_EQ(Ctl.ReadLine(), "226 File sent ok") << between;
    }
}

} // namespace

namespace {

TEST_F(DataFixture, AborEndsATransferThatWaitsForItsConnection) {
    WriteFile("f", "again");
    // This peer never connects, so the transfer stays in its waiting state until ABOR ends it.
    DataPeer unused;
    Prepare(unused, true);
    EXPECT_EQ(Ctl.Cmd("RETR f"), "150 Opening data connection for f.");
    ASSERT_TRUE(PumpUntil([&] { return ServerClient().PassiveStart; }));
    Ctl.SendLine("ABOR");
    EXPECT_EQ(Ctl.ReadLine(), "501 Cannot RETR. ABORT requested by client");
    EXPECT_EQ(Ctl.ReadLine(), "225 ABOR command successful.");
    EXPECT_FALSE(ServerClient().PassiveStart);
    // A complete download shows that the aborted one left nothing behind that blocks or alters the
    // next.
    auto t = Download("RETR f", true);
    EXPECT_EQ(t.data, "again");
    EXPECT_EQ(t.last, "226 File sent ok");

    EXPECT_EQ(Ctl.Cmd("PASV").substr(0, 4), "227 ");
    EXPECT_EQ(Ctl.Cmd("STOR g"), "150 Opening data connection for g.");
    Ctl.SendLine("ABOR");
    EXPECT_EQ(Ctl.ReadLine(), "426 Connection closed; ABORT requested by client.");
    EXPECT_EQ(Ctl.ReadLine(), "225 ABOR command successful.");
    // The upload was aborted before any data connection came, so its file must not exist. After an
    // abort in mid-transfer, the part already written stays.
    EXPECT_FALSE(Exists("g"));
}

} // namespace
