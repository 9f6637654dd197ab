// The socket layer's guarantees, over real loopback connections.
#include "AsyncSocket.h"
#include "EventPump.h"
#include "ListenerPark.h"
#include "PassivePorts.h"
#include "ScriptedClient.h"
#include "SocketErrors.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// A listener on 127.0.0.1 that adopts every connection into a TAsyncSocket.
struct Listener {
    TAsyncSocket server{"ServerSocket"};
    std::vector<std::unique_ptr<TAsyncSocket>> accepted;

    Listener() {
        server.SetAddr("127.0.0.1");
        server.SetPort("0");
        server.OnSessionAvailable = [this](TAsyncSocket& s, uint16_t) {
            auto conn = std::make_unique<TAsyncSocket>("Conn");
            conn->SetHSocket(s.Accept());
            accepted.push_back(std::move(conn));
        };
        server.Listen();
    }
    int Port() { return std::stoi(server.GetXPort()); }
    TAsyncSocket* AcceptOne(ScriptedClient& client) {
        if (!client.Connect(Port())) return nullptr;
        size_t before = accepted.size();
        if (!PumpUntil([&] { return accepted.size() > before; })) return nullptr;
        return accepted.back().get();
    }
};

// A port on 127.0.0.1 that nobody listens on.
int UnusedPort() {
    return FreeRangeStart(1);
}

TEST(AsyncSocket, CloseRunsClosedHandlerOnceInsideClose) {
    Listener l;
    ScriptedClient client;
    TAsyncSocket* conn = l.AcceptOne(client);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(conn->State(), ssConnected);
    std::vector<std::string> log;
    conn->OnSessionClosed = [&](TAsyncSocket& s, uint16_t err) {
        log.push_back("closed " + std::to_string(err) + " state " + std::to_string(s.State()));
    };
    conn->OnChangeState = [&](TAsyncSocket&, TSocketState, TSocketState n) {
        log.push_back("state " + std::to_string(n));
    };
    conn->Close();
    ASSERT_EQ(log.size(), 2u) << "the handler must have run before Close returned";
    EXPECT_EQ(log[0], "state " + std::to_string(ssClosed));
    EXPECT_EQ(log[1], "closed 0 state " + std::to_string(ssClosed));
    conn->Close(); // closing again does nothing
    EXPECT_TRUE(client.WaitClosed());
    PumpPending();
    EXPECT_EQ(log.size(), 2u);
}

TEST(AsyncSocket, ClosingAListenerRunsItsClosedHandler) {
    Listener l;
    int closed = 0;
    l.server.OnSessionClosed = [&](TAsyncSocket&, uint16_t err) {
        EXPECT_EQ(err, 0);
        ++closed;
    };
    l.server.Close();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(l.server.State(), ssClosed);
    EXPECT_EQ(l.server.GetXPort(), ""); // the local port of a closed socket cannot be read
}

TEST(AsyncSocket, NoHandlerRunsDuringDestruction) {
    Listener l;
    ScriptedClient client;
    TAsyncSocket* conn = l.AcceptOne(client);
    ASSERT_NE(conn, nullptr);
    int events = 0;
    conn->OnSessionClosed = [&](TAsyncSocket&, uint16_t) { ++events; };
    conn->OnChangeState = [&](TAsyncSocket&, TSocketState, TSocketState) { ++events; };
    l.accepted.clear();
    EXPECT_EQ(events, 0);
    EXPECT_TRUE(client.WaitClosed());
}

TEST(AsyncSocket, PeerCloseDeliversAllBytesBeforeClosedHandler) {
    Listener l;
    ScriptedClient client;
    TAsyncSocket* conn = l.AcceptOne(client);
    ASSERT_NE(conn, nullptr);
    std::string received;
    std::vector<std::string> log;
    conn->OnDataAvailable = [&](TAsyncSocket& s, uint16_t) {
        char buf[7]; // small reads: several notifications
        int n = s.Receive(buf, sizeof buf);
        if (n > 0) received.append(buf, static_cast<size_t>(n));
        log.push_back("data");
    };
    conn->OnSessionClosed = [&](TAsyncSocket& s, uint16_t err) {
        log.push_back("closed " + std::to_string(err) + (s.State() == ssConnected ? " open" : " not open") +
                      " after " + std::to_string(received.size()));
    };
    std::string payload;
    for (int i = 0; i < 2000; ++i)
        payload += static_cast<char>('a' + i % 26);
    client.SendRaw(payload);
    client.Close();
    ASSERT_TRUE(PumpUntil([&] { return conn->State() == ssClosed; }));
    EXPECT_EQ(received, payload);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "closed 0 open after 2000");
    EXPECT_EQ(std::count(log.begin(), log.end(), log.back()), 1);
}

