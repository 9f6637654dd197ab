// The web side in this process, over plain HTTP (no TLS context: what TLS adds is tested through
// brindle-share), with limits shortened so that what takes minutes on the Internet takes a moment
// here: sessions end with Stop and after the idle time-out, a slow head gets 408.
#include "WebServer.h"
#include "EventPump.h"
#include "FtpServer.h"
#include "core/ConsoleCore.h"

#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs a real web server on the loopback address and talks to it through plain sockets in the same
// thread's event loop. SetUp builds the core on the FTP server and the settings, then the web
// server on both. Cookie logs in and Folder uses the result, both through Exchange, while tests
// shorten the limits first and then judge status lines, session counts and the log.
class WebServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkpath(QStringLiteral("share"));
        const QString folder = root.path() + QStringLiteral("/share");
        ConsoleSettings settings;
        settings.sharedFolder = [folder] { return folder; };
        settings.password = [] { return QStringLiteral("Secret"); };
        core = std::make_unique<ConsoleCore>(ftp, settings, StartSettings{}, StatusView{},
                                             [this](const QStringList& lines) { log << lines; });
        ftp.Limits.loginFailureDelayMs = 1;
        web = std::make_unique<WebServer>(*core, ftp.Limits);
        // Port 0 lets the system pick a free one, so clients must ask web->Port() after each
        // start.
        web->Start("127.0.0.1", 0);
    }

    // Sends the request on a new connection; the whole response (until the server closes).
    std::string Exchange(const std::string& request, bool finish = true) {
        QTcpSocket client;
        client.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(web->Port()));
        if (!PumpUntil([&] { return client.state() == QAbstractSocket::ConnectedState; })) return {};
        client.write(request.data(), static_cast<qint64>(request.size()));
        std::string response;
        // Waiting has to pump events, since the server answers from this same process. The wait
        // ends when the server closes, so a request that should return promptly asks for
        // "Connection: close" or provokes an answer that closes.
        PumpUntil(
            [&] {
                response += client.readAll().toStdString();
                return client.state() != QAbstractSocket::ConnectedState;
            },
            finish ? 10000 : 3000);
        // Picks up bytes that arrived together with the close.
        response += client.readAll().toStdString();
        return response;
    }

    std::string Cookie() {
        const std::string response = Exchange("POST /login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                              "Content-Length: 15\r\n\r\npassword=Secret");
        const size_t at = response.find("Set-Cookie: ");
        if (at == std::string::npos) return {};
        // "Set-Cookie: " is 12 characters long; what follows up to the first semicolon is the
        // name=value pair that a Cookie header sends back, without the attributes.
        return response.substr(at + 12, response.find(';', at) - at - 12);
    }

    std::string Folder(const std::string& cookie) {
        return Exchange("GET /f/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\nCookie: " + cookie + "\r\n\r\n");
    }

    // "HTTP/1.1 200" is 8 + 1 + 3 = 12 characters; an empty response gives an empty status.
    static std::string Status(const std::string& response) { return response.substr(0, 12); }

    // Members are destroyed in reverse order: web goes before the core and the FTP server it was
    // built on, and the core before the log its callback writes to.
    QTemporaryDir root;
    TFtpServer ftp;
    QStringList log;
    std::unique_ptr<ConsoleCore> core;
    std::unique_ptr<WebServer> web;
};

TEST_F(WebServerFixture, StopEndsEverySessionAndItsCookieOpensNothingAfterTheRestart) {
    const std::string cookie = Cookie();
    ASSERT_FALSE(cookie.empty());
    EXPECT_EQ(Status(Folder(cookie)), "HTTP/1.1 200");
    EXPECT_EQ(web->sessions().Count(), 1u);
    // A connection still open at the stop gets its "disconnected" line then, like FTP's.
    QTcpSocket open;
    open.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(web->Port()));
    // The client can be connected before the server has taken the connection in. A count of
    // exactly 1 also means that the login's and the folder's connections are gone.
    ASSERT_TRUE(PumpUntil([&] { return web->ConnectionCount() == 1; }));
    web->Stop();
    EXPECT_EQ(web->sessions().Count(), 0u);
    // Lines may still be held back in the core's log; without the flush the counts below could
    // miss them.
    core->log().flush();
    EXPECT_EQ(log.filter(QStringLiteral(" @127.0.0.1 connected")).size(), 3) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral(" browser@127.0.0.1 disconnected")).size(), 2)
        << "the login's and the folder's connections";
    EXPECT_EQ(log.filter(QStringLiteral(" @127.0.0.1 disconnected")).size(), 1) << "the one open at the stop";
    web->Start("127.0.0.1", 0);
    // Folder asks for the port anew, so it reaches the restarted server; a redirect instead of 200
    // shows that the old cookie no longer counts.
    EXPECT_EQ(Status(Folder(cookie)), "HTTP/1.1 303");
}

TEST_F(WebServerFixture, AnIdleSessionEnds) {
    ftp.Limits.idleTimeoutMs = 300;
    const std::string cookie = Cookie();
    ASSERT_EQ(Status(Folder(cookie)), "HTTP/1.1 200");
    ASSERT_TRUE(PumpUntil([&] { return web->sessions().Count() == 0; }, 5000));
    EXPECT_EQ(Status(Folder(cookie)), "HTTP/1.1 303");
}

TEST_F(WebServerFixture, ASlowHeadIsAnswered408AndAnIdleConnectionClosed) {
    web->Limits.HeadTimeoutMs = 300;
    web->Limits.KeepAliveMs = 300;
    // The blank line that ends a head is missing, so the server keeps waiting until its time-out.
    EXPECT_EQ(Status(Exchange("GET / HTTP/1.1\r\nHost: x\r\n")), "HTTP/1.1 408");
    EXPECT_EQ(Exchange(""), "") << "closed without a word";
}

TEST_F(WebServerFixture, ConnectionsFromOneAddressAreCappedLikeFtp) {
    ftp.Limits.maxClientsPerAddress = 2;
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(web->Port()));
        ASSERT_TRUE(PumpUntil([&] { return held.back()->state() == QAbstractSocket::ConnectedState; }));
    }
    // Lets the server take in both held connections before the third one arrives to be counted
    // against them.
    PumpPending();
    EXPECT_EQ(Status(Exchange("GET / HTTP/1.1\r\nHost: x\r\n\r\n")), "HTTP/1.1 429");
    held.clear();
}

} // namespace
