// Starting and stopping: the settings copied into the server, the status display in its order,
// the failures that leave earlier steps done, the user count by address and "&List clients".
#include "core/ServerControl.h"
#include "CoreFixture.h"

#include "SocketErrors.h"
#include "UnstampedLine.h"

#include <QTcpServer>

namespace {

// Keeps the last value of each thing the control tells the view, plus the order in which it was
// told, so a test can check both the final state and the steps towards it.
struct Display {
    QStringList events; // in the order the view was told
    bool green = false;
    QString status;
    StatusColour colour = StatusColour::Red;
    QString count;

    // The callbacks capture this object, so it must stay where it is for as long as the control
    // holds the view. Assigning a fresh Display to it, as the failure test does, resets the values
    // and keeps the callbacks valid.
    StatusView View() {
        StatusView view;
        view.showLight = [this](bool on) {
            green = on;
            events << (on ? "green light" : "red light");
        };
        view.setStatusText = [this](const QString& text) {
            status = text;
            events << text;
        };
        view.setStatusColour = [this](StatusColour c) {
            colour = c;
            events << (c == StatusColour::Green ? "green" : "red");
        };
        // Left out of the events, so the expected lists hold only light, status, colour and
        // repaint steps.
        view.setClientCountText = [this](const QString& text) { count = text; };
        view.repaintNow = [this] { events << "repaint"; };
        return view;
    }
};

class ServerControlFixture : public ::testing::Test {
protected:
    ServerControlFixture()
        : log([this](const QStringList& batch) { lines << batch; }),
          control(server, Settings(), display.View(), log) {
        server.Addr = "127.0.0.1";
        server.OnStart = [this](TFtpServer&) { control.ServerStarted(); };
        server.OnStop = [this](TFtpServer&) { control.ServerStopped(); };
        server.OnClientConnect = [this](TFtpServer&, TFtpCtrlSocket& c, uint16_t) {
            control.ClientConnected(c);
        };
        server.OnClientDisconnect = [this](TFtpServer&, TFtpCtrlSocket& c, uint16_t) {
            control.ClientDisconnected(c);
        };
        server.OnAnswerToClient = [this](TFtpServer&, TFtpCtrlSocket&, TFtpString&) {
            control.ClientAnswered();
        };
    }
    ~ServerControlFixture() override {
        control.StopServer();
        server.OnStop = nullptr;
    }

    // Hands over functions, not values, so a test can change a box after the fixture is built and
    // the next start reads the new text.
    StartSettings Settings() {
        StartSettings s;
        s.portText = [this] { return portBox; };
        s.pasvRangeText = [this] { return rangeBox; };
        s.maxClientsText = [this] { return maxBox; };
        s.addressText = [this] { return addressLabel; };
        return s;
    }
    // With port 0 the system picks a free port, so the number to connect to has to be read back
    // from the listening socket.
    quint16 ListeningPort() { return static_cast<quint16>(std::stoi(server.ServerSocket->GetXPort())); }
    // The log delivers its lines in batches; the flush brings in those still waiting. The result
    // holds everything since a test last cleared the list.
    QStringList Lines() {
        log.flush();
        return lines;
    }

    // Zeros in front do not make the numbers octal: "010" is a range of ten ports. Port zero lets
    // the tests run without a fixed port being free.
    QString portBox = QStringLiteral("00000"), rangeBox = QStringLiteral("010"),
            maxBox = QStringLiteral("02");
    QString addressLabel = QStringLiteral(" 10.0. 0.5 ");
    Display display;
    QStringList lines;
    TFtpServer server;
    ActivityLog log;
    // Declared last because it is built from the server, the display's view and the log, and is
    // destroyed before them.
    ServerControl control;
};

} // namespace

