// The server component: start and stop, the accept path, the client limit, the client list and
// the posted messages.
#include "EventPump.h"
#include "FtpTestServer.h"
#include "PostedMessages.h"
#include "ScriptedClient.h"
#include "SocketErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Connects and takes the greeting off the stream, so that the next line read is the reply to the
// test's own first command. Gives nullptr when the connection fails. The client lives on the heap
// because it cannot be copied.
std::unique_ptr<ScriptedClient> Greeted(FtpTestServer& srv, std::string* greeting = nullptr) {
    auto c = std::make_unique<ScriptedClient>();
    if (!c->Connect(srv.Port())) return nullptr;
    std::string line = c->ReadLine();
    if (greeting) *greeting = line;
    return c;
}

TEST(Server, ClientLimitRefusesWith421AndReleasesTheRefusedClient) {
    // The limit counts logged-in clients: the third is greeted and refused when it logs in.
    FtpTestServer srv;
    srv.Server().MaxClients = 2;
    srv.Start();
    std::string g1, g2, g3, g4;
    auto a = Greeted(srv, &g1);
    auto b = Greeted(srv, &g2);
    auto c = Greeted(srv, &g3);
    EXPECT_EQ(g1, "220 FTP Server ready.");
    EXPECT_EQ(g2, "220 FTP Server ready.");
    EXPECT_EQ(g3, "220 FTP Server ready.");
    EXPECT_TRUE(a->Login("a", srv.Password));
    EXPECT_TRUE(b->Login("b", srv.Password));
    EXPECT_EQ(c->Cmd("USER c"), "331 Password required for c.");
    EXPECT_EQ(c->Cmd("PASS " + srv.Password), "421 Too many users connected.")
        << "and the password is not asked";
    EXPECT_TRUE(c->WaitClosed());
    ASSERT_TRUE(PumpUntil([&] { return srv.Server().ClientCount() == 2; }));
    EXPECT_EQ(srv.Events, (std::vector<std::string>{"start", "connect 1", "connect 2", "connect 3", "auth a",
                                                    "auth b", "disconnect 3"}));
    EXPECT_EQ(a->Cmd("QUIT"), "221 Goodbye.");
    ASSERT_TRUE(PumpUntil([&] { return srv.Events.back() == "disconnect 1"; }));
    auto d = Greeted(srv, &g4);
    EXPECT_EQ(g4, "220 FTP Server ready.");
    EXPECT_TRUE(d->Login("d", srv.Password)) << "the place of a client that left is free again";
    EXPECT_EQ(b->Cmd("NOOP"), "200 Ok. Parameter was ''.");
}

// MaxClients keeps its default here; eight clients at the same time all get the normal greeting.
TEST(Server, NoLimitGreetsEveryone) {
    FtpTestServer srv;
    srv.Start();
    std::vector<std::unique_ptr<ScriptedClient>> clients;
    for (int i = 0; i < 8; ++i) {
        std::string greeting;
        clients.push_back(Greeted(srv, &greeting));
        EXPECT_EQ(greeting, "220 FTP Server ready.");
    }
    EXPECT_EQ(srv.Server().ClientCount(), 8);
}