TEST(AsyncSocket, PeerResetReportsWinsockNumber) {
    Listener l;
    ScriptedClient client;
    TAsyncSocket* conn = l.AcceptOne(client);
    ASSERT_NE(conn, nullptr);
    std::vector<int> errors;
    conn->OnDataAvailable = [&](TAsyncSocket& s, uint16_t) {
        char buf[64];
        s.Receive(buf, sizeof buf);
    };
    conn->OnSessionClosed = [&](TAsyncSocket&, uint16_t err) { errors.push_back(err); };
    // Unread data on our side of the peer makes its close a reset.
    conn->SendStr("unread by the peer\r\n");
    PumpPending();
    linger lg{1, 0};
    setsockopt(client.Handle(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    client.Close();
    ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<int>{WSAECONNRESET});
}

TEST(AsyncSocket, FailedConnectReportsErrorThenCloses) {
    TAsyncSocket s("Data");
    s.SetAddr("127.0.0.1");
    s.SetPort(std::to_string(UnusedPort()));
    std::vector<std::string> log;
    s.OnSessionConnected = [&](TAsyncSocket&, uint16_t err) {
        log.push_back("connected " + std::to_string(err));
    };
    s.OnSessionClosed = [&](TAsyncSocket&, uint16_t err) { log.push_back("closed " + std::to_string(err)); };
    s.Connect();
    EXPECT_TRUE(log.empty()) << "the result arrives later, not inside Connect";
    ASSERT_TRUE(PumpUntil([&] { return log.size() == 2; }));
    EXPECT_EQ(log[0], "connected 10061");
    EXPECT_EQ(log[1], "closed 0");
    EXPECT_EQ(s.State(), ssClosed);
}

TEST(AsyncSocket, ConnectBindsLocalAddressAndPort) {
    Listener l;
    TAsyncSocket s("Data");
    int localPort = UnusedPort();
    s.SetAddr("127.0.0.1");
    s.SetPort(std::to_string(l.Port()));
    s.SetLocalAddr("127.0.0.1");
    s.SetLocalPort(std::to_string(localPort));
    s.SetLingerOnOff(lsLingerOff);
    int connected = -1;
    s.OnSessionConnected = [&](TAsyncSocket&, uint16_t err) { connected = err; };
    s.Connect();
    EXPECT_EQ(s.State(), ssConnecting);
    ASSERT_TRUE(PumpUntil([&] { return connected != -1 && !l.accepted.empty(); }));
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(s.State(), ssConnected);
    EXPECT_EQ(s.GetXPort(), std::to_string(localPort));
    EXPECT_EQ(l.accepted.back()->PeerPort(), std::to_string(localPort));
    EXPECT_EQ(l.accepted.back()->PeerAddr(), "127.0.0.1");
    EXPECT_THROW(s.SetLocalPort("0"), ESocketException); // only while closed
    EXPECT_THROW(s.SetAddr("127.0.0.2"), ESocketException);
    EXPECT_THROW(s.SetPort("21"), ESocketException);
    s.Close();
    EXPECT_NO_THROW(s.SetPort("21"));
}

// Replies are small writes that follow each other with no request between them (150, then 226):
// with Nagle's algorithm the second waits for the peer's delayed acknowledgement of the first.
TEST(AsyncSocket, AcceptedAndConnectedSocketsSendSmallWritesAtOnce) {
    auto noDelay = [](int fd) {
        int value = 0;
        socklen_t len = sizeof value;
        EXPECT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &len), 0);
        return value != 0;
    };
    Listener l;
    ScriptedClient client;
    TAsyncSocket* accepted = l.AcceptOne(client);
    ASSERT_NE(accepted, nullptr);
    EXPECT_TRUE(noDelay(accepted->HSocket())) << "accepted connection";

    TAsyncSocket active("Data");
    active.SetAddr("127.0.0.1");
    active.SetPort(std::to_string(l.Port()));
    int connected = -1;
    active.OnSessionConnected = [&](TAsyncSocket&, uint16_t err) { connected = err; };
    active.Connect();
    ASSERT_TRUE(PumpUntil([&] { return connected != -1; }));
    EXPECT_EQ(connected, 0);
    EXPECT_TRUE(noDelay(active.HSocket())) << "connection made by Connect()";

    // A passive data port: its listener is kept in the park between transfers and taken back.
    ListenerPark park;
    TAsyncSocket passive("Passive");
    passive.SetAddr("127.0.0.1");
    passive.SetPort(std::to_string(UnusedPort()));
    passive.SetListenerPark(&park);
    passive.Listen();
    passive.Close();
    passive.Listen();
    ScriptedClient dataClient;
    ASSERT_TRUE(dataClient.Connect(std::stoi(passive.GetXPort())));
    int dataHandle = -1;
    passive.OnSessionAvailable = [&](TAsyncSocket& s, uint16_t) { dataHandle = s.Accept(); };
    ASSERT_TRUE(PumpUntil([&] { return dataHandle >= 0; }));
    EXPECT_TRUE(noDelay(dataHandle)) << "connection accepted on a listener taken back from the park";
    TAsyncSocket::Refuse(dataHandle);
}