TEST(ServerControlRules, BoxTextsAreReadAsDecimalNumbers) {
    EXPECT_EQ(ServerControl::DecimalValue("62151"), 62151);
    EXPECT_EQ(ServerControl::DecimalValue("00021"), 21);
    EXPECT_EQ(ServerControl::DecimalValue("  7"), 7);
    EXPECT_EQ(ServerControl::DecimalValue("-3"), -3);
    // Blanks are accepted in front but not behind, a sign needs a digit after it, and a number too
    // large for an int is refused rather than cut. The message quotes the text exactly as given,
    // blanks included.
    for (const char* bad : {"", "  ", "abc", "12 ", "1a", "99999999999", "+"}) {
        try {
            ServerControl::DecimalValue(bad);
            ADD_FAILURE() << "'" << bad << "' was accepted";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid integer value");
        }
    }
    EXPECT_EQ(ServerControl::WithoutSpaces(" 10.0. 0.5 "), "10.0.0.5");
    // PASV replies carry IPv4 only: an IPv6 caption leaves the choice to the control connection.
    const std::pair<const char*, const char*> passive[] = {
        {" 10.0. 0.5 ", "10.0.0.5"}, {"2001:db8::5", ""},         {" 2001:db8 ::5", ""},
        {"::ffff:10.0.0.5", ""},     {"IP Address", "IPAddress"}, {"host.example.org", "host.example.org"},
    };
    // Text without an IPv6 address only loses its blanks, so a caption that is no address at all
    // still passes through. An IPv4 address in its mapped IPv6 form gives an empty text too.
    for (const auto& [caption, announced] : passive)
        EXPECT_EQ(ServerControl::PassiveAddress(caption), announced) << caption;
    EXPECT_EQ(ServerControl::UserCountText(0), "with 0 users");
    EXPECT_EQ(ServerControl::UserCountText(1), "with 1 user");
    EXPECT_EQ(ServerControl::UserCountText(3), "with 3 users");
}

TEST_F(ServerControlFixture, StartCopiesTheBoxesIntoTheServerAndShowsRunning) {
    control.StartServer();
    EXPECT_TRUE(server.Active());
    // The port is kept as the text of the box, with its zeros.
    EXPECT_EQ(server.Port, "00000");
    // The passive range begins one above the FTP port: port 0 gives 1, and "010" makes it ten
    // ports long.
    EXPECT_EQ(server.PasvPortRangeStart(), 1);
    EXPECT_EQ(server.PasvPortRangeSize(), 10);
    EXPECT_EQ(server.PasvIpAddr, "10.0.0.5");
    EXPECT_EQ(server.MaxClients, 3) << "\"02\" admits three connections";
    // The light goes red first and turns green only through the start event, so a start that fails
    // on the way leaves it red.
    EXPECT_EQ(display.events, (QStringList{"red light", "Server is Running @ ", "repaint", "green light",
                                           "Server is Running @ ", "green"}));
    const QStringList l = Lines();
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(l[0], LogLines::NoticeLine());
    EXPECT_TRUE(l[1].endsWith("! Server started"));

    display.events.clear();
    control.StopServer();
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(display.events, (QStringList{"red light", "Server is Stopped @ ", "red"}));
    EXPECT_TRUE(Lines().last().endsWith("! Server stopped"));
}

// No stop event comes from a server that is not running, hence no log line; the display is set all
// the same. The fixture's destructor relies on such a repeated stop being harmless.
TEST_F(ServerControlFixture, StoppingAStoppedServerWritesNothingButShowsStopped) {
    control.StopServer();
    control.StopServer();
    EXPECT_TRUE(Lines().isEmpty());
    EXPECT_EQ(display.status, "Server is Stopped @ ");
    EXPECT_EQ(display.colour, StatusColour::Red);
}

TEST_F(ServerControlFixture, FailuresStopStartAtTheirStepShowStoppedAndNameThePort) {
    // Each row fails at a different value. The port text reaches the server before it is checked,
    // so even "abcde" is found there afterwards. In the last row the port itself is valid, but the
    // passive range would start at 65535 + 1 = 65536.
    const struct {
        const char* port;
        const char* range;
        const char* max;
        const char* error;
        const char* portSet;
    } cases[] = {
        {"abcde", "010", "02", "'abcde' is not a valid integer value", "abcde"},
        {"00000", "x", "02", "'x' is not a valid integer value", "00000"},
        {"00000", "010", "", "'' is not a valid integer value", "00000"},
        {"65535", "010", "02", "Invalid PasvPortRangeStart 65536.", "65535"},
    };
    for (const auto& c : cases) {
        portBox = c.port, rangeBox = c.range, maxBox = c.max;
        lines.clear();
        display = Display();
        try {
            control.StartServer();
            ADD_FAILURE() << "started with " << c.port << "/" << c.range << "/" << c.max;
        } catch (const std::exception& e) {
            // A readable port is named as a plain number, "00000" as 0; an unreadable one is
            // quoted as typed.
            const QString port = QString::fromLatin1(c.port) == "abcde"
                                     ? QStringLiteral("\"abcde\"")
                                     : QString::number(QString(c.port).toInt());
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("The server could not start on port %1: %2").arg(port, c.error));
        }
        EXPECT_FALSE(server.Active());
        EXPECT_EQ(server.Port, c.portSet);
        EXPECT_FALSE(display.green);
        EXPECT_EQ(display.status, "Server is Stopped @ ");
        EXPECT_EQ(display.colour, StatusColour::Red);
        const QStringList l = Lines();
        // Only the notice and the failure: a server that never ran writes no "Server stopped".
        ASSERT_EQ(l.size(), 2);
        EXPECT_EQ(l[0], LogLines::NoticeLine());
        EXPECT_EQ(Unstamped(l[1]), QStringLiteral("! Server could not start: ") + c.error);
    }
}

