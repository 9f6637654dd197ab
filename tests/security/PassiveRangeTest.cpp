// The data side gives back what it took: whatever way a transfer command is refused after PASV
// or EPSV, its listener and any connection accepted on it are closed and the port returns to the
// range, so a small range never runs dry; the restart offset belongs to the command it was given
// for, and the late end of an earlier data connection never moves it.
#include "SecurityFixture.h"

#include <QRegularExpression>
#include <QTcpSocket>

#include <algorithm>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kRangeSize = 3;

// The first of kRangeSize consecutive ports that the system says are free now.
int FreeRange() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fds[kRangeSize];
        std::fill(std::begin(fds), std::end(fds), -1);
        int first = 0;
        bool ok = true;
        for (int i = 0; i < kRangeSize && ok; ++i) {
            fds[i] = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(i == 0 ? 0 : first + i));
            ok = ::bind(fds[i], reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            if (ok && i == 0) {
                socklen_t len = sizeof a;
                ::getsockname(fds[i], reinterpret_cast<sockaddr*>(&a), &len);
                first = ntohs(a.sin_port);
                ok = first + kRangeSize <= 65535;
            }
        }
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
        if (ok) return first;
    }
    return 0;
}

quint16 DataPort(const QString& reply) {
    static const QRegularExpression pasv(QStringLiteral("\\((\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)\\)"));
    static const QRegularExpression epsv(QStringLiteral("\\(\\|\\|\\|(\\d+)\\|\\)"));
    if (const auto m = pasv.match(reply); m.hasMatch())
        return static_cast<quint16>(m.captured(5).toInt() * 256 + m.captured(6).toInt());
    if (const auto m = epsv.match(reply); m.hasMatch()) return static_cast<quint16>(m.captured(1).toInt());
    return 0;
}

struct Refusal {
    const char* name;
    std::vector<std::string> before; // commands sent first, each answered
    std::string command;
    std::string reply;        // the whole reply, or the start of a 150 reply
    std::string closing = {}; // for a command accepted first: the start of its failure reply
};

class SecurityPassiveRange : public SecurityFixture {
protected:
    quint16 StartWithRange() {
        first = FreeRange();
        EXPECT_NE(first, 0) << "no free ports for the passive range";
        ServerParameters parameters;
        parameters.port = QStringLiteral("0");
        parameters.pasvPortRangeStart = first;
        parameters.pasvPortRangeSize = kRangeSize;
        core->control().StartWith(parameters);
        return static_cast<quint16>(std::stoi(server.ServerSocket->GetXPort()));
    }
    int PortsTaken() const {
        return static_cast<int>(std::count(server.PasvPortTable.begin(), server.PasvPortTable.end(), 1));
    }
    // Opens a data connection with PASV or EPSV (its port in *port), connected when asked.
    std::unique_ptr<QTcpSocket> Open(ScriptedClient& client, bool extended, bool connect,
                                     quint16* port = nullptr) {
        const QString reply = client.Command(QString::fromLatin1(extended ? "EPSV" : "PASV"));
        const quint16 number = DataPort(reply);
        EXPECT_NE(number, 0) << reply.toStdString();
        if (port) *port = number;
        return connect && number != 0 ? Connect(number, true) : nullptr;
    }
    std::unique_ptr<QTcpSocket> Connect(quint16 port, bool unclaimed) {
        QString failure;
        auto data = ScriptedClient::ConnectData(port, &failure);
        EXPECT_TRUE(data) << failure.toStdString();
        if (unclaimed) {
            EXPECT_TRUE(
                PumpUntil([&] { return server.ClientCount() > 0 && server.Client(0)->PassiveConnected; }));
        }
        return data;
    }
    int first = 0;
};

