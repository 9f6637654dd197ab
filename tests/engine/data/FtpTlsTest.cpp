// FTP over TLS against the engine over real loopback connections: AUTH/PBSZ/PROT/CCC and their
// order, downloads, listings and uploads over protected data connections in both modes (with the
// bytes on the wire checked), session reuse, the owner's policy, and the bad inputs a client or a
// stranger can send.
#include "DataPeer.h"
#include "DataTestFixture.h"
#include "EventPump.h"
#include "FtpTestServer.h"
#include "ScriptedClient.h"
#include "TestCertificates.h"
#include "TlsContext.h"
#include "TlsTestClient.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

// Signs with the same authority, and for the same name, that Verifying() expects, so the two must
// change together. The credential is checked with EXPECT because ASSERT can't be used in a
// function that returns a value.
std::shared_ptr<TlsContext> TestContext() {
    const TestCertificate c = SignedByTestAuthority({"127.0.0.1"});
    std::string error;
    auto credential = TlsCredential::FromPem(c.certificatePem, c.keyPem, error);
    EXPECT_TRUE(credential) << error;
    return std::make_shared<TlsContext>(credential);
}

// The default for clients in these tests: it names the authority to trust and the name to find in
// the certificate, so a handshake also covers the server's identity.
TlsTestClient::Options Verifying() {
    TlsTestClient::Options o;
    o.authorityPem = TestAuthority().certificatePem;
    o.verifyName = "127.0.0.1";
    return o;
}

class FtpTls : public ::testing::Test {
protected:
    void SetUp() override {
        // The context is in place before the server starts. Tests that need other settings change
        // them on the running server afterwards.
        Srv.Server().Tls = TestContext();
        // Collects one text per reported handshake: empty for success, otherwise the reason for
        // the failure. Tests read the last entry or compare the whole list.
        Srv.Server().OnClientTls = [this](TFtpServer&, TFtpCtrlSocket&, const std::string& e) {
            TlsOutcomes.push_back(e);
        };
        Srv.Start();
    }
    // Connects, reads the greeting and goes through AUTH TLS: the control connection is encrypted.
    std::unique_ptr<TlsTestClient> Secure(ScriptedClient& plain,
                                          TlsTestClient::Options options = Verifying()) {
        EXPECT_TRUE(plain.Connect(Srv.Port()));
        // The greeting has to be read first, or the next Cmd would take it for the reply to AUTH.
        EXPECT_EQ(plain.ReadLine(), "220 FTP Server ready.");
        EXPECT_EQ(plain.Cmd("AUTH TLS"), "234 AUTH TLS OK: expecting the TLS handshake.");
        // The TLS client works on the socket of `plain`. Callers declare `plain` before the
        // returned client, so the TLS side is destroyed first.
        auto tls = std::make_unique<TlsTestClient>(plain.Handle(), options);
        EXPECT_TRUE(tls->Handshake()) << tls->error;
        return tls;
    }
    // A failed ASSERT ends only this helper; the calling test runs on and fails at its next step.
    void LogIn(TlsTestClient& c) {
        ASSERT_EQ(c.Cmd("USER ann"), "331 Password required for ann.");
        ASSERT_EQ(c.Cmd("PASS secret"), "230 User ann logged in.");
    }
    void WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream(Srv.HomeNative() + "/" + name, std::ios::binary) << bytes;
    }
    // Reads raw bytes through stream buffer iterators, so whitespace is kept. A missing file gives
    // an empty string, the same as an empty file.
    std::string ReadFile(const std::string& name) {
        std::ifstream in(Srv.HomeNative() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    FtpTestServer Srv;
    std::vector<std::string> TlsOutcomes;
};

// A transfer over a protected data connection: the replies and the bytes, with what the data
// connection's wire carried.
struct ProtectedTransfer {
    // `first` is the reply to the command, or to PASV if that was refused. `last` stays empty when
    // no transfer got as far as a data connection.
    std::string first, last, data, wire;
    bool handshake = false;
    std::string error;
};

// Runs one transfer in the order FTP needs: prepare the data connection (PASV, or listen and
// PORT), send the command, open the connection, shake hands, move the bytes, then read the final
// reply. The test side acts as the TLS client in both modes, even when the server opens the
// connection. Each early return leaves `handshake` false.
ProtectedTransfer RunProtected(TlsTestClient& ctl, const std::string& command, bool passive,
                               const std::string& upload = {}, TlsTestClient::Options options = Verifying()) {
    ProtectedTransfer t;
    DataPeer peer;
    std::string prepared;
    if (passive) {
        prepared = ctl.Cmd("PASV");
        if (prepared.rfind("227 ", 0) != 0) {
            t.first = prepared;
            return t;
        }
    } else {
        const std::string reply = ctl.Cmd("PORT " + peer.ListenActive());
        EXPECT_EQ(reply, "200 Port command successful.");
    }
    t.first = ctl.Cmd(command);
    // Without a 150 there is no data connection and no second reply to wait for; reading one would
    // block or take the reply of a later command.
    if (t.first.rfind("150 ", 0) != 0) return t;
    if (!peer.Open(passive, prepared)) return t;
    TlsTestClient data(peer.Handle(), options);
    t.handshake = data.Handshake();
    t.error = data.error;
    if (t.handshake) {
        // The command decides as well as the data, so a STOR of an empty file still takes the
        // upload path and ends with a proper close.
        if (!upload.empty() || command.rfind("STOR", 0) == 0 || command.rfind("APPE", 0) == 0) {
            data.Write(upload);
            // As Python's ftplib does: close_notify, then wait for the server's before closing.
            data.Shutdown();
            data.ReadAll(10000);
            // Replaces any earlier error: after an upload the result depends on whether the server
            // answered with its own close_notify.
            t.error = data.closeNotified ? "" : "no close_notify from the server after the upload";
            peer.Close();
        } else {
            t.data = data.ReadAll();
        }
    }
    // Reached after a failed handshake too, so tests can read the server's final reply giving the
    // reason.
    t.wire = data.wire;
    t.last = ctl.ReadLine();
    return t;
}

} // namespace

