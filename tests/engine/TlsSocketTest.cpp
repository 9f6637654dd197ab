// TLS inside the socket layer, over real loopback connections: handshakes on the event loop,
// encrypted Send/Receive/SendDirect, a context whose certificate changes while it serves, the
// per-handshake choice of certificate and protocol (once per handshake, also after a request for
// another key share), handshakes that never finish, and large writes that hold their segments
// back only while they run.
#include "AsyncSocket.h"
#include "EventPump.h"
#include "ScriptedClient.h"
#include "TestCertificates.h"
#include "TlsContext.h"
#include "TlsListener.h"
#include "TlsSession.h"
#include "TlsTestClient.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Whether the socket holds partial segments back (TCP_CORK).
bool HoldsSegments(int fd) {
    int value = 0;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_CORK, &value, &size) == 0 && value != 0;
}

TlsTestClient::Options Verifying() {
    TlsTestClient::Options o;
    o.authorityPem = TestAuthority().certificatePem;
    o.verifyName = "127.0.0.1";
    return o;
}

} // namespace

TEST(TlsSocket, ImplicitTlsCarriesBothDirectionsAndTheClientVerifiesTheCertificate) {
    TlsListener l(Credential(SignedByTestAuthority({"127.0.0.1"})));
    Fd fd(ConnectLoopback(l.Port()));
    ASSERT_GE(fd.fd, 0);
    TlsTestClient client(fd.fd, Verifying());
    ASSERT_TRUE(client.Handshake()) << client.error;
    ASSERT_TRUE(PumpUntil([&] { return !l.outcomes.empty(); }));
    EXPECT_EQ(l.outcomes[0], "");
    TAsyncSocket& conn = *l.accepted[0];
    EXPECT_TRUE(conn.TlsActive());
    EXPECT_EQ(conn.Tls()->Credential()->Fingerprint(), client.PeerFingerprint());

    // 40 kB in one write: several records, each read 1000 bytes at a time by the owner.
    std::string upload(40000, '\0');
    for (size_t i = 0; i < upload.size(); ++i)
        upload[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(client.Write(upload));
    ASSERT_TRUE(PumpUntil([&] { return l.received.size() >= upload.size(); })) << l.received.size();
    EXPECT_EQ(l.received, upload);

    // Send queues what the network does not take; SendDirect hands over what it takes now.
    std::string reply = "hello from the server\r\n";
    EXPECT_EQ(conn.Send(reply.data(), static_cast<int>(reply.size())), static_cast<int>(reply.size()));
    EXPECT_EQ(client.ReadLine(), "hello from the server");
    // 3 MB, more than the network holds at once: SendDirect takes part of it, then nothing
    // until the client reads; the retries resume the record TLS had begun.
    std::string block(3 << 20, 'z');
    for (size_t i = 0; i < block.size(); i += 4096)
        block[i] = static_cast<char>('0' + i / 4096 % 10);
    size_t sent = 0;
    std::string got;
    ASSERT_TRUE(PumpUntil([&] {
        int n = conn.SendDirect(block.data() + sent, static_cast<int>(block.size() - sent));
        if (n > 0) sent += static_cast<size_t>(n);
        char sink[65536];
        int r = SSL_read(client.Raw(), sink, sizeof sink);
        if (r > 0) got.append(sink, static_cast<size_t>(r));
        return got.size() == block.size() || n < 0;
    }));
    EXPECT_EQ(sent, block.size());
    EXPECT_TRUE(got == block) << "the bytes arrived changed or out of order";
}

// The owner closes while the network takes nothing more (the receiver reads slower than the
// server sends, as a friend's download over the Internet does): the close_notify still follows
// the last byte once the receiver has read its way to it, and only then does the connection close.
// Python's ftplib fails a download whose stream ends without it. A local socket pair stands for
// the network here: its room is counted in whole writes, so the test can fill it to the byte it
// chooses (over TCP the same happens only now and then; e2e_share_tls_network shows it there).
TEST(TlsSocket, CloseNotifyFollowsTheLastByteWhenTheNetworkIsFullAtTheClose) {
    auto context = std::make_shared<TlsContext>(Credential(SignedByTestAuthority({"127.0.0.1"})));
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    Fd client(pair[1]);
    // Room for the whole block, so that no record is left half sent inside TLS.
    const int large = 4 << 20;
    ASSERT_EQ(setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &large, sizeof large), 0);
    TAsyncSocket conn("Conn");
    conn.SetHSocket(pair[0]);
    std::vector<std::string> outcomes;
    conn.StartTls(context, {}, [&](TAsyncSocket&, const std::string& e) { outcomes.push_back(e); });
    TlsTestClient tls(client.fd, Verifying());
    ASSERT_TRUE(tls.Handshake()) << tls.error;
    ASSERT_TRUE(PumpUntil([&] { return !outcomes.empty(); }));
    ASSERT_EQ(outcomes[0], "");
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>('a' + i / 1000 % 26);
    ASSERT_EQ(conn.SendDirect(block.data(), static_cast<int>(block.size())), static_cast<int>(block.size()));
    // Now no room: the socket is full behind the block when the owner closes.
    const int tiny = 1;
    ASSERT_EQ(setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &tiny, sizeof tiny), 0);
    conn.Close();
    EXPECT_EQ(conn.State(), ssClosed);
    const std::string got = tls.ReadAll();
    EXPECT_EQ(got.size(), block.size());
    EXPECT_TRUE(got == block) << "the bytes arrived changed or out of order";
    EXPECT_TRUE(tls.closeNotified) << "the stream ended without close_notify";
    // The descriptor kept for the close_notify closes after it.
    EXPECT_TRUE(PumpUntil([&] {
        char c;
        return ::recv(client.fd, &c, 1, MSG_DONTWAIT) == 0;
    }));
}