TEST(AsyncSocket, SendQueuesAndReportsDataSentWhenDrained) {
    Listener l;
    ScriptedClient client;
    ASSERT_TRUE(client.Connect(l.Port(), 4096));
    ASSERT_TRUE(PumpUntil([&] { return !l.accepted.empty(); }));
    TAsyncSocket& conn = *l.accepted.back();
    int dataSent = 0;
    conn.OnDataSent = [&](TAsyncSocket& s, uint16_t err) {
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(s.AllSent());
        ++dataSent;
    };
    std::string payload(8 << 20, 'x');
    for (size_t i = 0; i < payload.size(); i += 4096)
        payload[i] = static_cast<char>('a' + (i / 4096) % 26);
    EXPECT_EQ(conn.Send(payload.data(), static_cast<int>(payload.size())), static_cast<int>(payload.size()));
    EXPECT_FALSE(conn.AllSent()) << "8 MiB cannot all go out at once to a peer that does not read";
    EXPECT_EQ(dataSent, 0);
    conn.Shutdown(1); // our side is done: the peer sees the end after the data
    std::string got;
    ASSERT_TRUE(PumpUntil(
        [&] {
            char buf[65536];
            ssize_t n;
            while ((n = ::recv(client.Handle(), buf, sizeof buf, MSG_DONTWAIT)) > 0)
                got.append(buf, static_cast<size_t>(n));
            return n == 0;
        },
        20000));
    EXPECT_TRUE(got == payload);
    ASSERT_TRUE(PumpUntil([&] { return dataSent == 1; }));
    EXPECT_TRUE(conn.AllSent());
    PumpPending();
    EXPECT_EQ(dataSent, 1);
}

TEST(AsyncSocket, DataSentFollowsEverySendEvenWhenNothingWasQueued) {
    Listener l;
    ScriptedClient client;
    TAsyncSocket* conn = l.AcceptOne(client);
    ASSERT_NE(conn, nullptr);
    int dataSent = 0;
    conn->OnDataSent = [&](TAsyncSocket&, uint16_t) { ++dataSent; };
    conn->SendStr("hello\r\n");
    EXPECT_TRUE(conn->AllSent());
    EXPECT_EQ(dataSent, 0) << "never inside Send";
    ASSERT_TRUE(PumpUntil([&] { return dataSent == 1; }));
    EXPECT_EQ(client.ReadLine(), "hello");
    EXPECT_EQ(conn->SendStr(""), 0);
}

TEST(AsyncSocket, ShutdownOfSendingKeepsReceiving) {
    Listener l;
    ScriptedClient client;
    TAsyncSocket* conn = l.AcceptOne(client);
    ASSERT_NE(conn, nullptr);
    std::string received;
    conn->OnDataAvailable = [&](TAsyncSocket& s, uint16_t) {
        char buf[64];
        int n = s.Receive(buf, sizeof buf);
        if (n > 0) received.append(buf, static_cast<size_t>(n));
    };
    conn->SendStr("bye\r\n");
    PumpPending();
    conn->Shutdown(1);
    EXPECT_EQ(client.ReadLine(), "bye");
    EXPECT_TRUE(client.WaitClosed()); // end of stream from our side
    client.SendRaw("still heard");
    ASSERT_TRUE(PumpUntil([&] { return received == "still heard"; }));
}