TEST_F(SecurityPassiveRange, EveryRefusalOfEveryTransferCommandGivesThePortBack) {
    upload = true; // the refusals below are not those of a missing right, except where a case says
    server.Limits.maxListingBytes = 2048;
    for (int i = 0; i < 80; ++i)
        WriteFile(QStringLiteral("share/sub/entry-with-a-long-name-%1.txt").arg(i), "x");
    const std::string other = "../shareOther/secret.txt";
    const Refusal cases[] = {
        {"RETR outside", {}, "RETR " + other, "500 Cannot RETR."},
        {"RETR of another drive", {}, "RETR d:x", "501 Cannot RETR. No current dir for 'D:'"},
        {"RETR of a missing file", {}, "RETR missing.txt", "150 ", "501 Cannot RETR. Cannot open file"},
        {"RETR beyond the end", {"REST 1000"}, "RETR hello.txt", "150 ", "226 "},
        {"STOR outside", {}, "STOR C:\\tmp\\brindle-refused", "501 Permission Denied"},
        {"STOR with a control character", {}, "STOR a\x01z", "501 Permission Denied"},
        {"REST and STOR of a missing file", {"REST 10"}, "STOR missing.txt", "501 Permission Denied"},
        {"REST and STOR beyond the end", {"REST 100"}, "STOR hello.txt", "501 Permission Denied"},
        {"STOR that replaces without the delete right", {}, "STOR hello.txt", "501 Permission Denied"},
        {"STOR into a missing folder",
         {},
         "STOR none/x.txt",
         "150 ",
         "426 Connection closed; Cannot create file"},
        {"APPE outside", {}, "APPE " + other, "500 Cannot APPE."},
        {"LIST outside", {}, "LIST ../shareOther", "451 Failed: No permission."},
        {"LIST of nothing", {}, "LIST nothing", "550 Failed: No such file or directory."},
        {"LIST too large", {}, "LIST sub", "451 Failed: Folder too large to list."},
        {"NLST outside", {}, "NLST ../shareOther", "451 Failed: No permission."},
        {"NLST too large", {}, "NLST sub", "451 Failed: Folder too large to list."},
    };
    const quint16 port = StartWithRange();
    auto client = LoggedIn(port);
    for (const auto& c : cases) {
        // Connected first (most clients), and never connected, over both passive commands.
        for (const bool extended : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (extended ? ", EPSV, not connected" : ", PASV, connected"));
            for (const auto& line : c.before)
                EXPECT_EQ(client->Command(QString::fromStdString(line)).left(1), QStringLiteral("3"));
            quint16 dataPort = 0;
            auto data = Open(*client, extended, !extended, &dataPort);
            const std::string reply = client->Command(QString::fromStdString(c.command)).toStdString();
            if (c.closing.empty()) {
                EXPECT_EQ(reply, c.reply);
                EXPECT_EQ(PortsTaken(), 0) << "given back with the refusal";
            } else {
                // Accepted first: the failure comes once the data connection is there.
                EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply);
                if (!data) data = Connect(dataPort, false);
                if (data && c.command.rfind("STOR", 0) == 0) data->disconnectFromHost();
                EXPECT_EQ(client->Reply().left(static_cast<qsizetype>(c.closing.size())).toStdString(),
                          c.closing);
                EXPECT_TRUE(PumpUntil([&] { return PortsTaken() == 0; }));
            }
            if (data) {
                EXPECT_TRUE(PumpUntil([&] { return data->state() == QAbstractSocket::UnconnectedState; }))
                    << "the server closed the data connection";
            }
            EXPECT_EQ(client->Command(QStringLiteral("NOOP")), QStringLiteral("200 Ok. Parameter was ''."));
        }
    }
    EXPECT_EQ(PortsTaken(), 0);

    // The whole range still serves, and a restarted upload writes in place.
    deleteFiles = true;
    WriteFile(QStringLiteral("share/f.txt"), QByteArray(30, 'o'));
    for (int i = 0; i < kRangeSize + 1; ++i)
        EXPECT_EQ(client->Download(QStringLiteral("RETR hello.txt")), QByteArray("hello\r\n"));
    EXPECT_EQ(client->Command(QStringLiteral("REST 10")).left(4), QStringLiteral("350 "));
    EXPECT_EQ(client->Upload(QStringLiteral("STOR f.txt"), "NNNNN").value(1),
              QStringLiteral("226 File received ok"));
    QFile f(SharePath() + "/f.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(10, 'o') + "NNNNN" + QByteArray(15, 'o'));
}

// An earlier passive connection that no command claimed ends (closed by the client, or by the
// server for the next PASV) after REST: the offset stays for the STOR it was given for, which
// writes in place instead of cutting the file.
TEST_F(SecurityPassiveRange, ALateEndOfAnEarlierConnectionNeverMovesTheRestartOffset) {
    upload = deleteFiles = true;
    const quint16 port = StartWithRange();
    auto client = LoggedIn(port);
    enum class End { ClientCloses, ClientSendsAndCloses, NextPasvCloses };
    for (const End end : {End::ClientCloses, End::ClientSendsAndCloses, End::NextPasvCloses}) {
        SCOPED_TRACE(end == End::ClientCloses           ? "the client closes it"
                     : end == End::ClientSendsAndCloses ? "the client sends bytes and closes it"
                                                        : "the next PASV closes it");
        WriteFile(QStringLiteral("share/f.txt"), QByteArray(30, 'o'));
        // An upload first, so that the last command is an upload when the stray connection comes.
        EXPECT_EQ(client->Upload(QStringLiteral("STOR g.txt"), "g").value(1),
                  QStringLiteral("226 File received ok"));
        auto stray = Open(*client, false, true);
        ASSERT_TRUE(stray);
        EXPECT_EQ(client->Command(QStringLiteral("REST 10")).left(4), QStringLiteral("350 "));
        if (end != End::NextPasvCloses) {
            if (end == End::ClientSendsAndCloses) stray->write("early bytes");
            stray->disconnectFromHost();
            EXPECT_TRUE(PumpUntil([&] { return stray->state() == QAbstractSocket::UnconnectedState; }));
            // Without bytes the close is seen at once; bytes wait for a command and hold the close.
            if (end == End::ClientCloses) {
                EXPECT_TRUE(PumpUntil([&] { return !server.Client(0)->PassiveConnected; }));
            }
        }
        EXPECT_EQ(client->Upload(QStringLiteral("STOR f.txt"), "NNNNN").value(1),
                  QStringLiteral("226 File received ok"));
        QFile f(SharePath() + "/f.txt");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray(10, 'o') + "NNNNN" + QByteArray(15, 'o'));
        QFile g(SharePath() + "/g.txt");
        ASSERT_TRUE(g.open(QIODevice::ReadOnly));
        EXPECT_EQ(g.readAll(), QByteArray("g")) << "the stray bytes reached no file";
        EXPECT_TRUE(PumpUntil([&] { return PortsTaken() == 0; }));
    }
}

} // namespace