TEST_F(ServerControlFixture, PortInUseIsToldInPlainWordsWithTheSocketErrorInTheLog) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::Any));
    portBox = QString::number(taken.serverPort());
    try {
        control.StartServer();
        ADD_FAILURE() << "started on a port in use";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("The server could not start: port %1 is already in use by another program. "
                                 "Stop that program, or choose another port under Configure > FTP Port.")
                      .arg(portBox));
    }
    EXPECT_FALSE(server.Active());
    EXPECT_FALSE(display.green);
    EXPECT_EQ(display.status, "Server is Stopped @ ");
    // This local name hides the fixture's log; Lines() still flushes the member.
    const QString log = Lines().join('\n');
    EXPECT_FALSE(log.contains("Server started"));
    EXPECT_TRUE(log.contains("! Server could not start: Error 10048 in function Bind")) << log.toStdString();
}

TEST(ServerControlMessages, SocketErrorsOfAStartInPlainWords) {
    // Two socket errors have wording of their own, with the port as a number ("00021" becomes 21).
    // Others, such as 10049 here, fall back to the general sentence followed by the socket error's
    // own text.
    const struct {
        int code;
        const char* port;
        const char* message;
    } cases[] = {
        {WSAEACCES, "00021",
         "The server could not start: port 21 needs administrator rights on this system, as every port "
         "below 1024 does. Choose \"Manually Configure FTP Port\" under Configure > FTP Port and use a port "
         "such as 62151."},
        {WSAEADDRINUSE, "62151",
         "The server could not start: port 62151 is already in use by another program. Stop that program, "
         "or choose another port under Configure > FTP Port."},
        {WSAEADDRNOTAVAIL, "62151",
         "The server could not start on port 62151: Error 10049 in function Bind: Address not available "
         "(WSAEADDRNOTAVAIL)"},
    };
    for (const auto& c : cases) {
        const ESocketException error(c.code, "Bind");
        EXPECT_EQ(ServerControl::StartFailureMessage(QString::fromLatin1(c.port), error),
                  QString::fromUtf8(c.message))
            << error.what();
    }
}

TEST_F(ServerControlFixture, StartingTwiceAddsANoticeButNoSecondStart) {
    control.StartServer();
    control.StartServer();
    const QStringList l = Lines();
    // The notice is written on every call to StartServer, before it is known whether anything will
    // start.
    EXPECT_EQ(l.count(LogLines::NoticeLine()), 2);
    EXPECT_EQ(l.filter("Server started").size(), 1);
    EXPECT_FALSE(display.green) << "no start event follows, so the red light stays";
}