TEST(TlsSocket, StartsAfterTheReplyQueuedBeforeItHasGoneOutInClear) {
    TlsListener l(Credential(SignedByTestAuthority({"127.0.0.1"})));
    l.startTls = false;
    ScriptedClient plain;
    ASSERT_TRUE(plain.Connect(l.Port()));
    ASSERT_TRUE(PumpUntil([&] { return !l.accepted.empty(); }));
    TAsyncSocket& conn = *l.accepted[0];
    conn.SendStr("234 go ahead\r\n");
    conn.StartTls(l.context, {}, [&](TAsyncSocket&, const std::string& e) { l.outcomes.push_back(e); });
    EXPECT_EQ(plain.ReadLine(), "234 go ahead");
    EXPECT_EQ(conn.SendStr("after\r\n"), 7) << "queued until the handshake has finished";
    TlsTestClient client(plain.Handle(), Verifying());
    ASSERT_TRUE(client.Handshake()) << client.error;
    EXPECT_EQ(client.ReadLine(), "after");
    ASSERT_EQ(l.outcomes.size(), 1u);
    EXPECT_EQ(l.outcomes[0], "");
}

TEST(TlsSocket, ANewCertificateServesNewHandshakesWhileOldConnectionsKeepTheirs) {
    auto first = Credential(SignedByTestAuthority({"127.0.0.1"}));
    auto second = Credential(SignedByTestAuthority({"127.0.0.1"}));
    TlsListener l(first);
    Fd fd1(ConnectLoopback(l.Port()));
    TlsTestClient c1(fd1.fd, Verifying());
    ASSERT_TRUE(c1.Handshake()) << c1.error;
    l.context->SetCredential(second);
    Fd fd2(ConnectLoopback(l.Port()));
    TlsTestClient c2(fd2.fd, Verifying());
    ASSERT_TRUE(c2.Handshake()) << c2.error;
    EXPECT_EQ(c1.PeerFingerprint(), first->Fingerprint());
    EXPECT_EQ(c2.PeerFingerprint(), second->Fingerprint());
    ASSERT_TRUE(PumpUntil([&] { return l.outcomes.size() == 2; }));
    l.accepted[0]->SendStr("still here\r\n");
    EXPECT_EQ(c1.ReadLine(), "still here");
}

