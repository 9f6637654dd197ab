// What a stranger without the password can take from the server, and what a friend keeps: unread
// replies are bounded, silent connections are closed, password guesses are slow and few, one
// address gets a share of the connections, junk before login ends the connection and the log, and
// a passive port never stays held by a connection that never comes.
#include "PassivePorts.h"
#include "ScriptedClient.h"
#include "SecurityFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

namespace {

using SecurityBounds = SecurityFixture;

// Sends NOOPs without reading until the server pauses, then reads everything and compares the
// number of answers with the number of lines sent, so a bound kept by dropping commands or replies
// would fail too.
TEST_F(SecurityBounds, ANeverReadingClientIsHeldToTheBoundAndLosesNoCommand) {
    constexpr int64_t kBound = 64 * 1024;
    server.Limits.maxHeldReplyBytes = kBound;
    const quint16 port = Start();
    ScriptedClient flood(port, INADDR_LOOPBACK, 4096);
    ASSERT_TRUE(flood.Send("USER ann\r\nPASS Secret\r\n"));
    ASSERT_TRUE(flood.WaitFor("230 "));
    ASSERT_EQ(server.ClientCount(), 1);
    TFtpCtrlSocket* client = server.Client(0);

    // Each line asks for a reply of about 1 KiB; the client reads none until the server stops reading.
    const QByteArray line = "NOOP " + QByteArray(1000, 'x') + "\r\n";
    // One line is 5 + 1000 + 2 = 1007 bytes, so a block of 64 is 64448 bytes, a little less than
    // the 65536 of the bound.
    QByteArray block;
    for (int i = 0; i < 64; ++i)
        block += line;
    // Holds what the system has not taken yet. A send may stop in the middle of a line, and the
    // rest must go out later or the stream would hold a broken command.
    QByteArray pending;
    int64_t sent = 0, mostHeld = 0, lines = 0;
    const bool stalled = PumpUntil(
        [&] {
            mostHeld = std::max(mostHeld, client->BufferedBytes());
            // The 256 MiB cap ends the flood if the server never pauses; the wait then times out
            // and the test fails instead of sending on for ever.
            if (pending.isEmpty() && sent < 256LL * 1024 * 1024) {
                pending = block;
                // Counted when the block is queued, not when it is sent, so the count is right
                // only once pending has been emptied, which the second wait below sees to.
                lines += 64;
            }
            const size_t n = flood.TrySend(pending);
            pending.remove(0, static_cast<qsizetype>(n));
            sent += static_cast<int64_t>(n);
            // Both conditions are needed: a full socket buffer alone may be momentary, and a
            // paused server may still leave room in the system's buffers.
            return n == 0 && client->Guard.readingPaused;
        },
        60000);
    ASSERT_TRUE(stalled) << "the server stops reading a client that does not read its replies";
    // Turns the event loop a little longer, since a reply added after the pause would raise the
    // held amount only now.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        mostHeld = std::max(mostHeld, client->BufferedBytes());
    }
    // The limit is 65536 + 2014 = 67550 bytes. A reply to one line takes 1027 bytes, so one that
    // starts just under the bound still fits.
    EXPECT_LE(mostHeld, kBound + 2 * line.size()) << "held at most the bound and one more reply";
    EXPECT_GT(sent, 4 * kBound);

    // Once the client reads, every command it sent is answered, in order, and it goes on.
    pending += "NOOP end\r\n";
    // Sending and reading share one loop because the server takes more commands only as its held
    // replies drain; sending the rest first could wait for ever. The 'end' reply is the last one,
    // so all others have come before it.
    ASSERT_TRUE(PumpUntil(
        [&] {
            pending.remove(0, static_cast<qsizetype>(flood.TrySend(pending)));
            flood.Read();
            return pending.isEmpty() && flood.received.contains("'end'.\r\n");
        },
        60000));
    const qsizetype answered = flood.received.count("200 Ok. Parameter was '");
    // The extra one is the closing NOOP; the replies to USER and PASS do not hold the counted
    // text.
    EXPECT_EQ(answered, lines + 1);
    EXPECT_FALSE(flood.closed);
}

