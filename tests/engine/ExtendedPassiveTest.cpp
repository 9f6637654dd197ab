// EPSV and EPRT over IPv4 and IPv6, PASV and PORT on an IPv6 control connection, the stranger rule
// of passive connections over IPv6, and the listener on 0.0.0.0 that serves both families.
#include "EventPump.h"
#include "FtpTestServer.h"
#include "Ipv6Loopback.h"
#include "ScriptedClient.h"
#include "SocketAddress.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The port of a "229 Entering Extended Passive Mode (|||N|)" reply; 0 when it is not one.
int ExtendedPort(const std::string& reply) {
    const std::string head = "229 Entering Extended Passive Mode (|||", tail = "|)";
    // The size is checked first, so the subtraction in the last comparison can't wrap below zero.
    // With <= there must also be at least one character between head and tail.
    if (reply.size() <= head.size() + tail.size() || reply.compare(0, head.size(), head) != 0 ||
        reply.compare(reply.size() - tail.size(), tail.size(), tail) != 0)
        return 0;
    const std::string digits = reply.substr(head.size(), reply.size() - head.size() - tail.size());
    // At most five characters, all digits, so stoi can neither throw nor overflow. For
    // "(|||5282|)" digits is "5282" and the result 5282.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stoi(digits);
}

// A data connection of the test: connects (or accepts), sends, and reads until the server closes.
class DataEnd {
public:
    // Both descriptors start at -1, so an end that never connected or listened closes nothing.
    ~DataEnd() {
        if (fd_ >= 0) ::close(fd_);
        if (listener_ >= 0) ::close(listener_);
    }
    // The socket doesn't block, since a waiting call would keep the event loop from running. True
    // may therefore mean that the connection is only under way; Send and ReadUntilClosed wait for
    // the rest. The host has to be a numeric address, as no names are looked up.
    bool Connect(const std::string& host, int port) {
        const auto target = SocketAddress::FromNumeric(host, static_cast<uint16_t>(port));
        fd_ = ::socket(target->Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        return ::connect(fd_, target->Raw(), target->RawSize()) == 0 || errno == EINPROGRESS;
    }
    // Listens on host with a port the system chooses (above the well-known ones); the port.
    int Listen(const std::string& host) {
        const auto local = SocketAddress::FromNumeric(host);
        listener_ = ::socket(local->Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // A result of 0 means that the address couldn't be bound or listened on, which a caller
        // can tell from every real port.
        if (::bind(listener_, local->Raw(), local->RawSize()) != 0 || ::listen(listener_, 1) != 0) return 0;
        sockaddr_storage bound{};
        // The system picked the port during bind, so it has to be asked for afterwards.
        socklen_t len = sizeof bound;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &len);
        return SocketAddress::FromSystem(bound).Port();
    }
    bool Accept() {
        // accept4 gives -1 until the server has connected, so it is tried again between rounds of
        // the event loop. The result is false if nothing comes within PumpUntil's time limit.
        return PumpUntil([&] { return (fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; });
    }
    bool Send(const std::string& bytes) {
        size_t done = 0;
        PumpUntil([&] {
            // MSG_NOSIGNAL turns a write to a closed connection into an error code instead of a
            // SIGPIPE that would end the test program.
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) done += static_cast<size_t>(n);
            // A full send buffer or an unfinished connect means trying again, while any other
            // error stops the wait at once and leaves done short.
            return done == bytes.size() || (n < 0 && errno != EAGAIN && errno != EINPROGRESS);
        });
        ::shutdown(fd_, SHUT_WR);
        // The sending side has just been shut down, which is how the server learns that an upload
        // is complete. The receiving side stays open.
        return done == bytes.size();
    }
    // What came before the server closed the connection (std::nullopt when it stayed open).
    std::optional<std::string> ReadUntilClosed() {
        std::string got;
        const bool closed = PumpUntil([&] {
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n > 0) got.append(buf, static_cast<size_t>(n));
            // Zero is an orderly close. Errors that only mean "nothing yet" or "not connected yet"
            // keep the wait going, and others, such as a reset, count as closed too.
            return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN);
        });
        // An empty string and std::nullopt differ: the first is a close without any data, the
        // second a connection still open when the time ran out.
        if (!closed) return std::nullopt;
        return got;
    }

private:
    int fd_ = -1;
    int listener_ = -1;
};