// The count of logged-in clients from one address is kept as clients come and go: however a
// client leaves, its address gets exactly its one place back (never none, which would lock the
// friend out, and never two, which would lift the cap).
TEST(Server, EveryWayOfLeavingGivesTheAddressItsPlaceBack) {
    struct Case {
        const char* name;
        std::function<void(FtpTestServer&, std::unique_ptr<ScriptedClient>&)> leave;
        int idleTimeoutMs = 10 * 60 * 1000;
    };
    const auto loginReply = [](ScriptedClient& c, const std::string& password) {
        EXPECT_EQ(c.Cmd("USER friend").substr(0, 4), "331 ");
        return c.Cmd("PASS " + password);
    };
    const Case cases[] = {
        {"QUIT", [](FtpTestServer&, auto& c) { EXPECT_EQ(c->Cmd("QUIT"), "221 Goodbye."); }},
        {"the client closes", [](FtpTestServer&, auto& c) { c->Close(); }},
        {"the client resets", [](FtpTestServer&, auto& c) { c->Reset(); }},
        {"USER again after the login",
         [](FtpTestServer&, auto& c) {
             EXPECT_EQ(c->Cmd("USER other"), "331 Password required for other.");
             EXPECT_EQ(c->Cmd("QUIT"), "221 Goodbye.");
         }},
        {"a second login refused over the cap, then QUIT",
         [&](FtpTestServer& srv, auto& c) {
             auto over = Greeted(srv);
             EXPECT_EQ(loginReply(*over, srv.Password), "421 Too many connections from your address.");
             EXPECT_TRUE(over->WaitClosed());
             EXPECT_EQ(c->Cmd("QUIT"), "221 Goodbye.");
         }},
        {"refused as one user too many, then QUIT",
         [&](FtpTestServer& srv, auto& c) {
             srv.Server().MaxClients = 1;
             srv.Server().Limits.maxClientsPerAddress = 2;
             auto over = Greeted(srv);
             EXPECT_EQ(loginReply(*over, srv.Password), "421 Too many users connected.");
             EXPECT_TRUE(over->WaitClosed());
             EXPECT_EQ(c->Cmd("QUIT"), "221 Goodbye.");
             srv.Server().MaxClients = 0;
             srv.Server().Limits.maxClientsPerAddress = 1;
         }},
        {"the idle time-out", [](FtpTestServer&, auto& c) { EXPECT_TRUE(c->WaitClosed()); }, 200},
        {"DisconnectAll", [](FtpTestServer& srv, auto&) { srv.Server().DisconnectAll(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpTestServer srv;
        srv.Server().Limits.maxClientsPerAddress = 1;
        srv.Server().Limits.idleTimeoutMs = c.idleTimeoutMs;
        srv.Start();
        auto first = Greeted(srv);
        ASSERT_TRUE(first && first->Login("friend", srv.Password));
        c.leave(srv, first);
        ASSERT_TRUE(PumpUntil([&] { return srv.Server().ClientCount() == 0; }));
        auto next = Greeted(srv);
        EXPECT_TRUE(next->Login("friend", srv.Password)) << "the address has its place back";
        auto another = Greeted(srv);
        EXPECT_EQ(loginReply(*another, srv.Password), "421 Too many connections from your address.")
            << "and only one";
    }
}

TEST(Server, BannerChangesApplyToTheNextConnection) {
    FtpTestServer srv;
    srv.Start();
    // Set while the server is already listening: the text is taken when a client is greeted, not
    // at Start.
    srv.Server().Banner = "220 Welcome to Brindle.";
    std::string greeting;
    auto a = Greeted(srv, &greeting);
    EXPECT_EQ(greeting, "220 Welcome to Brindle.");
}

// Stop leaves the first client connected, so after the restart the list holds both. The second
// gets ID 2 at index 1: the counter goes on from its last value instead of starting again at 1.
TEST(Server, ClientsAreNumberedAcrossStopAndStart) {
    FtpTestServer srv;
    srv.Start();
    auto a = Greeted(srv);
    srv.Server().Stop();
    srv.Start();
    auto b = Greeted(srv);
    ASSERT_EQ(srv.Server().ClientCount(), 2);
    EXPECT_EQ(srv.Server().Client(0)->Name, "ClientSocket1");
    EXPECT_EQ(srv.Server().Client(0)->DataSocket->Name, "DataSocket1");
    EXPECT_EQ(srv.Server().Client(1)->Name, "ClientSocket2");
    EXPECT_EQ(srv.Server().Client(1)->DataSocket->Name, "DataSocket2");
    EXPECT_EQ(srv.Server().Client(1)->ID, 2);
    EXPECT_EQ(srv.Server().LastClientId, 2);
}

// An index outside the list gives nullptr, for an empty list, for one past the end and for a
// negative number alike.
TEST(Server, ClientListIndexing) {
    FtpTestServer srv;
    srv.Start();
    EXPECT_EQ(srv.Server().Client(0), nullptr);
    auto a = Greeted(srv);
    EXPECT_NE(srv.Server().Client(0), nullptr);
    EXPECT_EQ(srv.Server().Client(1), nullptr);
    EXPECT_EQ(srv.Server().Client(-1), nullptr);
}

TEST(Server, DisconnectEventComesAfterTheClientLeftTheList) {
    FtpTestServer srv;
    // Both start with values the handler must change: -1 shows that it has not run yet, and true
    // would fail the test if the handler never searched the list.
    int countInside = -1;
    bool listedInside = true;
    srv.Server().OnClientDisconnect = [&](TFtpServer& s, TFtpCtrlSocket& c, uint16_t) {
        countInside = s.ClientCount();
        listedInside = false;
        for (int i = 0; i < s.ClientCount(); ++i)
            listedInside |= s.Client(i) == &c;
    };
    srv.Start();
    auto a = Greeted(srv);
    auto b = Greeted(srv);
    a->Close();
    ASSERT_TRUE(PumpUntil([&] { return countInside != -1; }));
    // Two clients were connected and one is already gone when the handler runs.
    EXPECT_EQ(countInside, 1);
    EXPECT_FALSE(listedInside);
    // The remaining client moves down to index 0 but keeps its ID.
    EXPECT_EQ(srv.Server().Client(0)->ID, 2);
}

// A second Start or Stop in the same state changes nothing and fires no event, so the list holds
// one of each.
TEST(Server, StartAndStopFireOnceAndTrackActive) {
    FtpTestServer srv;
    EXPECT_FALSE(srv.Server().Active());
    srv.Start();
    srv.Start();
    EXPECT_TRUE(srv.Server().Active());
    srv.Server().Stop();
    srv.Server().Stop();
    EXPECT_FALSE(srv.Server().Active());
    EXPECT_EQ(srv.Events, (std::vector<std::string>{"start", "stop"}));
}

TEST(Server, StartOnABusyPortRaisesAndDoesNotStart) {
    FtpTestServer first;
    first.Start();
    FtpTestServer second;
    // The first server was started before its port is asked for; the second is then sent to the
    // same number.
    second.Server().Port = std::to_string(first.Port());
    try {
        second.Start();
        FAIL() << "started on a busy port";
    } catch (const ESocketException& e) {
        EXPECT_EQ(e.ErrorCode(), WSAEADDRINUSE);
        EXPECT_NE(std::string(e.what()).find("Error 10048"), std::string::npos);
    }
    // A failed Start must leave no trace: the server is not active and no "start" event was
    // recorded.
    EXPECT_FALSE(second.Server().Active());
    EXPECT_TRUE(second.Events.empty());
}

TEST(Server, StopKeepsClientsAndDisconnectAllReleasesThemInOrder) {
    FtpTestServer srv;
    srv.Start();
    auto a = Greeted(srv);
    auto b = Greeted(srv);
    auto c = Greeted(srv);
    srv.Server().Stop();
    // Stop ends the listening but not the sessions, so a connected client still gets its replies.
    EXPECT_EQ(b->Cmd("NOOP"), "200 Ok. Parameter was ''.");
    EXPECT_EQ(srv.Server().ClientCount(), 3);
    srv.Server().DisconnectAll();
    // Read without pumping: DisconnectAll has released the clients by the time it returns.
    EXPECT_EQ(srv.Server().ClientCount(), 0);
    EXPECT_EQ(srv.Events, (std::vector<std::string>{"start", "connect 1", "connect 2", "connect 3", "stop",
                                                    "disconnect 1", "disconnect 2", "disconnect 3"}));
    EXPECT_TRUE(a->WaitClosed());
    EXPECT_TRUE(b->WaitClosed());
    EXPECT_TRUE(c->WaitClosed());
    // Runs whatever the closing sockets still had queued. The count stays at eight: one start,
    // three connects, one stop and three disconnects.
    PumpPending();
    EXPECT_EQ(srv.Events.size(), 8u) << "no second disconnect for released clients";
}

TEST(Server, OwnerClosingInConnectEventPreventsTheGreeting) {
    FtpTestServer srv;
    // The handler closes the client before the greeting is sent. It records the event itself so
    // that the list still shows the connect.
    srv.Server().OnClientConnect = [&](TFtpServer&, TFtpCtrlSocket& c, uint16_t) {
        srv.Events.push_back("connect " + std::to_string(c.ID));
        c.Close();
    };
    srv.Start();
    ScriptedClient client;
    ASSERT_TRUE(client.Connect(srv.Port()));
    // The connection ends without a single line, not even a 220.
    EXPECT_EQ(client.ReadUntilClosed(), std::vector<std::string>{});
    ASSERT_TRUE(PumpUntil([&] { return srv.Server().ClientCount() == 0; }));
    EXPECT_EQ(srv.Events.back(), "disconnect 1");
}

TEST(Server, FailingDisconnectHandlerStillReleasesTheClient) {
    FtpTestServer srv;
    // An exception from the owner's handler must not keep the client in the list, neither when the
    // client leaves by itself nor when DisconnectAll releases it.
    srv.Server().OnClientDisconnect = [](TFtpServer&, TFtpCtrlSocket&, uint16_t) {
        throw std::runtime_error("log window gone");
    };
    srv.Start();
    auto a = Greeted(srv);
    auto b = Greeted(srv);
    a->Close();
    ASSERT_TRUE(PumpUntil([&] { return srv.Server().ClientCount() == 1; }));
    srv.Server().DisconnectAll();
    EXPECT_EQ(srv.Server().ClientCount(), 0);
}

TEST(Server, ReleaseEndsARunningTransferWithNotConnected) {
    FtpTestServer srv;
    std::vector<std::string> order;
    srv.Server().OnClientConnect = [&](TFtpServer&, TFtpCtrlSocket& c, uint16_t) {
        // Set by hand so that the release finds a transfer in progress without a real data
        // connection.
        c.DataSessionActive = true; // as while a transfer runs
        c.DataSocket->OnSessionClosed = [&](TAsyncSocket& s, uint16_t err) {
            order.push_back(s.Name + " closed " + std::to_string(err));
        };
    };
    srv.Server().OnClientDisconnect = [&](TFtpServer&, TFtpCtrlSocket& c, uint16_t) {
        order.push_back("disconnect " + std::to_string(c.ID));
    };
    srv.Start();
    auto a = Greeted(srv);
    a->Close();
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; }));
    // The data socket reports 10057, not connected, before the disconnect event, so the owner
    // hears of the broken transfer while the client still exists.
    EXPECT_EQ(order, (std::vector<std::string>{"DataSocket1 closed 10057", "disconnect 1"}));
}