// Each step runs on one connection, in order: the replies of the security commands before and
// after the handshake.
TEST_F(FtpTls, SecurityCommandsAnswerInTheirOrder) {
    Srv.Server().Limits.maxRefusedBeforeLogin = 100; // every refusal below comes before login
    ScriptedClient plain;
    ASSERT_TRUE(plain.Connect(Srv.Port()));
    ASSERT_EQ(plain.ReadLine(), "220 FTP Server ready.");
    // All of these are refused and must leave the connection in clear and usable, since AUTH
    // follows on the same one.
    const std::pair<const char*, const char*> beforeTls[] = {
        {"PBSZ 0", "503 PBSZ needs AUTH TLS first."},
        {"PROT P", "503 PROT needs AUTH TLS first."},
        {"CCC", "533 CCC is refused: the control connection stays encrypted."},
        {"AUTH", "501 AUTH needs a mechanism: AUTH TLS."},
        {"AUTH GSSAPI", "504 This security mechanism is not supported: use AUTH TLS."},
        {"AUTH KERBEROS_V4", "504 This security mechanism is not supported: use AUTH TLS."},
    };
    for (const auto& [line, reply] : beforeTls)
        EXPECT_EQ(plain.Cmd(line), reply) << line;
    // The mechanism is accepted in lower case and repeated in upper case in the reply.
    ASSERT_EQ(plain.Cmd("AUTH ssl"), "234 AUTH SSL OK: expecting the TLS handshake.");
    TlsTestClient tls(plain.Handle(), Verifying());
    ASSERT_TRUE(tls.Handshake()) << tls.error;
    // The rows build on each other. PROT P fails first because no PBSZ has succeeded, and the two
    // bad PBSZ lines don't change that. PBSZ 1048576 is accepted but answered with 0, and from
    // there on PROT is judged by its level alone. FEAT must stay last: its reply has several lines
    // and Cmd returns just the first.
    const std::pair<const char*, const char*> afterTls[] = {
        {"PROT P", "503 PROT needs PBSZ 0 first."},
        {"PBSZ", "501 PBSZ needs a number: PBSZ 0."},
        {"PBSZ -1", "501 PBSZ needs a number: PBSZ 0."},
        {"PBSZ 1048576", "200 PBSZ=0"},
        {"PROT", "501 PROT needs a level: PROT P or PROT C."},
        {"PROT S", "536 PROT S is not supported: use PROT P or PROT C."},
        {"PROT E", "536 PROT E is not supported: use PROT P or PROT C."},
        {"PROT Q", "504 Unknown protection level: use PROT P or PROT C."},
        {"PROT PP", "504 Unknown protection level: use PROT P or PROT C."},
        {"PROT c", "200 Protection level set to C."},
        {"PROT P", "200 Protection level set to P."},
        {"AUTH TLS", "503 TLS is already in use on this connection."},
        {"CCC", "533 CCC is refused: the control connection stays encrypted."},
        {"USER ann", "331 Password required for ann."},
        {"PASS secret", "230 User ann logged in."},
        {"FEAT", "211-Extensions supported:"},
    };
    for (const auto& [line, reply] : afterTls)
        EXPECT_EQ(tls.Cmd(line), reply) << line;
    std::string feat;
    // Reads the rest of the FEAT reply. It stops at the closing line or at a line starting with
    // '<'; l[0] is valid for an empty line too, where it yields the null character.
    for (std::string l; (l = tls.ReadLine()) != "211 END" && l[0] != '<';)
        feat += l + "\n";
    EXPECT_NE(feat.find("  AUTH TLS\n  PBSZ\n  PROT\n"), std::string::npos) << feat;
    // Exactly one entry, and an empty one: the refused AUTH lines reported nothing and the single
    // handshake succeeded.
    EXPECT_EQ(TlsOutcomes, std::vector<std::string>{""});
}

