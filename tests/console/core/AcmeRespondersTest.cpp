// The two answers to the certificate authority's challenges over real loopback connections:
// http-01 gives the key authorization for its token only, and nothing for anything else;
// tls-alpn-01 shows its certificate only to a handshake that asks for acme-tls/1.
#include "EventPump.h"
#include "TlsContext.h"
#include "TlsTestClient.h"
#include "core/AcmeCertificates.h"
#include "core/HttpChallengeResponder.h"
#include "core/TlsAlpnResponder.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <unistd.h>

namespace {

// Sends `request` and returns everything the responder sends back before it closes.
QByteArray exchange(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The marker text matches no expected status line, so a failed connection shows up in the
    // caller's comparison.
    if (!PumpUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return "<no connection>";
    socket.write(request);
    QByteArray answer;
    // Reads on each pass and ends when the responder closes the connection, so a responder that
    // kept it open would use up the whole wait.
    PumpUntil([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    // One more read picks up bytes that are still buffered when the loop ends.
    return answer + socket.readAll();
}

QByteArray statusLine(const QByteArray& answer) {
    return answer.left(answer.indexOf("\r\n"));
}

} // namespace

TEST(HttpChallengeResponder, AnswersItsTokensAndNothingElse) {
    HttpChallengeResponder responder;
    QString error;
    // Port 0 lets the system choose a free port, which responder.port() then reports, so the test
    // needs no fixed one.
    ASSERT_TRUE(responder.Listen(QHostAddress::LocalHost, 0, error)) << error.toStdString();
    responder.SetAnswer(QStringLiteral("tok-1"), "tok-1.thumb");
    const QByteArray path = HttpChallengeResponder::PathOf(QStringLiteral("tok-1"));
    // A well-formed request for something else, or with another method, gets 404; what cannot be
    // taken as a request gets 400. The request with the 20000 byte header is otherwise correct, so
    // only its size can be the reason for the refusal.
    const struct {
        const char* name;
        QByteArray request;
        const char* status;
    } cases[] = {
        {"the token", "GET " + path + " HTTP/1.1\r\nHost: 203.0.113.5\r\n\r\n", "HTTP/1.1 200 OK"},
        {"HTTP/1.0", "GET " + path + " HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK"},
        {"another token", "GET /.well-known/acme-challenge/tok-2 HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 404 Not Found"},
        {"a prefix of it", "GET " + path.chopped(1) + " HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 404 Not Found"},
        {"the root", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"a POST", "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 404 Not Found"},
        {"not HTTP", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 hello\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"a header of 20 kB", "GET " + path + " HTTP/1.1\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray answer = exchange(responder.port(), c.request);
        EXPECT_EQ(statusLine(answer).toStdString(), c.status);
        // Checked in both directions: the key authorization must end the 200 answers right after
        // the blank line, and must not end the refusals.
        EXPECT_EQ(answer.endsWith("\r\n\r\ntok-1.thumb"), std::string(c.status) == "HTTP/1.1 200 OK");
    }
    // The path that gave 200 above must now give 404 on the same listening responder.
    responder.ClearAnswers();
    EXPECT_EQ(statusLine(exchange(responder.port(), "GET " + path + " HTTP/1.1\r\n\r\n")),
              "HTTP/1.1 404 Not Found");
}

TEST(HttpChallengeResponder, OneAnswerPerConnection) {
    HttpChallengeResponder responder;
    QString error;
    ASSERT_TRUE(responder.Listen(QHostAddress::LocalHost, 0, error));
    responder.SetAnswer(QStringLiteral("t"), "t.k");
    const QByteArray get =
        "GET " + HttpChallengeResponder::PathOf(QStringLiteral("t")) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    // Three complete requests arrive in one write. Exactly one 200 may come back before the
    // connection closes, so the other two get no such answer.
    const QByteArray answer = exchange(responder.port(), get + get + get);
    EXPECT_EQ(answer.count("HTTP/1.1 200 OK"), 1);
}

TEST(HttpChallengeResponder, SilentConnectionIsClosedAfterItsTime) {
    HttpChallengeResponder responder;
    QString error;
    ASSERT_TRUE(responder.Listen(QHostAddress::LocalHost, 0, error));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, responder.port());
    ASSERT_TRUE(PumpUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    // A request line cut off in the middle, without a line end, so the request stays incomplete
    // and only the timeout can end the connection.
    socket.write("GET / HT");
    // The wait is 5 seconds longer than the responder's own limit, so a slow machine does not fail
    // the test.
    EXPECT_TRUE(PumpUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                          HttpChallengeResponder::kRequestTimeoutMs + 5000));
}

TEST(TlsAlpnResponder, ShowsTheAnswerOnlyToAcmeTls) {
    TlsAlpnResponder responder;
    QString error;
    ASSERT_TRUE(responder.Listen(0, error)) << error.toStdString();
    const AcmeCertificates::AlpnAnswer answer =
        AcmeCertificates::AlpnChallengeCertificate(QStringLiteral("127.0.0.1"), "tok.thumb");
    // The certificate has to be in place before the first handshake that is meant to be served.
    ASSERT_TRUE(responder.Show(answer, error)) << error.toStdString();
    std::string why;
    // Computed from the PEM handed to the responder, so the comparison below shows that the client
    // received this very certificate.
    const std::string expected =
        TlsCredential::FromPem(answer.certificatePem.toStdString(), answer.keyPem.toStdString(), why)
            ->Fingerprint();

    // The second case lists acme-tls/1 after h2, so the responder has to look through the whole
    // offer and not just at its first entry.
    const struct {
        const char* name;
        std::vector<std::string> alpn;
        bool served;
    } cases[] = {
        {"acme-tls/1", {"acme-tls/1"}, true},
        {"acme-tls/1 among others", {"h2", "acme-tls/1"}, true},
        {"a browser", {"h2", "http/1.1"}, false},
        {"no ALPN", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = ConnectLoopback(responder.port());
        ASSERT_GE(fd, 0);
        TlsTestClient::Options options;
        options.alpn = c.alpn;
        TlsTestClient client(fd, options);
        // For the last two cases the handshake itself must fail; completing it with some other
        // certificate would also be wrong.
        EXPECT_EQ(client.Handshake(), c.served) << client.error;
        if (c.served) {
            EXPECT_EQ(client.Alpn(), "acme-tls/1");
            EXPECT_EQ(client.PeerFingerprint(), expected);
        }
        ::close(fd);
    }
    // Four handshakes were tried, but only the two that were served are counted.
    EXPECT_EQ(responder.answered(), 2);
}