TEST(Server, DestroyingTheServerFreesClientsWithoutEvents) {
    auto srv = std::make_unique<FtpTestServer>();
    srv->Start();
    auto a = Greeted(*srv);
    // Refers into the fixture object, so it must not be used after the reset below.
    std::vector<std::string>& events = srv->Events;
    size_t before = events.size();
    TFtpServer& server = srv->Server();
    int fired = 0;
    // These handlers take the place of the ones set before and count into a local that outlives
    // the server, so a late call would be seen.
    server.OnClientDisconnect = [&](TFtpServer&, TFtpCtrlSocket&, uint16_t) { ++fired; };
    server.OnStop = [&](TFtpServer&) { ++fired; };
    EXPECT_EQ(events.size(), before);
    srv.reset();
    EXPECT_EQ(fired, 0);
    // The client sees its connection end although no handler was told.
    EXPECT_TRUE(a->WaitClosed());
    PumpPending();
}

// Records which client each BEGIN_RETR message reached.
struct RecordingServer : TFtpServer {
    // Client IDs in the order their messages were handled.
    std::vector<int> started;
    // Replaces the real sending, so no file or data connection is needed.
    void StartSending(TFtpCtrlSocket& Client) override { started.push_back(Client.ID); }
};

TEST(PostedMessages, HandledLaterInPostingOrder) {
    auto owned = std::make_unique<RecordingServer>();
    // Taken before the pointer is moved. The move hands over ownership, but the object keeps its
    // address.
    RecordingServer& server = *owned;
    FtpTestServer srv(std::move(owned));
    srv.Start();
    auto a = Greeted(srv);
    auto b = Greeted(srv);
    TFtpCtrlSocket& c1 = *server.Client(0);
    TFtpCtrlSocket& c2 = *server.Client(1);
    server.PostBeginRetr(c1);
    server.PostBeginRetr(c2);
    server.PostBeginRetr(c1);
    EXPECT_TRUE(server.started.empty()) << "posted, never handled at once";
    ASSERT_TRUE(PumpUntil([&] { return server.started.size() == 3; }));
    // The repeated message for client 1 is neither merged with the first nor moved forward.
    EXPECT_EQ(server.started, (std::vector<int>{1, 2, 1}));
}