// Runs three connections side by side: one that never logs in, one that is idle after login, and
// one whose control connection is just as quiet while its download is stalled.
TEST_F(SecurityBounds, SilentConnectionsAreClosedButARunningTransferIsNot) {
    server.Limits.loginTimeoutMs = 1000;
    server.Limits.idleTimeoutMs = 1500;
    // The file must be larger than the socket buffers can take in, or the transfer would end while
    // nobody reads and the friend would become an ordinary idle client.
    QByteArray big(16 * 1024 * 1024, 'b');
    WriteFile(QStringLiteral("share/big.bin"), big);
    const quint16 port = Start();

    // A friend downloads and reads nothing for longer than the idle time-out.
    ScriptedClient friendly(port);
    ASSERT_TRUE(friendly.Send("USER ann\r\nPASS Secret\r\nTYPE I\r\nPASV\r\n"));
    ASSERT_TRUE(friendly.WaitFor("227 "));
    ScriptedClient data(PasvPortOf(friendly.received.toStdString()), INADDR_LOOPBACK, 4096);
    ASSERT_TRUE(friendly.Send("RETR big.bin\r\n"));
    ASSERT_TRUE(friendly.WaitFor("150 "));

    // Started before the two connections open, so neither time-out can begin earlier than the
    // clock and the lower bounds below hold. They leave 100 ms for timer tolerance.
    QElapsedTimer clock;
    clock.start();
    ScriptedClient silent(port); // never logs in
    ScriptedClient idle(port);   // logs in and then says nothing
    ASSERT_TRUE(idle.Send("USER ann\r\nPASS Secret\r\n"));
    ASSERT_TRUE(idle.WaitFor("230 "));

    ASSERT_TRUE(silent.WaitClosed());
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_TRUE(silent.received.endsWith("421 Login time-out (1 second): closing control connection.\r\n"))
        << silent.received.toStdString();
    ASSERT_TRUE(idle.WaitClosed());
    EXPECT_GE(clock.elapsed(), 1400);
    // The 1500 ms set above appear as 2 seconds in the reply, so the text is no exact measure of
    // the limit.
    EXPECT_TRUE(idle.received.endsWith("421 Idle time-out (2 seconds): closing control connection.\r\n"))
        << idle.received.toStdString();
    EXPECT_TRUE(PumpUntil([&] { return Log().join('\n').contains(" 421 Idle time-out (2 seconds)"); }));

    // The download has waited longer than the idle time-out: it is whole, and the friend goes on.
    friendly.Read();
    EXPECT_FALSE(friendly.closed);
    // The closing of the data connection marks the end of the file, so the size is compared only
    // after it.
    ASSERT_TRUE(PumpUntil(
        [&] {
            data.Read();
            return data.closed;
        },
        60000));
    EXPECT_EQ(data.received.size(), big.size());
    ASSERT_TRUE(friendly.WaitFor("226 "));
    ASSERT_TRUE(friendly.Send("NOOP\r\n"));
    EXPECT_TRUE(friendly.WaitFor("200 Ok."));
}

TEST_F(SecurityBounds, APassiveListenerWhoseConnectionNeverComesIsClosedAndItsPortGivenBack) {
    server.Limits.passiveTimeoutMs = 1000;
    // With a range of a single port, one waiting listener uses up the whole range, and the second
    // client shows whether the port is taken or free.
    const quint16 pasvPort = FreeRangeStart(1);
    const quint16 port = Start();
    server.SetPasvPortRangeStart(pasvPort);
    server.SetPasvPortRangeSize(1);
    auto holder = LoggedIn(port);
    auto other = LoggedIn(port);
    ASSERT_EQ(PasvPortOf(holder->Command("PASV").toStdString()), pasvPort);
    EXPECT_EQ(holder->Command("LIST").left(4), QStringLiteral("150 "));
    EXPECT_NE(server.Client(0)->DataStream, nullptr) << "the listing waits for its connection";
    EXPECT_EQ(other->Command("PASV"), QStringLiteral("500 PASV exception: 'No available PASV Ports'."));

    // No command is sent here: the time-out itself produces this reply, and it speaks of RETR
    // although the waiting command was LIST.
    EXPECT_EQ(holder->Reply(), QStringLiteral("501 Cannot RETR. No data connection within 1 second"));
    EXPECT_EQ(server.Client(0)->DataStream, nullptr) << "the listing is freed";
    EXPECT_EQ(holder->Command("NOOP").left(4), QStringLiteral("200 "));
    EXPECT_EQ(PasvPortOf(other->Command("PASV").toStdString()), pasvPort) << "the port is back in the range";
}