TEST_F(FtpTls, WithoutACertificateAuthIsRefusedAndFeatDoesNotOfferIt) {
    // The fixture has already started the server with a context, so this also shows that AUTH and
    // FEAT go by the current setting and not by the one at the start.
    Srv.Server().Tls.reset();
    ScriptedClient plain;
    ASSERT_TRUE(plain.ConnectGreeted(Srv.Port()));
    EXPECT_EQ(plain.Cmd("AUTH TLS"), "534 AUTH TLS is not offered by this server.");
    ASSERT_TRUE(plain.Login("ann", "secret"));
    const QString feat = plain.Command(QStringLiteral("FEAT"));
    EXPECT_FALSE(feat.contains(QLatin1String("AUTH TLS"))) << feat.toStdString();
    EXPECT_TRUE(plain.NothingBeforeNoop());
}

// The parameter is true for passive and false for active data connections; the suite below names
// the runs accordingly.
class FtpTlsModes : public FtpTls, public ::testing::WithParamInterface<bool> {};

// Download, listing and upload over PROT P data connections. The wire of the control and data
// connections carries neither the password nor a byte run of the files.
TEST_P(FtpTlsModes, ProtectedTransfersCarryNothingInClear) {
    const bool passive = GetParam();
    // The long runs of one letter give the search at the end something to find: any 16 letters in
    // a row on the wire would reveal the contents.
    const std::string secretFile = "FILE-BYTES-" + std::string(200, 'q') + "-END";
    const std::string secretUpload = "UPLOAD-BYTES-" + std::string(200, 'u') + "-END";
    WriteFile("plain.txt", secretFile);
    ScriptedClient plain;
    auto ctl = Secure(plain);
    LogIn(*ctl);
    ASSERT_EQ(ctl->Cmd("PBSZ 0"), "200 PBSZ=0");
    ASSERT_EQ(ctl->Cmd("PROT P"), "200 Protection level set to P.");
    ASSERT_EQ(ctl->Cmd("TYPE I"), "200 Type set to I.");

    ProtectedTransfer down = RunProtected(*ctl, "RETR plain.txt", passive);
    ASSERT_TRUE(down.handshake) << down.error;
    EXPECT_EQ(down.first, "150 Opening data connection for plain.txt.");
    EXPECT_EQ(down.data, secretFile);
    EXPECT_EQ(down.last, "226 File sent ok");

    ProtectedTransfer list = RunProtected(*ctl, "NLST", passive);
    EXPECT_NE(list.data.find("plain.txt\r\n"), std::string::npos) << list.data;

    ProtectedTransfer up = RunProtected(*ctl, "STOR up.bin", passive, secretUpload);
    ASSERT_TRUE(up.handshake);
    EXPECT_EQ(up.error, "");
    EXPECT_EQ(up.last, "226 File received ok");
    // Read only after the 226, when the server has reported the upload as complete.
    EXPECT_EQ(ReadFile("up.bin"), secretUpload);

    // 3 MB: many records, more than the network holds at once.
    const std::string big = Pattern(3 << 20);
    WriteFile("big.bin", big);
    ProtectedTransfer large = RunProtected(*ctl, "RETR big.bin", passive);
    // Compared with == inside EXPECT_TRUE so that a failure prints the received size and not
    // megabytes of data.
    EXPECT_TRUE(large.data == big) << large.data.size();
    EXPECT_EQ(large.last, "226 File sent ok");

    const std::string wire = ctl->wire + down.wire + list.wire + up.wire + large.wire;
    // Looks for the password, a run from each small file and 32 bytes from inside the big one. The
    // control connection's wire is included because the password travelled there.
    for (const std::string& secret : {std::string("secret"), std::string("qqqqqqqqqqqqqqqq"),
                                      std::string("uuuuuuuuuuuuuuuu"), big.substr(100000, 32)})
        EXPECT_EQ(wire.find(secret), std::string::npos) << "in clear on the wire: " << secret;
    EXPECT_EQ(wire.find("PASS"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, FtpTlsModes, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             // These names become part of the test names, where googletest allows
                             // only letters, digits and underscores.
                             return i.param ? "Passive" : "Active";
                         });

TEST_F(FtpTls, ProtCKeepsDataInClearAndReuseIsOfferedNotRequired) {
    WriteFile("a.txt", "alpha");
    ScriptedClient plain;
    auto ctl = Secure(plain);
    LogIn(*ctl);
    ASSERT_EQ(ctl->Cmd("PBSZ 0"), "200 PBSZ=0");
    // Protection of the data is separate from that of the control connection: this client stays
    // encrypted here while the file goes over a bare socket.
    ASSERT_EQ(ctl->Cmd("PROT C"), "200 Protection level set to C.");
    const std::string pasv = ctl->Cmd("PASV");
    DataPeer peer;
    ASSERT_EQ(ctl->Cmd("RETR a.txt"), "150 Opening data connection for a.txt.");
    ASSERT_TRUE(peer.ConnectPassive(pasv));
    EXPECT_EQ(peer.ReadAll(), "alpha");
    EXPECT_EQ(ctl->ReadLine(), "226 File sent ok");

    // PROT P: a client that resumes the control connection's session, and one that does not.
    ASSERT_EQ(ctl->Cmd("PROT P"), "200 Protection level set to P.");
    // With TLS 1.3 the data for resuming a session arrives after the handshake, so the session is
    // taken once several replies have been read. The test frees it after the loop, as the copied
    // options hold only the pointer.
    SSL_SESSION* session = ctl->Session();
    ASSERT_NE(session, nullptr);
    TlsTestClient::Options resuming = Verifying();
    resuming.resume = session;
    for (const auto& options : {resuming, Verifying()}) {
        ProtectedTransfer t = RunProtected(*ctl, "RETR a.txt", true, {}, options);
        EXPECT_EQ(t.data, "alpha");
        EXPECT_EQ(t.last, "226 File sent ok");
    }
    SSL_SESSION_free(session);
}

// With reuse required: the data connection must resume its own control connection's session.
TEST_F(FtpTls, RequiredReuseRefusesDataConnectionsThatDoNotResumeTheirOwnSession) {
    // Set on the running server before any client connects. The previous test does the same
    // transfers without it and expects both clients to succeed.
    Srv.Server().TlsSessionReuseRequired = true;
    WriteFile("a.txt", "alpha");
    ScriptedClient plainA, plainB;
    auto a = Secure(plainA);
    // The second client exists to supply a session that is genuine for this server but belongs to
    // another control connection.
    auto b = Secure(plainB);
    for (TlsTestClient* c : {a.get(), b.get()}) {
        LogIn(*c);
        ASSERT_EQ(c->Cmd("PBSZ 0"), "200 PBSZ=0");
        ASSERT_EQ(c->Cmd("PROT P"), "200 Protection level set to P.");
    }
    SSL_SESSION* ownSession = a->Session();
    SSL_SESSION* otherSession = b->Session();
    // A null session means a full new handshake. The last case matters most: the server has to
    // compare the session with that of the control connection, and accepting any resumed one would
    // not be enough.
    struct Case {
        const char* name;
        SSL_SESSION* resume;
        bool works;
    } const cases[] = {
        {"resumes its own session", ownSession, true},
        {"new session", nullptr, false},
        {"resumes another client's session", otherSession, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsTestClient::Options options = Verifying();
        options.resume = c.resume;
        ProtectedTransfer t = RunProtected(*a, "RETR a.txt", true, {}, options);
        if (c.works) {
            EXPECT_EQ(t.data, "alpha");
            EXPECT_EQ(t.last, "226 File sent ok");
        } else {
            // The handshake result is not checked. What counts is that no byte of the file arrives
            // and that the final reply names the reason.
            EXPECT_EQ(t.data, "");
            EXPECT_NE(t.last.find("TLS session reuse required"), std::string::npos) << t.last;
        }
    }
    // After two refused transfers the control connection must still be usable, with no leftover
    // reply ahead of this one.
    EXPECT_EQ(a->Cmd("NOOP"), "200 Ok. Parameter was ''.");
    SSL_SESSION_free(ownSession);
    SSL_SESSION_free(otherSession);
}

// The owner's answers: AUTH refused (as for a certificate clients cannot verify), login only
// over TLS, data only protected.
TEST_F(FtpTls, TheOwnersPolicyDecidesAuthLoginAndDataInClear) {
    // The handler captures these by reference, so each block changes the policy just by assigning.
    // Later blocks inherit the values: authAllowed must be true again before Secure() is used, and
    // plainLogin stays false in the last block, which logs in over TLS.
    bool authAllowed = true, plainLogin = true, plainData = true;
    Srv.Server().OnValidateTls = [&](TFtpServer&, TFtpCtrlSocket&, TlsQuestion q, bool& allowed) {
        // Any question other than Auth and PlainLogin is answered with the setting for data in
        // clear.
        allowed = q == TlsQuestion::Auth         ? authAllowed
                  : q == TlsQuestion::PlainLogin ? plainLogin
                                                 : plainData;
    };
    {
        authAllowed = false;
        ScriptedClient plain;
        ASSERT_TRUE(plain.ConnectGreeted(Srv.Port()));
        EXPECT_EQ(plain.Cmd("AUTH TLS"), "534 AUTH TLS is not offered by this server.");
        ASSERT_TRUE(plain.Login("ann", "secret"));
        EXPECT_FALSE(plain.Command(QStringLiteral("FEAT")).contains(QLatin1String("AUTH TLS")));
        authAllowed = true;
        // Same connection as above: FEAT has to ask the policy each time, so AUTH TLS appears as
        // soon as it is allowed.
        EXPECT_TRUE(
            plain.Command(QStringLiteral("FEAT")).contains(QLatin1String("  AUTH TLS\n  PBSZ\n  PROT")));
    }
    {
        plainLogin = false;
        // The block above has already logged ann in, so the test compares counts instead of
        // expecting zero.
        const auto loginsBefore = std::count(Srv.Events.begin(), Srv.Events.end(), "auth ann");
        ScriptedClient plain;
        ASSERT_TRUE(plain.ConnectGreeted(Srv.Port()));
        const std::string refusal = plain.Cmd("USER ann");
        EXPECT_EQ(refusal.rfind("530 This server takes logins only over TLS", 0), 0u) << refusal;
        // PASS gets the same refusal as USER, and the unchanged event count below shows that the
        // password never reached the check.
        EXPECT_EQ(plain.Cmd("PASS secret"), refusal) << "no password is checked without TLS";
        EXPECT_EQ(std::count(Srv.Events.begin(), Srv.Events.end(), "auth ann"), loginsBefore);
        ScriptedClient plain2;
        auto tls = Secure(plain2);
        LogIn(*tls);
    }
    {
        plainData = false;
        ScriptedClient plain;
        auto tls = Secure(plain);
        LogIn(*tls);
        const std::string refusal =
            "521 Data connections must be encrypted here: send PBSZ 0 and PROT P first.";
        // Until PROT P is sent the data level is clear, so all three ways to prepare a connection
        // are refused, even with the control connection encrypted.
        EXPECT_EQ(tls->Cmd("PASV"), refusal);
        EXPECT_EQ(tls->Cmd("EPSV"), refusal);
        EXPECT_EQ(tls->Cmd("PORT 127,0,0,1,4,1"), refusal);
        EXPECT_EQ(tls->Cmd("PBSZ 0"), "200 PBSZ=0");
        // The refused PROT C must not undo the PBSZ before it: PROT P follows directly and is
        // accepted.
        EXPECT_EQ(tls->Cmd("PROT C"), "534 Data connections in clear are refused here: use PROT P.");
        EXPECT_EQ(tls->Cmd("PROT P"), "200 Protection level set to P.");
        EXPECT_EQ(tls->Cmd("PASV").rfind("227 ", 0), 0u);
    }
}

// What a client or a stranger can send instead of a proper exchange; after each the server goes
// on serving a proper client.
TEST_F(FtpTls, BadControlInputGetsAClearAnswerAndHarmsNothing) {
    // Short, so that the stalled handshake below ends soon. The message expected there says 1
    // second although the limit is 400 ms.
    Srv.Server().Limits.loginTimeoutMs = 400;
    {
        SCOPED_TRACE("a ClientHello before AUTH");
        ScriptedClient raw;
        ASSERT_TRUE(raw.ConnectGreeted(Srv.Port()));
        TlsTestClient hello(raw.Handle(), Verifying());
        EXPECT_FALSE(hello.Handshake(5000));
        // TLS read the reply's first bytes as a record header and gave up; the rest follows.
        std::string reply = hello.wire.substr(hello.wire.find("500"));
        for (const std::string& line : raw.ReadUntilClosed())
            reply += line;
        EXPECT_EQ(reply.rfind("500 A TLS handshake came before AUTH TLS", 0), 0u) << reply;
        EXPECT_TRUE(raw.closed);
    }
    {
        SCOPED_TRACE("garbage after AUTH TLS");
        ScriptedClient raw;
        ASSERT_TRUE(raw.ConnectGreeted(Srv.Port()));
        EXPECT_EQ(raw.Cmd("AUTH TLS").substr(0, 4), "234 ");
        // The server now expects a TLS record, so it reads 'U' as the record type and "SE" as the
        // version, which gives the "wrong version number" below.
        raw.SendRaw("USER ann\r\nPASS secret\r\n");
        EXPECT_TRUE(raw.WaitClosed());
        ASSERT_FALSE(TlsOutcomes.empty());
        EXPECT_NE(TlsOutcomes.back().find("wrong version number"), std::string::npos) << TlsOutcomes.back();
    }
    {
        SCOPED_TRACE("commands sent with AUTH, before the handshake");
        ScriptedClient raw;
        ASSERT_TRUE(raw.ConnectGreeted(Srv.Port()));
        // One write, so the two login lines can reach the server together with AUTH. They must be
        // dropped: neither run as commands, now or after the handshake, nor passed to TLS as its
        // first bytes.
        raw.SendRaw("AUTH TLS\r\nUSER ann\r\nPASS secret\r\n");
        EXPECT_EQ(raw.ReadLine().substr(0, 4), "234 ");
        TlsTestClient tls(raw.Handle(), Verifying());
        ASSERT_TRUE(tls.Handshake()) << tls.error;
        EXPECT_EQ(tls.Cmd("PWD"), "530 Please login with USER and PASS.")
            << "the lines in clear must not run";
        // Zero is right here because no block so far has logged in; the proper login comes at the
        // end of the test.
        EXPECT_EQ(std::count(Srv.Events.begin(), Srv.Events.end(), "auth ann"), 0);
    }
    {
        SCOPED_TRACE("a handshake that stops half way");
        ScriptedClient raw;
        ASSERT_TRUE(raw.ConnectGreeted(Srv.Port()));
        EXPECT_EQ(raw.Cmd("AUTH TLS").substr(0, 4), "234 ");
        // The length is given because the bytes contain zeros; without it the string would end
        // after the fourth byte.
        raw.SendRaw(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11));
        EXPECT_TRUE(raw.WaitClosed());
        EXPECT_NE(TlsOutcomes.back().find("not finished within 1 second"), std::string::npos)
            << TlsOutcomes.back();
    }
    ScriptedClient plain;
    auto tls = Secure(plain);
    LogIn(*tls);
}

TEST_F(FtpTls, ProtectedDataConnectionsRefuseStrangersAndHandshakesThatStop) {
    Srv.Server().Limits.passiveTimeoutMs = 400;
    WriteFile("a.txt", "alpha");
    ScriptedClient plain;
    auto ctl = Secure(plain);
    LogIn(*ctl);
    ASSERT_EQ(ctl->Cmd("PBSZ 0"), "200 PBSZ=0");
    ASSERT_EQ(ctl->Cmd("PROT P"), "200 Protection level set to P.");

    // A stranger's connection to the passive port is closed before any handshake; the friend's
    // connection that follows gets the file.
    const std::string pasv = ctl->Cmd("PASV");
    // The last two numbers of the PASV reply are the high and low byte of the port: "...,4,1)"
    // gives 4 * 256 + 1 = 1025. The inner rfind finds the comma before the last one, and stoi
    // stops at the first character that is not a digit.
    const int port = std::stoi(pasv.substr(pasv.rfind(',', pasv.rfind(',') - 1) + 1)) * 256 +
                     std::stoi(pasv.substr(pasv.rfind(',') + 1));
    ScriptedClient stranger;
    // Another loopback address, so the server sees a peer that differs from the control
    // connection's 127.0.0.1.
    ASSERT_TRUE(stranger.Bind("127.0.0.2"));
    ASSERT_TRUE(stranger.Connect(port));
    // Closed before RETR is sent, so the server turns the stranger away without waiting for a
    // command. The port has to stay open, as the friend uses the same PASV reply.
    EXPECT_TRUE(stranger.WaitClosed());
    ASSERT_EQ(ctl->Cmd("RETR a.txt"), "150 Opening data connection for a.txt.");
    DataPeer friendPeer;
    ASSERT_TRUE(friendPeer.ConnectPassive(pasv));
    TlsTestClient data(friendPeer.Handle(), Verifying());
    ASSERT_TRUE(data.Handshake()) << data.error;
    EXPECT_EQ(data.ReadAll(), "alpha");
    EXPECT_EQ(ctl->ReadLine(), "226 File sent ok");

    // A data connection whose handshake stops half way: the transfer ends with the reason.
    const std::string pasv2 = ctl->Cmd("PASV");
    ASSERT_EQ(ctl->Cmd("RETR a.txt"), "150 Opening data connection for a.txt.");
    // Connects but never starts TLS. The server has to give up on its own, and the final reply is
    // read while this connection is still open.
    DataPeer silent;
    ASSERT_TRUE(silent.ConnectPassive(pasv2));
    const std::string end = ctl->ReadLine();
    EXPECT_NE(end.find("TLS on the data connection failed: TLS handshake not finished within"),
              std::string::npos)
        << end;
    EXPECT_EQ(ctl->Cmd("NOOP"), "200 Ok. Parameter was ''.");
}