// A client object that always lives at the same address: the next client takes the place of the
// one just freed, as an allocator may well arrange.
struct RecycledClient : TFtpCtrlSocket {
    static inline void* place = nullptr;
    static void* operator new(size_t size) {
        if (!place) place = ::operator new(size);
        return place;
    }
    static void operator delete(void*) {} // the place is kept for the next client
};

TEST(PostedMessages, MessagesAboutReleasedClientsAreDropped) {
    auto owned = std::make_unique<RecordingServer>();
    RecordingServer& server = *owned;
    FtpTestServer srv(std::move(owned));
    server.ClientClass = [] { return new RecycledClient; };
    srv.Start();
    auto a = Greeted(srv);
    TFtpCtrlSocket* c1 = server.Client(0);
    const int released = c1->ID;
    server.DisconnectAll(); // frees the client
    auto b = Greeted(srv);  // a new client, at the same address
    ASSERT_EQ(server.ClientCount(), 1);
    ASSERT_EQ(server.Client(0), c1) << "the same-address case is reached";
    // What the released client had posted, handled only now: each kind of message, as posted.
    server.MsgWindow->Post(WM_FTPSRV_BEGIN_RETR, released, c1);
    for (unsigned message :
         {WM_FTPSRV_CLOSE_WHEN_SENT, WM_FTPSRV_DATA_DONE, WM_FTPSRV_DATA_FAILED, WM_FTPSRV_RELEASE_CLIENT})
        server.MsgWindow->Post(message, released, c1);
    PumpPending();
    EXPECT_TRUE(server.started.empty());
    ASSERT_EQ(server.ClientCount(), 1);
    EXPECT_EQ(b->Cmd("NOOP"), "200 Ok. Parameter was ''.") << "the new client was not touched";
    b->Close();
    server.DisconnectAll();
    ::operator delete(RecycledClient::place);
    RecycledClient::place = nullptr;
}

// A message carries both an ID and a pointer. The pointer alone cannot prove that the client is
// the intended one, since a new client may get a freed address, so the ID must match too.
TEST(PostedMessages, MessageWithAnotherIdIsDropped) {
    FtpTestServer srv;
    srv.Start();
    auto a = Greeted(srv);
    TFtpCtrlSocket& c = *srv.Server().Client(0);
    srv.Server().MsgWindow->Post(WM_FTPSRV_CLOSE_WHEN_SENT, c.ID + 1, &c);
    srv.Server().MsgWindow->Post(WM_FTPSRV_RELEASE_CLIENT, c.ID + 1, &c);
    PumpPending();
    EXPECT_EQ(srv.Server().ClientCount(), 1);
    EXPECT_EQ(a->Cmd("NOOP"), "200 Ok. Parameter was ''.");
    // The same message with the right ID does close the connection, so the earlier ones were
    // dropped for their ID.
    srv.Server().MsgWindow->Post(WM_FTPSRV_CLOSE_WHEN_SENT, c.ID, &c);
    EXPECT_TRUE(a->WaitClosed());
}

} // namespace