TEST(AsyncSocket, SendOnClosedSocketFailsWithNotConnected) {
    TAsyncSocket s;
    EXPECT_EQ(s.SendStr("x"), -1);
    EXPECT_EQ(s.LastError(), WSAENOTCONN);
    EXPECT_TRUE(s.AllSent());
}

TEST(AsyncSocket, ListenOnBusyPortRaisesWinsockError) {
    Listener l;
    TAsyncSocket second;
    second.SetAddr("127.0.0.1");
    second.SetPort(std::to_string(l.Port()));
    try {
        second.Listen();
        FAIL() << "listened twice on one port";
    } catch (const ESocketException& e) {
        EXPECT_EQ(e.ErrorCode(), WSAEADDRINUSE);
        EXPECT_STREQ(e.what(), "Error 10048 in function Bind: Address already in use (WSAEADDRINUSE)");
    }
    EXPECT_EQ(second.State(), ssClosed);
}

TEST(AsyncSocket, ListenBacklogAndOptionsChangeOnlyWhileClosed) {
    Listener l;
    EXPECT_EQ(l.server.ListenBacklog(), SOMAXCONN) << "a burst of connects waits in the system, not dropped";
    EXPECT_THROW(l.server.SetListenBacklog(10), ESocketException);
    EXPECT_THROW(l.server.SetComponentOptions(soNoReceiveLoop), ESocketException);
    l.server.Close();
    l.server.SetListenBacklog(10);
    EXPECT_EQ(l.server.ListenBacklog(), 10);
}

TEST(AsyncSocket, PortTextsResolve) {
    EXPECT_EQ(TAsyncSocket::ResolvePort("ftp"), 21);
    EXPECT_EQ(TAsyncSocket::ResolvePort("ftp-data"), 20);
    EXPECT_EQ(TAsyncSocket::ResolvePort("62151"), 62151);
    EXPECT_EQ(TAsyncSocket::ResolvePort("0"), 0);
    EXPECT_EQ(TAsyncSocket::ResolvePort("65536"), -1);
    EXPECT_EQ(TAsyncSocket::ResolvePort(""), -1);
    EXPECT_EQ(TAsyncSocket::ResolvePort("no-such-service"), -1);
}

TEST(AsyncSocket, HandlerExceptionIsCaughtAndAbortsTheSocket) {
    Listener l;
    ScriptedClient client;
    TAsyncSocket* conn = l.AcceptOne(client);
    ASSERT_NE(conn, nullptr);
    std::string caught;
    int closed = 0;
    conn->OnDataAvailable = [&](TAsyncSocket&, uint16_t) { throw std::runtime_error("handler failed"); };
    conn->OnBgException = [&](TAsyncSocket&, const std::exception& e, bool& canClose) {
        caught = e.what();
        EXPECT_TRUE(canClose);
    };
    conn->OnSessionClosed = [&](TAsyncSocket&, uint16_t) { ++closed; };
    client.SendRaw("x");
    ASSERT_TRUE(PumpUntil([&] { return conn->State() == ssClosed; }));
    EXPECT_EQ(caught, "handler failed");
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(client.WaitClosed());
}

TEST(AsyncSocket, HookMayKeepTheSocketOpen) {
    Listener l;
    ScriptedClient client;
    TAsyncSocket* conn = l.AcceptOne(client);
    ASSERT_NE(conn, nullptr);
    int thrown = 0;
    conn->OnDataAvailable = [&](TAsyncSocket& s, uint16_t) {
        char buf[16];
        s.Receive(buf, sizeof buf);
        ++thrown;
        throw std::runtime_error("once");
    };
    conn->OnBgException = [&](TAsyncSocket&, const std::exception&, bool& canClose) { canClose = false; };
    client.SendRaw("x");
    ASSERT_TRUE(PumpUntil([&] { return thrown == 1; }));
    PumpPending();
    EXPECT_EQ(conn->State(), ssConnected);
}

} // namespace