TEST_F(ServerControlFixture, UsersAreCountedByAddressAndListedInOrder) {
    maxBox = QStringLiteral("09");
    control.StartServer();
    control.ListClients();
    EXPECT_TRUE(Lines().last().endsWith("No client"));

    // Clients from 127.0.0.1, 127.0.0.2 and 127.0.0.1 again, in that order.
    std::vector<std::unique_ptr<ScriptedClient>> clients;
    const char* from[] = {"127.0.0.1", "127.0.0.2", "127.0.0.1"};
    const char* counts[] = {"with 1 user", "with 2 users", "with 2 users"};
    for (int i = 0; i < 3; ++i) {
        auto client = std::make_unique<ScriptedClient>();
        ASSERT_TRUE(client->Bind(from[i]));
        ASSERT_TRUE(client->ConnectGreeted(ListeningPort()));
        ASSERT_TRUE(client->Login("u" + std::to_string(i + 1), "pw"));
        EXPECT_EQ(display.count, counts[i]);
        clients.push_back(std::move(client));
    }
    lines.clear();
    control.ListClients();
    const QStringList l = Lines();
    ASSERT_EQ(l.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QString expected = QStringLiteral("Client %1: u%1@%2/%3")
                                     .arg(i + 1)
                                     .arg(QString::fromLatin1(from[i]))
                                     .arg(clients[static_cast<size_t>(i)]->LocalPort());
        EXPECT_TRUE(l[i].endsWith(expected)) << l[i].toStdString();
        EXPECT_FALSE(l[i].contains(QStringLiteral(" Client"))) << "no separator after the stamp";
    }
    clients[1]->Close();
    ASSERT_TRUE(PumpUntil([&] { return server.ClientCount() == 2; }));
    EXPECT_EQ(display.count, "with 1 user") << "one address counts once";
}

// The count is of friends logged in: addresses with a logged-in client. A connection that has
// not logged in does not count, nor does a second logged-in connection from one address.
TEST_F(ServerControlFixture, UserCountCountsLoggedInFriends) {
    maxBox = QStringLiteral("20");
    control.StartServer();
    // "+A": a client from 127.0.0.A connects; "LN": the N-th client connected (from 1) logs in;
    // "UN": it sends USER again (logged out until its password); "-N": it leaves. Then the count.
    const std::vector<std::vector<std::pair<std::string, int>>> sequences = {
        {{"+1", 0}, {"+1", 0}, {"+2", 0}, {"L1", 1}, {"L2", 1}, {"L3", 2}, {"-1", 2}, {"-2", 1}, {"-3", 0}},
        {{"+1", 0}, {"+2", 0}, {"+3", 0}, {"L2", 1}, {"-1", 1}, {"U2", 0}, {"L3", 1}, {"-3", 0}, {"-2", 0}},
    };
    for (const auto& steps : sequences) {
        std::vector<std::unique_ptr<ScriptedClient>> clients;
        for (const auto& [step, users] : steps) {
            SCOPED_TRACE(step);
            const int before = server.ClientCount();
            ScriptedClient* client =
                step[0] == '+' ? nullptr : clients[static_cast<size_t>(std::stoi(step.substr(1)) - 1)].get();
            if (step[0] == '+') {
                auto added = std::make_unique<ScriptedClient>();
                ASSERT_TRUE(added->Bind("127.0.0." + step.substr(1)));
                ASSERT_TRUE(added->ConnectGreeted(ListeningPort()));
                clients.push_back(std::move(added));
                ASSERT_TRUE(PumpUntil([&] { return server.ClientCount() == before + 1; }));
            } else if (step[0] == 'L') {
                ASSERT_TRUE(client->Login("ann", "pw"));
            } else if (step[0] == 'U') {
                ASSERT_EQ(client->Command(QStringLiteral("USER bob")).left(4), "331 ");
            } else {
                client->Close();
                ASSERT_TRUE(PumpUntil([&] { return server.ClientCount() == before - 1; }));
            }
            EXPECT_TRUE(PumpUntil([&] { return display.count == ServerControl::UserCountText(users); }))
                << display.count.toStdString();
        }
    }
}

TEST_F(ServerControlFixture, ClientLimitFromTheBoxAdmitsOneMoreThanItsNumber) {
    maxBox = QStringLiteral("01");
    control.StartServer();
    ScriptedClient first, second, third;
    ASSERT_TRUE(first.ConnectGreeted(ListeningPort()));
    ASSERT_TRUE(second.ConnectGreeted(ListeningPort()));
    ASSERT_TRUE(third.ConnectGreeted(ListeningPort())) << "the limit counts logged-in clients";
    EXPECT_TRUE(first.Login("ann", "x"));
    EXPECT_TRUE(second.Login("bob", "x"));
    EXPECT_EQ(third.LoginReply(QStringLiteral("cid"), QStringLiteral("x")), "421 Too many users connected.");
    EXPECT_TRUE(third.WaitClosed());
}