TEST(TlsSocket, TheHelloHookChoosesCertificateAndProtocolPerHandshake) {
    auto normal = Credential(SignedByTestAuthority({"127.0.0.1"}));
    auto special = Credential(SelfSignedForTest({"example.test"}));
    TlsListener l(normal);
    l.context->SetAlpnProtocols({"http/1.1"});
    std::vector<std::string> seen;
    l.context->SetHelloHook([&](const TlsHello& hello, TlsChoice& choice) {
        seen.push_back(hello.serverName);
        for (const std::string& p : hello.alpn)
            if (p == "acme-tls/1") {
                choice.credential = special;
                choice.alpn = "acme-tls/1";
            }
    });
    struct Case {
        std::vector<std::string> alpn;
        std::string expectAlpn;
        std::string expectFingerprint;
    };
    const Case cases[] = {
        {{"acme-tls/1"}, "acme-tls/1", special->Fingerprint()},
        {{"h2", "http/1.1"}, "http/1.1", normal->Fingerprint()},
        {{}, "", normal->Fingerprint()},
        {{"unknown/9"}, "", normal->Fingerprint()},
    };
    for (const Case& c : cases) {
        Fd fd(ConnectLoopback(l.Port()));
        TlsTestClient::Options o;
        o.serverName = "example.test";
        o.alpn = c.alpn;
        o.groups = "P-384:X25519"; // asked for another key share: the hook still hears once
        TlsTestClient client(fd.fd, o);
        ASSERT_TRUE(client.Handshake()) << client.error;
        EXPECT_EQ(client.Alpn(), c.expectAlpn);
        EXPECT_EQ(client.PeerFingerprint(), c.expectFingerprint);
    }
    EXPECT_EQ(seen, std::vector<std::string>(4, "example.test"));
}