TEST_F(SecurityBounds, ThreeWrongPasswordsTakeSecondsAndCloseWhileOthersAreServed) {
    const quint16 port = Start();
    auto friendly = LoggedIn(port);
    ScriptedClient guesser(port);
    ASSERT_TRUE(guesser.WaitFor("220 "));
    QElapsedTimer clock;
    clock.start();
    // All at once: what follows a wrong password waits for its delayed reply.
    ASSERT_TRUE(guesser.Send("USER a\r\nPASS one\r\nUSER a\r\nPASS two\r\nUSER a\r\nPASS three\r\nNOOP\r\n"));
    // The first 331 shows that the server has begun on the guesser's lines, so the friend's NOOP
    // competes with a wrong password already on its way.
    ASSERT_TRUE(guesser.WaitFor("331 "));
    EXPECT_EQ(friendly->Command("NOOP").left(4), QStringLiteral("200 "));
    guesser.Read();
    EXPECT_FALSE(guesser.received.contains("530")) << "the friend was answered during the delay";

    ASSERT_TRUE(guesser.WaitClosed());
    EXPECT_GE(clock.elapsed(), 2000);
    // The whole exchange is compared: each 530 comes before the answer to the next USER, and the
    // NOOP sent last gets no reply because the connection closes first.
    EXPECT_EQ(guesser.received,
              "220 FTP Server ready.\r\n331 Password required for a.\r\n530 Login incorrect.\r\n"
              "331 Password required for a.\r\n530 Login incorrect.\r\n331 Password required for a.\r\n"
              "530 Login incorrect.\r\n421 Too many failed logins: closing control connection.\r\n");
}