class ExtendedData : public ::testing::Test {
protected:
    void Start(const std::string& listenAddr) {
        // The address has to be set before Start(), which opens the listener.
        srv.Server().Addr = listenAddr;
        srv.Start();
    }
    // The host decides the address family of the control connection, and with it what EPSV, EPRT,
    // PASV and PORT accept.
    void LogIn(ScriptedClient& c, const std::string& host) {
        ASSERT_TRUE(c.Connect(srv.Port(), 0, host));
        ASSERT_EQ(c.ReadLine(), "220 FTP Server ready.");
        ASSERT_TRUE(c.Login("ann", "secret"));
    }
    TFtpCtrlSocket& Ctrl(int i = 0) { return *srv.Server().Client(i); }
    void WriteHomeFile(const std::string& name, const std::string& bytes) {
        QFile f(QDir(QString::fromStdString(srv.HomeNative())).filePath(QString::fromStdString(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    std::string ReadHomeFile(const std::string& name) {
        QFile f(QDir(QString::fromStdString(srv.HomeNative())).filePath(QString::fromStdString(name)));
        // A missing file gives a text of its own, so it can't be taken for an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
    }

    FtpTestServer srv;
    ScriptedClient client;
};

struct ReplyCase {
    const char* command;
    const char* reply; // exact; "229" for any extended passive reply
};

// The rows run in order on one connection, so state set by one row, such as EPSV ALL, holds for
// the rows after it.
void ExpectReplies(ScriptedClient& client, TFtpCtrlSocket& ctrl, const std::vector<ReplyCase>& cases) {
    for (const auto& c : cases) {
        const std::string reply = client.Cmd(c.command);
        if (std::string(c.reply) == "229") {
            // The port differs from run to run, so only the form of the reply is checked, together
            // with a data socket that really listens.
            EXPECT_NE(ExtendedPort(reply), 0) << c.command << ": " << reply;
            EXPECT_EQ(ctrl.DataSocket->State(), ssListening) << c.command;
        } else {
            EXPECT_EQ(reply, c.reply) << c.command;
        }
    }
}

TEST_F(ExtendedData, BothNeedTheLogin) {
    Start("127.0.0.1");
    ASSERT_TRUE(client.Connect(srv.Port()));
    client.ReadLine();
    EXPECT_EQ(client.Cmd("EPSV"), "530 Please login with USER and PASS.");
    EXPECT_EQ(client.Cmd("EPRT |1|127.0.0.1|5282|"), "530 Please login with USER and PASS.");
    // The EPRT was well formed, so an empty address shows that the login check came before
    // anything was stored.
    EXPECT_EQ(Ctrl().DataAddr, "");
}

TEST_F(ExtendedData, EpsvArgumentsOverIpv4) {
    Start("127.0.0.1");
    LogIn(client, "127.0.0.1");
    // A number other than 1 gets 522 with the protocol to use, and an argument that is neither a
    // number nor ALL gets 501. The second EPSV comes while the first listener still waits and must
    // open one as well.
    ExpectReplies(client, Ctrl(),
                  {
                      {"EPSV", "229"},
                      {"EPSV 1", "229"},
                      {"EPSV 2", "522 Network protocol not supported, use (1)"},
                      {"EPSV 3", "522 Network protocol not supported, use (1)"},
                      {"EPSV 01x", "501 Invalid EPSV command."},
                      {"EPSV |1|", "501 Invalid EPSV command."},
                      {"EPSV ALLX", "501 Invalid EPSV command."},
                  });
}

TEST_F(ExtendedData, EprtArgumentsOverIpv4) {
    Start("127.0.0.1");
    LogIn(client, "127.0.0.1");
    // This address and port are the known state that each refused command below has to leave
    // alone.
    ASSERT_EQ(client.Cmd("EPRT |1|127.0.0.1|5282|"), "200 Port command successful.");
    const char* invalid = "501 Invalid EPRT command.";
    // The rows use other ports than 5282, so a refused command that stored its port would show.
    // The DEL row is split into several literals because the digits after \x7f would be read as
    // part of the hex escape. Protocol 12 shows that the whole number counts and not just its
    // first digit.
    const std::vector<ReplyCase> refused = {
        {"EPRT", invalid},
        {"EPRT |1|127.0.0.1|5283", invalid},    // no closing delimiter
        {"EPRT |1|127.0.0.1|", invalid},        // two fields
        {"EPRT |1|127.0.0.1|5283|x|", invalid}, // four fields
        {"EPRT |1|127.0.0.1|5283||", invalid},  // an empty fourth field
        {"EPRT |1|127.0.0.1!5283!", invalid},   // mixed delimiters
        {"EPRT \x7f"
         "1\x7f"
         "127.0.0.1\x7f"
         "5283\x7f",
         invalid},                             // DEL is not printable
        {"EPRT |1| 127.0.0.1|5283|", invalid}, // a blank inside a field
        {"EPRT |x|127.0.0.1|5283|", invalid},  // the protocol is a number
        {"EPRT ||127.0.0.1|5283|", invalid},
        {"EPRT |1|127.0.0.01|5283|", invalid}, // dotted decimal only
        {"EPRT |1|127.1|5283|", invalid},
        {"EPRT |1|::1|5283|", invalid}, // an IPv6 address under protocol 1
        {"EPRT |1|127.0.0.1|-5283|", invalid},
        {"EPRT |1|127.0.0.1|65536|", invalid},
        {"EPRT |1|127.0.0.1|005283|", invalid},
        {"EPRT |1|127.0.0.1||", invalid},
        {"EPRT |3|127.0.0.1|5283|", "522 Network protocol not supported, use (1)"},
        {"EPRT |12|127.0.0.1|5283|", "522 Network protocol not supported, use (1)"},
        {"EPRT |1|127.0.0.2|5283|", invalid}, // this machine, another address
        {"EPRT |1|192.0.2.7|5283|", invalid}, // a third host
        {"EPRT |2|::1|5283|", invalid},       // not the client's address
        {"EPRT |1|127.0.0.1|80|", invalid},   // a well-known port
        {"EPRT |1|127.0.0.1|1023|", invalid},
        {"EPRT |1|127.0.0.1|0|", invalid},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(client.Cmd(c.command), c.reply) << c.command;
        EXPECT_EQ(Ctrl().DataAddr, "127.0.0.1") << c.command << ": the earlier address stays";
        EXPECT_EQ(Ctrl().DataPort, "5282") << c.command;
    }
    // Any printable delimiter, and the client's own address written as IPv6.
    EXPECT_EQ(client.Cmd("EPRT !1!127.0.0.1!1024!"), "200 Port command successful.");
    // 1024 is the lowest port accepted; 1023 was refused above.
    EXPECT_EQ(Ctrl().DataPort, "1024");
    EXPECT_EQ(client.Cmd("EPRT 929::ffff:127.0.0.19655359"), "200 Port command successful.");
    // The IPv4-mapped form is stored as the plain IPv4 address, which equals the client's own.
    EXPECT_EQ(Ctrl().DataAddr, "127.0.0.1");
    EXPECT_EQ(Ctrl().DataPort, "65535");
}

TEST_F(ExtendedData, EpsvAllLeavesOnlyEpsv) {
    Start("127.0.0.1");
    LogIn(client, "127.0.0.1");
    // PORT sends the port as two bytes: 20 * 256 + 162 = 5282. The refused PORT below ends in 163,
    // which would make it 5283.
    EXPECT_EQ(client.Cmd("PORT 127,0,0,1,20,162"), "200 Port command successful.");
    ExpectReplies(client, Ctrl(),
                  {
                      {"epsv all", "200 EPSV ALL command successful."},
                      {"PORT 127,0,0,1,20,163", "503 Only EPSV is accepted after EPSV ALL."},
                      {"PASV", "503 Only EPSV is accepted after EPSV ALL."},
                      {"EPRT |1|127.0.0.1|5284|", "503 Only EPSV is accepted after EPSV ALL."},
                      {"EPSV", "229"},
                      {"EPSV ALL", "200 EPSV ALL command successful."},
                  });
    EXPECT_EQ(Ctrl().DataPort, "5282") << "the refused commands changed nothing";
}

TEST_F(ExtendedData, PasvPortAndEprtOnAnIpv6ControlConnection) {
    // The macro has to stand in the test body itself, because GTEST_SKIP returns from the function
    // it is used in.
    SKIP_WITHOUT_IPV6();
    Start("::1");
    LogIn(client, "::1");
    EXPECT_EQ(Ctrl().PeerAddr(), "::1");
    EXPECT_EQ(client.Cmd("EPRT |2|::1|5282|"), "200 Port command successful.");
    const char* invalid = "501 Invalid EPRT command.";
    // The client is ::1, so every other address is refused, the IPv4-mapped one included. Brackets
    // and a zone such as %lo aren't accepted as part of an address either.
    const std::vector<ReplyCase> refused = {
        {"PASV", "502 PASV cannot name an IPv6 address; use EPSV."},
        {"PORT 127,0,0,1,20,163", "501 Invalid PORT command."}, // never the client's own address
        {"PORT 0,0,0,0,20,163", "501 Invalid PORT command."},
        {"EPRT |1|127.0.0.1|5283|", invalid},
        {"EPRT |2|::2|5283|", invalid},
        {"EPRT |2|::|5283|", invalid},
        {"EPRT |2|::ffff:127.0.0.1|5283|", invalid},
        {"EPRT |2|::1|21|", invalid},
        {"EPRT |2|::1|1023|", invalid},
        {"EPRT |2|[::1]|5283|", invalid},
        {"EPRT |2|::1%lo|5283|", invalid},
        {"EPRT :2:::1:5283:", invalid}, // the delimiter cannot be a character of the address
        {"EPRT |3|::1|5283|", "522 Network protocol not supported, use (2)"},
        {"EPSV 1", "522 Network protocol not supported, use (2)"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(client.Cmd(c.command), c.reply) << c.command;
        EXPECT_EQ(Ctrl().DataAddr, "::1") << c.command;
        EXPECT_EQ(Ctrl().DataPort, "5282") << c.command;
    }
    EXPECT_EQ(Ctrl().DataSocket->State(), ssClosed) << "PASV opened no listener";
    // The long form is the same address as ::1, so it is accepted, and it is stored in the short
    // form.
    EXPECT_EQ(client.Cmd("EPRT |2|0:0:0:0:0:0:0:1|5283|"), "200 Port command successful.");
    EXPECT_EQ(Ctrl().DataAddr, "::1");
    EXPECT_EQ(Ctrl().DataPort, "5283");
    EXPECT_NE(ExtendedPort(client.Cmd("EPSV 2")), 0);
    // The passive listener is on the wildcard address, so the check of who connects has to be made
    // for each incoming connection.
    EXPECT_EQ(Ctrl().DataSocket->GetXAddr(), "::");
}

TEST_F(ExtendedData, TransfersOverIpv6WithEpsvAndEprt) {
    SKIP_WITHOUT_IPV6();
    Start("::1");
    WriteHomeFile("hello.txt", "hello over IPv6\r\n");
    LogIn(client, "::1");
    // Binary type, so that the bytes compared below pass without any change of line ends.
    EXPECT_EQ(client.Cmd("TYPE I"), "200 Type set to I.");

    // Passive, down and up.
    DataEnd down;
    // The data connection is made before RETR is sent, so the server has to keep it until the
    // command comes.
    ASSERT_TRUE(down.Connect("::1", ExtendedPort(client.Cmd("EPSV"))));
    EXPECT_EQ(client.Cmd("RETR hello.txt"), "150 Opening data connection for hello.txt.");
    EXPECT_EQ(down.ReadUntilClosed(), "hello over IPv6\r\n");
    EXPECT_EQ(client.ReadLine(), "226 File sent ok");
    DataEnd up;
    ASSERT_TRUE(up.Connect("::1", ExtendedPort(client.Cmd("EPSV"))));
    EXPECT_EQ(client.Cmd("STOR up.bin"), "150 Opening data connection for up.bin.");
    // The length is given because the first byte is zero: a string built from the literal alone
    // would be empty.
    EXPECT_TRUE(up.Send(std::string("\0\1\2 up", 6)));
    EXPECT_EQ(client.ReadLine(), "226 File received ok");
    // The file is read only after the 226 reply, when the server has finished with it.
    EXPECT_EQ(ReadHomeFile("up.bin"), std::string("\0\1\2 up", 6));

    // Active: the server connects to the client's listener.
    DataEnd active;
    // The listener has to exist before EPRT, since its port is part of the command.
    const int port = active.Listen("::1");
    // The server refuses ports below 1024, and 0 would mean that Listen failed.
    ASSERT_GT(port, 1023);
    EXPECT_EQ(client.Cmd("EPRT |2|::1|" + std::to_string(port) + "|"), "200 Port command successful.");
    EXPECT_EQ(client.Cmd("RETR hello.txt"), "150 Opening data connection for hello.txt.");
    ASSERT_TRUE(active.Accept());
    EXPECT_EQ(active.ReadUntilClosed(), "hello over IPv6\r\n");
    EXPECT_EQ(client.ReadLine(), "226 File sent ok");
}

// A control connection that the server takes for one from 2001:db8::7, while the test's own
// connections all come from ::1: every connection of the test is then a stranger's.
class ClientFromElsewhere : public TFtpCtrlSocket {
public:
    // The server compares the other end of a data connection with this address, so overriding it
    // is enough to make the test's own connections foreign.
    std::string PeerAddr() override { return "2001:db8::7"; }
};

TEST_F(ExtendedData, AStrangersConnectionToAnIpv6PassivePortIsClosed) {
    SKIP_WITHOUT_IPV6();
    // The factory has to be in place before the client connects, because the control connection is
    // made with it.
    srv.Server().ClientClass = [] { return new ClientFromElsewhere(); };
    Start("::1");
    WriteHomeFile("hello.txt", "secret bytes");
    LogIn(client, "::1");
    const int port = ExtendedPort(client.Cmd("EPSV"));
    ASSERT_NE(port, 0);
    DataEnd before;
    ASSERT_TRUE(before.Connect("::1", port));
    // An empty string, not std::nullopt, is expected: the connection was closed and not one byte
    // of the file came through.
    EXPECT_EQ(before.ReadUntilClosed(), "") << "closed at once, before the transfer command";
    EXPECT_EQ(client.Cmd("RETR hello.txt"), "150 Opening data connection for hello.txt.");
    DataEnd during;
    // The same port is used again, so the first stranger must not have used up the listener.
    ASSERT_TRUE(during.Connect("::1", port));
    EXPECT_EQ(during.ReadUntilClosed(), "") << "closed at once while the transfer waits";
    EXPECT_EQ(Ctrl().DataSocket->State(), ssListening) << "still waiting for the client";
    // Neither a 226 nor an error reply may have been sent, since the transfer is still waiting.
    EXPECT_TRUE(client.NothingBeforeNoop());
}

TEST_F(ExtendedData, TheWildcardListenerServesBothFamiliesAndKeepsIpv4AsItWas) {
    SKIP_WITHOUT_IPV6();
    // One client per address lets the test show below that the limit is counted by address and not
    // for the listener as a whole.
    srv.Server().Limits.maxClientsPerAddress = 1;
    Start("0.0.0.0");
    EXPECT_EQ(srv.Server().ServerSocket->Addr(), "0.0.0.0");
    LogIn(client, "127.0.0.1");
    EXPECT_EQ(Ctrl(0).PeerAddr(), "127.0.0.1") << "no IPv4-mapped form";
    EXPECT_EQ(Ctrl(0).GetXAddr(), "127.0.0.1");
    // Only the start of the reply is compared, because the two port bytes at its end differ from
    // run to run.
    EXPECT_EQ(client.Cmd("PASV").rfind("227 Entering Passive Mode (127,0,0,1,", 0), 0u);
    EXPECT_EQ(client.Cmd("PORT 127,0,0,1,20,162"), "200 Port command successful.");
    EXPECT_EQ(client.Cmd("EPSV 2"), "522 Network protocol not supported, use (1)");

    ScriptedClient second; // the same IPv4 address again: over the limit once it logs in
    ASSERT_TRUE(second.Connect(srv.Port()));
    EXPECT_EQ(second.ReadLine(), "220 FTP Server ready.");
    EXPECT_EQ(second.Cmd("USER ann"), "331 Password required for ann.");
    // The limit is applied at login and not at connect: this client still got its greeting and the
    // 331 before the refusal.
    EXPECT_EQ(second.Cmd("PASS secret"), "421 Too many connections from your address.");

    ScriptedClient v6; // another address
    LogIn(v6, "::1");
    TFtpCtrlSocket* ipv6Client = nullptr;
    // The client is looked up by address because the refused one may or may not have left the list
    // yet, which makes its index uncertain.
    for (int i = 0; i < srv.Server().ClientCount(); ++i)
        if (srv.Server().Client(i)->PeerAddr() == "::1") ipv6Client = srv.Server().Client(i);
    ASSERT_NE(ipv6Client, nullptr);
    EXPECT_EQ(ipv6Client->GetXAddr(), "::1");
    EXPECT_EQ(v6.Cmd("PASV"), "502 PASV cannot name an IPv6 address; use EPSV.");
}

} // namespace