// Each case: what the client does instead of finishing a handshake; the server reports it,
// closes the connection and goes on serving.
TEST(TlsSocket, AHandshakeThatFailsOrStopsIsReportedAndClosed) {
    TlsListener l(Credential(SignedByTestAuthority({"127.0.0.1"})));
    l.options.handshakeTimeoutMs = 300;
    struct Case {
        const char* name;
        std::string bytes; // sent instead of a ClientHello
        bool closeAfter;
        const char* errorPart;
    };
    const Case cases[] = {
        {"plain FTP command", "USER friend\r\n", false, "wrong version number"},
        {"HTTP request", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false, "http request"},
        {"half a record, then silence", std::string("\x16\x03\x01\x02\x00\x01", 6), false,
         "not finished within"},
        {"silence", "", false, "not finished within"},
        {"half a record, then gone", std::string("\x16\x03\x01\x02\x00\x01", 6), true, "left during the TLS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = l.outcomes.size();
        ScriptedClient raw;
        ASSERT_TRUE(raw.Connect(l.Port()));
        if (!c.bytes.empty()) raw.SendRaw(c.bytes);
        if (c.closeAfter) raw.Close();
        ASSERT_TRUE(PumpUntil([&] { return l.outcomes.size() > before; }));
        EXPECT_NE(l.outcomes.back().find(c.errorPart), std::string::npos) << l.outcomes.back();
        EXPECT_EQ(l.accepted.back()->State(), ssClosed);
        if (!c.closeAfter) {
            EXPECT_TRUE(raw.WaitClosed());
        }
    }
    // The listener still serves a client that speaks TLS.
    Fd fd(ConnectLoopback(l.Port()));
    TlsTestClient client(fd.fd, Verifying());
    EXPECT_TRUE(client.Handshake()) << client.error;
}

TEST(TlsSocket, RenegotiationIsRefusedAndTheConnectionEnds) {
    TlsListener l(Credential(SignedByTestAuthority({"127.0.0.1"})));
    Fd fd(ConnectLoopback(l.Port()));
    TlsTestClient::Options o = Verifying();
    o.maxVersion = TLS1_2_VERSION;
    TlsTestClient client(fd.fd, o);
    ASSERT_TRUE(client.Handshake()) << client.error;
    ASSERT_TRUE(PumpUntil([&] { return !l.outcomes.empty(); }));
    ASSERT_EQ(SSL_renegotiate(client.Raw()), 1);
    SSL_do_handshake(client.Raw());
    client.Write("after renegotiation\r\n");
    // The server answers the request with a refusal (or ends the stream); it never takes the new
    // handshake, and what the owner reads stays whole.
    PumpUntil([&] { return l.received.size() >= 21 || l.accepted[0]->State() != ssConnected; }, 3000);
    EXPECT_TRUE(l.received.empty() || l.received == "after renegotiation\r\n") << l.received;
    EXPECT_EQ(SSL_renegotiate_pending(client.Raw()), 1) << "the server must not renegotiate";
}

TEST(TlsSocket, SendFileFallsBackWhenTheKernelDoesNotEncrypt) {
    TlsListener l(Credential(SignedByTestAuthority({"127.0.0.1"})));
    Fd fd(ConnectLoopback(l.Port()));
    TlsTestClient client(fd.fd, Verifying());
    ASSERT_TRUE(client.Handshake()) << client.error;
    ASSERT_TRUE(PumpUntil([&] { return !l.outcomes.empty(); }));
    TAsyncSocket& conn = *l.accepted[0];
    FILE* file = std::tmpfile();
    std::fputs("file bytes", file);
    std::fflush(file);
    std::rewind(file);
    const int64_t n = conn.SendFile(fileno(file), 1 << 20);
    if (conn.Tls()->KernelSends()) {
        EXPECT_EQ(n, 10);
        EXPECT_EQ(client.ReadAll(2000).substr(0, 10), "file bytes");
    } else {
        EXPECT_EQ(n, -1);
        EXPECT_EQ(errno, EINVAL) << "the caller must be told to read the file itself";
    }
    std::fclose(file);
}

TEST(TlsSocket, ALargeWriteLetsItsLastSegmentGoWhetherTheNetworkTookAllOfItOrNothing) {
    TlsListener l(Credential(SignedByTestAuthority({"127.0.0.1"})));
    Fd fd(ConnectLoopback(l.Port()));
    TlsTestClient client(fd.fd, Verifying());
    ASSERT_TRUE(client.Handshake()) << client.error;
    ASSERT_TRUE(PumpUntil([&] { return !l.outcomes.empty(); }));
    TAsyncSocket& conn = *l.accepted[0];
    std::string block(256 << 10, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7 / 4096);

    // Taken whole: the end of the last record does not wait for more data.
    ASSERT_EQ(conn.SendDirect(block.data(), static_cast<int>(block.size())), static_cast<int>(block.size()));
    EXPECT_FALSE(HoldsSegments(conn.HSocket()));
    std::string got = client.Read(block.size());
    EXPECT_TRUE(got == block) << got.size() << " of " << block.size() << ": " << client.error;

    // The client reads nothing until the network is full: parts of blocks, then nothing at all;
    // every call, also the one that moved nothing, leaves the socket sending at once.
    std::string sent;
    for (int i = 0; i < 1000; ++i) {
        const int n = conn.SendDirect(block.data(), static_cast<int>(block.size()));
        ASSERT_GE(n, 0);
        EXPECT_FALSE(HoldsSegments(conn.HSocket())) << "after a write of " << n << " bytes";
        if (n == 0) break;
        sent.append(block.data(), static_cast<size_t>(n));
    }
    ASSERT_EQ(conn.SendDirect(block.data(), static_cast<int>(block.size())), 0) << "the network never filled";
    EXPECT_FALSE(HoldsSegments(conn.HSocket()));
    got = client.Read(sent.size());
    EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << ": " << client.error;
}
