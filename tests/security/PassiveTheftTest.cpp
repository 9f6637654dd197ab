// Theft of a passive connection: after PASV, a connection to the announced port from any address
// other than the client's own is closed at once, before or after the transfer command; it gets
// no byte and gives none, and the client's own connection still carries the transfer.
#include "PassivePorts.h"
#include "SecurityFixture.h"

#include <QNetworkProxy>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connection from 127.0.0.2 (this machine, but not the client's address) to the passive port:
// what it received before the server closed it. What it sends is never read.
QByteArray Thief(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7F000002);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target);
    QByteArray received;
    bool offered = false;
    const bool closed = PumpUntil([&] {
        if (!offered) offered = ::send(fd, "STOLEN UPLOAD", 13, MSG_NOSIGNAL) == 13;
        char buf[256];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) received.append(buf, static_cast<qsizetype>(n));
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN);
    });
    EXPECT_TRUE(closed) << "the server closes a stranger's connection at once";
    ::close(fd);
    return received;
}

struct TheftCase {
    const char* command;
    bool upload;
    bool thiefFirst; // the stranger comes before the transfer command, or while it waits
};

using SecurityPassiveTheft = SecurityFixture;

TEST_F(SecurityPassiveTheft, AStrangerIsClosedAndTheClientStillGetsItsTransfer) {
    upload = true;
    const TheftCase cases[] = {
        {"RETR hello.txt", false, true}, {"RETR hello.txt", false, false}, {"LIST", false, true},
        {"LIST", false, false},          {"STOR up.txt", true, true},      {"STOR up.txt", true, false},
        {"APPE up.txt", true, false},
    };
    const quint16 port = Start();
    auto client = LoggedIn(port);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) +
                     (c.thiefFirst ? ", stranger first" : ", stranger while waiting"));
        QFile::remove(SharePath() + "/up.txt");
        const quint16 dataPort = static_cast<quint16>(PasvPortOf(client->Command("PASV").toStdString()));
        ASSERT_NE(dataPort, 0);
        if (c.thiefFirst) {
            EXPECT_EQ(Thief(dataPort), QByteArray());
            EXPECT_EQ(client->Command(c.command).left(4), QStringLiteral("150 "));
        } else {
            EXPECT_EQ(client->Command(c.command).left(4), QStringLiteral("150 "));
            EXPECT_EQ(Thief(dataPort), QByteArray());
        }
        EXPECT_EQ(server.Client(0)->DataSocket->State(), ssListening) << "still waiting for the client";

        QTcpSocket data; // a short download may be connected, sent and closed within one wait
        data.connectToHost(QStringLiteral("127.0.0.1"), dataPort);
        QByteArray received;
        if (c.upload) {
            data.write("mine");
            EXPECT_TRUE(PumpUntil([&] { return data.bytesToWrite() == 0; }));
            data.disconnectFromHost();
        }
        PumpUntil([&] {
            received += data.readAll();
            return data.state() == QAbstractSocket::UnconnectedState;
        });
        received += data.readAll();
        EXPECT_EQ(client->Reply().left(4), QStringLiteral("226 "));
        if (c.upload) {
            QFile up(SharePath() + "/up.txt");
            ASSERT_TRUE(up.open(QIODevice::ReadOnly));
            EXPECT_EQ(up.readAll(), "mine") << "nothing of the stranger's bytes";
        } else if (QString(c.command).startsWith("RETR")) {
            EXPECT_EQ(received, "hello\r\n");
        } else {
            EXPECT_TRUE(received.contains("hello.txt")) << received.toStdString();
        }
    }
}

TEST_F(SecurityPassiveTheft, TheClientsOwnConnectionFromAnotherLoopbackAddressIsAlsoAStranger) {
    // A client whose control connection comes from 127.0.0.2 owns the passive port only for
    // connections from 127.0.0.2; one from 127.0.0.1 is closed.
    const quint16 port = Start();
    auto client = ConnectedFrom(port, QStringLiteral("127.0.0.2"));
    ASSERT_EQ(client->LoginReply(QStringLiteral("ann"), password).left(4), QStringLiteral("230 "));
    const quint16 dataPort = static_cast<quint16>(PasvPortOf(client->Command("PASV").toStdString()));
    ASSERT_NE(dataPort, 0);
    EXPECT_EQ(client->Command("RETR hello.txt"), "150 Opening data connection for hello.txt.");
    QTcpSocket stranger;
    stranger.connectToHost(QStringLiteral("127.0.0.1"), dataPort);
    QByteArray got;
    EXPECT_TRUE(PumpUntil([&] {
        got += stranger.readAll();
        return stranger.state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_EQ(got, QByteArray());
    QTcpSocket own;
    // Binding asks the system's proxy settings otherwise, and Qt keeps a thread for that question.
    own.setProxy(QNetworkProxy::NoProxy);
    ASSERT_TRUE(own.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    own.connectToHost(QStringLiteral("127.0.0.1"), dataPort);
    QByteArray received;
    PumpUntil([&] {
        received += own.readAll();
        return own.state() == QAbstractSocket::UnconnectedState;
    });
    EXPECT_EQ(received + own.readAll(), "hello\r\n");
    EXPECT_EQ(client->Reply(), "226 File sent ok");
}

} // namespace