TEST_F(SecurityBounds, OnlyTheRightPasswordLogsIn) {
    // Seven wrong passwords go over one connection, more than the three that close it in the test
    // above, so the delay and both counts are set to 0 here.
    server.Limits.loginFailureDelayMs = 0;
    server.Limits.maxLoginFailures = 0;
    server.Limits.maxRefusedBeforeLogin = 0;
    const quint16 port = Start();
    ScriptedClient client;
    ASSERT_TRUE(client.ConnectGreeted(port));
    // Near misses: cut short, one character more, other case, a tab and a suffix, a prefix, and
    // the first letter alone.
    for (const char* wrong : {"Secre", "Secret2", "secret", "SECRET", "Secret\t2", "xSecret", "S"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(client.LoginReply(QStringLiteral("ann"), QString::fromLatin1(wrong)),
                  QStringLiteral("530 Login incorrect."));
    }
    EXPECT_EQ(client.LoginReply(QStringLiteral("ann"), password).left(4), QStringLiteral("230 "));
}

TEST_F(SecurityBounds, LoggedInClientsFromOneAddressAreCapped) {
    server.Limits.maxClientsPerAddress = 2;
    const quint16 port = Start();
    auto first = LoggedIn(port);
    auto second = LoggedIn(port);
    ScriptedClient third;
    ASSERT_TRUE(third.ConnectGreeted(port)) << "greeted: the cap counts logged-in clients";
    EXPECT_EQ(third.LoginReply(QStringLiteral("ann"), password),
              "421 Too many connections from your address.");
    EXPECT_TRUE(third.WaitClosed());
    auto elsewhere = ConnectedFrom(port, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(elsewhere->LoginReply(QStringLiteral("ann"), password).left(4), "230 ")
        << "another address gets in";

    EXPECT_EQ(first->Command(QStringLiteral("QUIT")), "221 Goodbye.");
    ASSERT_TRUE(first->WaitClosed());
    // The client may see the close before the server has dropped its entry. The two that remain
    // are second and elsewhere; logging in earlier could still meet the cap.
    ASSERT_TRUE(PumpUntil([&] { return server.ClientCount() == 2; }));
    EXPECT_TRUE(LoggedIn(port)) << "the place is free again";
}

TEST_F(SecurityBounds, JunkBeforeLoginEndsTheConnectionAndHasFewLinesInTheLog) {
    constexpr int kLinesPerSecond = 10;
    core->logRateLimit().setLinesPerSecond(kLinesPerSecond);
    const quint16 port = Start();
    // Makes 250 unknown commands with an empty line after each; the empty lines draw no 500 reply,
    // as the count of 11 below shows.
    QByteArray junk;
    for (int i = 0; i < 500; ++i)
        junk += i % 2 ? "\r\n" : "HELLO\r\n";
    constexpr int kConnections = 8;
    for (int i = 0; i < kConnections; ++i) {
        ScriptedClient stranger(port);
        ASSERT_TRUE(stranger.Send(junk));
        ASSERT_TRUE(stranger.WaitClosed());
        EXPECT_EQ(stranger.received.count("500 "), 11);
        EXPECT_TRUE(stranger.received.endsWith(
            "421 Too many refused commands before login: closing control connection.\r\n"));
    }
    ASSERT_TRUE(PumpUntil([&] { return server.ClientCount() == 0; }));
    // Must come after the last disconnect and before the log is read, so that lines held back in
    // the current second are in a summary too.
    core->logRateLimit().endSecond();

    // Each connection asked for 25 lines (connected, 11 commands and their replies, the 421,
    // disconnected); what was not shown is counted in the summary lines.
    const QStringList lines = Log().filter(QStringLiteral("127.0.0.1"));
    static const QRegularExpression summary(
        QStringLiteral("! (\\d+) more lines from 127\\.0\\.0\\.1 not shown$"));
    // Only the sum is checked, 8 * 25 = 200, because how many lines are shown depends on how many
    // seconds the loop took.
    int shown = 0, dropped = 0;
    for (const QString& line : lines) {
        const auto match = summary.match(line);
        if (match.hasMatch())
            dropped += match.captured(1).toInt();
        else
            ++shown;
    }
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(shown + dropped, kConnections * 25);

    // A friend's lines are never held back.
    auto friendly = LoggedIn(port);
    // Thirty commands against a limit of 10 lines a second, from the address that was just held
    // back: all thirty replies must be in the log.
    for (int i = 0; i < 3 * kLinesPerSecond; ++i)
        EXPECT_EQ(friendly->Command(QStringLiteral("NOOP %1").arg(i)).left(4), QStringLiteral("200 "));
    EXPECT_EQ(Log().filter(QStringLiteral(" 200 Ok. Parameter was")).size(), 3 * kLinesPerSecond);
}

TEST_F(SecurityBounds, PasvSkipsAPortAnotherProgramHoldsAndKeepsItInTheRange) {
    // Two neighbouring free ports; the first is held by another socket.
    quint16 first = 0;
    int holder = -1;
    for (int attempt = 0; attempt < 50 && holder < 0; ++attempt) {
        first = FreeRangeStart(1);
        // Port 65535 has no neighbour above it, so another attempt is made.
        if (first == 65535) continue;
        holder = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(first);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        // Another process may take the port before this bind; the socket is then closed and holder
        // goes back to -1, which keeps the loop trying.
        if (::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(holder, 1) != 0) {
            ::close(holder);
            holder = -1;
        }
    }
    ASSERT_GE(holder, 0);
    const quint16 port = Start();
    server.SetPasvPortRangeStart(first);
    server.SetPasvPortRangeSize(2);
    auto a = LoggedIn(port);
    auto b = LoggedIn(port);
    const QString reply = a->Command("PASV");
    if (PasvPortOf(reply.toStdString()) == 0 && reply.contains("No available")) {
        ::close(holder);
        GTEST_SKIP() << "the port after the held one was taken meanwhile";
    }
    EXPECT_EQ(PasvPortOf(reply.toStdString()), first + 1) << reply.toStdString();
    // Both ports are in use now: the first by the holder, the second by the listener of client a.
    EXPECT_EQ(b->Command("PASV"), QStringLiteral("500 PASV exception: 'No available PASV Ports'."));
    ::close(holder);
    EXPECT_EQ(PasvPortOf(b->Command("PASV").toStdString()), first) << "the held port was not lost";
}

TEST_F(SecurityBounds, AFolderTooLargeToListIsRefused) {
    server.Limits.maxListingBytes = 4096;
    // The names have 27 to 29 characters, 5690 in total, so even a bare name list is over the 4096
    // bytes.
    for (int i = 0; i < 200; ++i)
        WriteFile(QStringLiteral("share/sub/file-with-a-long-name-%1.txt").arg(i), "x");
    const quint16 port = Start();
    auto client = LoggedIn(port);
    for (const char* command : {"LIST sub", "NLST sub", "NLST sub/*.txt"}) {
        SCOPED_TRACE(command);
        client->Command("PASV");
        EXPECT_EQ(client->Command(command), QStringLiteral("451 Failed: Folder too large to list."));
        EXPECT_EQ(server.Client(0)->DataStream, nullptr);
    }
    // The same client then lists the small top folder, which shows that the refusals left its
    // session usable.
    QStringList replies;
    EXPECT_TRUE(client->Download(QStringLiteral("LIST"), &replies).contains("hello.txt"));
    EXPECT_EQ(replies.value(1).left(4), QStringLiteral("226 "));
}

} // namespace
