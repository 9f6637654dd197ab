// The activity log's lines: time stamp, markers, client part, masked password, multi-line replies,
// data-connection errors, and the order of the lines of one login over a real connection.
#include "core/LogLines.h"
#include "CoreFixture.h"
#include "UnstampedLine.h"
#include "core/ActivityLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

namespace {

// Tells whether a Qt time format still has a time zone field, the letter t outside single quotes.
// "h:mm:ss t" has one; in "h 't' mm" the letter is literal text. A doubled quote flips the state
// twice and so changes nothing.
bool HasUnquotedZoneField(const QString& format) {
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('t'))
            return true;
    }
    return false;
}

} // namespace

TEST(LogLines, TimeStampUsesRegionalShortDateAndLongTimeWithoutZone) {
    const QDateTime moment(QDate(2002, 12, 13), QTime(19, 4, 11));
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    // The date is taken from the locale, as its short form can differ between Qt versions, while
    // the time is fixed as text.
    EXPECT_EQ(LogLines::TimeStampAt(moment, us),
              us.toString(moment.date(), QLocale::ShortFormat) + " 7:04:11 PM");
    EXPECT_EQ(LogLines::TimeStampAt(moment, uk), "13/12/2002 19:04:11");
    // The locales differ in where their long time format puts the zone and in the literal text
    // around it, so cutting off the end of one pattern would not do for all of them.
    for (const QLocale& locale :
         {us, uk, QLocale(QLocale::German), QLocale(QLocale::Japanese), QLocale(QLocale::Chinese),
          QLocale(QLocale::Korean), QLocale(QLocale::French), QLocale(QLocale::Persian), QLocale::c()}) {
        const QString format = LogLines::LongTimeFormatWithoutZone(locale);
        EXPECT_FALSE(HasUnquotedZoneField(format))
            << locale.name().toStdString() << ": " << format.toStdString();
        // Taking out a field at either end could leave its separating blank behind.
        EXPECT_EQ(format, format.trimmed());
        EXPECT_TRUE(format.contains(QLatin1Char('s'))) << "seconds are kept: " << format.toStdString();
    }
}

TEST(LogLines, TimeStampIsTheCurrentSecondInTheGivenLocale) {
    // The stamp is made once per second: a stamp asked for in another locale within the same
    // second must still be that locale's.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    bool compared = false;
    // The stamps can be compared only if all three fall within one second. The clock is read
    // before and after, and a round that crosses into the next second is tried again, up to ten
    // times.
    for (int attempt = 0; attempt < 10 && !compared; ++attempt) {
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        // Asking for us, uk and us again shows both faults of a stamp kept for the wrong locale: b
        // repeating a, or c repeating b.
        const QString a = LogLines::TimeStamp(us), b = LogLines::TimeStamp(uk), c = LogLines::TimeStamp(us);
        if (QDateTime::currentSecsSinceEpoch() != before) continue; // a second ended in between
        const QDateTime moment = QDateTime::fromSecsSinceEpoch(before);
        EXPECT_EQ(a, LogLines::TimeStampAt(moment, us));
        EXPECT_EQ(b, LogLines::TimeStampAt(moment, uk));
        EXPECT_EQ(c, a);
        compared = true;
    }
    // Without this the test would pass silently if no round had stayed within one second.
    EXPECT_TRUE(compared);
}

// The marker follows the stamp with no blank between them: ! for an event, < for a command from
// the client, > for an answer to it. The "No client" and "Client 2" lines have no marker. Before a
// user name is known, the client part is just @ and the address.
TEST(LogLines, LinesAreStampMarkerClientAndText) {
    const QString ts = QStringLiteral("TS");
    const QString c = QStringLiteral("ann@10.0.0.5");
    EXPECT_EQ(LogLines::ServerStarted(ts), "TS! Server started");
    EXPECT_EQ(LogLines::ServerStopped(ts), "TS! Server stopped");
    EXPECT_EQ(LogLines::Connected(ts, "@10.0.0.5"), "TS! @10.0.0.5 connected");
    EXPECT_EQ(LogLines::Disconnected(ts, c), "TS! ann@10.0.0.5 disconnected");
    EXPECT_EQ(LogLines::Command(ts, c, "CWD", "sub dir"), "TS< ann@10.0.0.5 CWD sub dir");
    EXPECT_EQ(LogLines::Command(ts, c, "", ""), "TS< ann@10.0.0.5  ")
        << "an empty command line ends in two blanks";
    EXPECT_EQ(LogLines::Answer(ts, c, "250 Ok"), QStringList{"TS> ann@10.0.0.5 250 Ok"});
    EXPECT_EQ(LogLines::Authenticated(ts, c, "ann"), "TS! ann@10.0.0.5 User 'ann' is authenticated");
    EXPECT_EQ(LogLines::VirtualDir(ts), "TS! VIRTUAL DIR");
    EXPECT_EQ(LogLines::VirtualFile(ts), "TS! VIRTUAL FILE");
    EXPECT_EQ(LogLines::NoClient(ts), "TSNo client");
    EXPECT_EQ(LogLines::ClientEntry(ts, 2, "ann", "10.0.0.5", "50123"), "TSClient 2: ann@10.0.0.5/50123");
}

TEST(LogLines, DataConnectionErrorLines) {
    using E = LogLines::DataEvent;
    // The wording depends on the event and not only on the error: a failed connection reads
    // "failed to open" for STOR but "connected" for RETR.
    const struct {
        E event;
        const char* line;
    } cases[] = {
        {E::StorSessionConnected, "TS! a@b Data session failed to open. Error #10061"},
        {E::StorSessionClosed, "TS! a@b Data session closed. Error #10061"},
        {E::RetrSessionConnected, "TS! a@b Data session connected. Error #10061"},
        {E::RetrDataSent, "TS! a@b Data sent. Error #10061"},
        {E::RetrSessionClosed, "TS! a@b Data session closed. Error #10061"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogLines::DataError("TS", "a@b", c.event, 10061), c.line);
    // The largest 16-bit code must be printed as 65535 and not as a negative number.
    EXPECT_EQ(LogLines::DataError("TS", "a@b", E::RetrDataSent, 65535), "TS! a@b Data sent. Error #65535");
}

TEST(LogLines, PasswordMaskRevealsNothing) {
    const QString shortOne = LogLines::Command("TS", "a@b", "PASS", "x");
    const QString longOne = LogLines::Command("TS", "a@b", "PASS", "a much longer password");
    const QString empty = LogLines::Command("TS", "a@b", "PASS", "");
    // Equal lines for one letter, a long password and none at all mean that the log shows neither
    // the length nor whether a password was sent.
    EXPECT_EQ(shortOne, longOne);
    EXPECT_EQ(shortOne, empty);
    EXPECT_EQ(shortOne, QStringLiteral("TS< a@b PASS ") + LogLines::kPasswordMask);
    EXPECT_FALSE(longOne.contains("longer"));
}

TEST(LogLines, MultiLineReplyGivesOneStampedLineAndPlainFollowers) {
    // The reply is split at CR LF. Only the first part gets the stamp and the client, and the
    // others keep their leading blanks.
    const QStringList lines =
        LogLines::Answer("TS", "a@b", "211-Extensions supported:\r\n  SIZE\r\n  MDTM\r\n211 END");
    EXPECT_EQ(lines, (QStringList{"TS> a@b 211-Extensions supported:", "  SIZE", "  MDTM", "211 END"}));
}

TEST(LogLines, ControlCharactersFromClientsCannotStartLinesOrDriveTerminals) {
    // The carriage return and the escape character each become one question mark. The harmless
    // rest, such as [2J, stays readable, and the forged "TS!" remains inside the line it came in.
    EXPECT_EQ(LogLines::Command("TS", "a@b", "CWD", "x\rTS! fake\x1b[2J"), "TS< a@b CWD x?TS! fake?[2J");
    EXPECT_EQ(LogLines::Printable("ann\tx"), "ann?x");
    EXPECT_EQ(LogLines::Printable("K\xc3\xb6ln"), QString::fromUtf8("K\xc3\xb6ln")) << "UTF-8 names stay";
}

TEST(LogLines, InvisibleFormatCharactersCannotReorderOrHideText) {
    // The literals are split because a hex escape takes in every hex digit that follows: \xaa with
    // a b right behind it would be read as one number. Each hidden character gives exactly one
    // question mark, even U+E0001, which takes two UTF-16 units.
    const std::pair<const char*, const char*> cases[] = {
        {"evil\xe2\x80\xae"
         "txt.exe",
         "evil?txt.exe"}, // U+202E right-to-left override
        {"a\xe2\x80\xaa"
         "b\xe2\x80\xac"
         "c",
         "a?b?c"}, // U+202A embedding, U+202C pop
        {"a\xe2\x81\xa6"
         "b\xe2\x81\xa9"
         "c",
         "a?b?c"}, // U+2066 isolate, U+2069 pop
        {"a\xe2\x80\x8f"
         "b\xd8\x9c"
         "c",
         "a?b?c"}, // U+200F mark, U+061C Arabic mark
        {"a\xe2\x80\x8b"
         "b\xef\xbb\xbf"
         "c",
         "a?b?c"}, // zero width space, U+FEFF
        {"a\xf3\xa0\x80\x81"
         "b",
         "a?b"}, // U+E0001 language tag (two units)
        {"\xf0\x9f\x98\x80 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",
         "\xf0\x9f\x98\x80 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"}, // emoji, Hebrew stay
    };
    for (const auto& [in, shown] : cases)
        EXPECT_EQ(LogLines::Printable(in), QString::fromUtf8(shown)) << in;
    // The same replacement has to reach a command's argument and not just direct calls of
    // Printable.
    EXPECT_EQ(LogLines::Command("TS", "a@b", "RETR",
                                "gpj.\xe2\x80\xae"
                                "exe"),
              "TS< a@b RETR gpj.?exe");
}

// Adding only queues the lines, and the event loop delivers them later. The 1000 single lines and
// the list of two must therefore arrive as one batch of 1002.
TEST(ActivityLog, HandsOnLinesOncePerTurnInOrder) {
    QList<QStringList> batches;
    ActivityLog log([&](const QStringList& lines) { batches << lines; });
    for (int i = 0; i < 1000; ++i)
        log.add(QString::number(i));
    log.add(QStringList{"a", "b"});
    EXPECT_TRUE(batches.isEmpty()) << "nothing is handed on inside the turn that adds";
    ASSERT_TRUE(PumpUntil([&] { return !batches.isEmpty(); }));
    ASSERT_EQ(batches.size(), 1);
    ASSERT_EQ(batches.first().size(), 1002);
    EXPECT_EQ(batches.first().first(), "0");
    EXPECT_EQ(batches.first().last(), "b");

    log.add(QStringLiteral("dropped"));
    // Discarding must not disturb later deliveries: the line added afterwards still arrives, alone
    // in the second batch.
    log.discardPending();
    log.add(QStringLiteral("kept"));
    ASSERT_TRUE(PumpUntil([&] { return batches.size() == 2; }));
    EXPECT_EQ(batches.last(), QStringList{"kept"});
}

TEST(ActivityLog, MinimumIntervalSpacesHandOversAndKeepsEveryLine) {
    constexpr int kInterval = 150;
    QStringList received;
    QList<qint64> handedAt;
    QElapsedTimer clock;
    clock.start();
    ActivityLog log([&](const QStringList& lines) {
        handedAt << clock.elapsed(); // first: the interval runs from the end of the previous one
        received << lines;
    });
    log.setMinimumInterval(kInterval);
    // Runs for four intervals, 600 ms, so that several hand-overs fall due while lines keep
    // coming.
    QStringList sent;
    // a line in every turn for a while, as a busy server writes them
    while (clock.elapsed() < 4 * kInterval) {
        sent << QString::number(sent.size());
        log.add(sent.last());
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Lines added last may still be waiting for their interval when the loop ends, so the event
    // loop is turned until all have come.
    ASSERT_TRUE(PumpUntil([&] { return received.size() == sent.size(); }));
    EXPECT_EQ(received, sent) << "every line, in order";
    // With fewer than two hand-overs the loop below would have nothing to compare and would pass
    // without a check.
    ASSERT_GE(handedAt.size(), 2);
    // The 5 ms allow for the rounding of timers and clock, so gaps from 145 ms on are accepted.
    for (qsizetype i = 1; i < handedAt.size(); ++i)
        EXPECT_GE(handedAt[i] - handedAt[i - 1], kInterval - 5) << "hand-over " << i;
}

using LogOrder = CoreFixture;

TEST_F(LogOrder, LoginWritesConnectUserReplyMaskedPassAuthenticatedAnd230InOrder) {
    const quint16 port = Start();
    ScriptedClient client;
    ASSERT_TRUE(client.ConnectGreeted(port));
    EXPECT_EQ(client.Command("USER ann"), "331 Password required for ann.");
    // The lower-case command and the extra blanks must not get round the mask: the log shows PASS
    // and the mask, and the login succeeds because the blanks are removed.
    EXPECT_EQ(client.Command("pass   Secret  "), "230 User ann logged in.");
    client.Command("NOOP");
    QStringList lines = Log();
    // Two lines from the start of the server and the six compared below. What NOOP adds comes
    // after them and is cut off.
    ASSERT_GE(lines.size(), 8);
    lines = lines.mid(2); // the notice and "Server started"
    QStringList unstamped;
    for (const QString& line : lines.mid(0, 6))
        unstamped << Unstamped(line);
    // The client part changes along the way: the USER line still has no name before the @, and the
    // answer to it already has one.
    EXPECT_EQ(unstamped, (QStringList{
                             "! @127.0.0.1 connected",
                             "< @127.0.0.1 USER ann",
                             "> ann@127.0.0.1 331 Password required for ann.",
                             QStringLiteral("< ann@127.0.0.1 PASS ") + LogLines::kPasswordMask,
                             "! ann@127.0.0.1 User 'ann' is authenticated",
                             "> ann@127.0.0.1 230 User ann logged in.",
                         }));
    // Searches the whole log again, including the lines left out of the comparison.
    for (const QString& line : Log())
        EXPECT_FALSE(line.contains("Secret")) << line.toStdString();
    EXPECT_EQ(countText, "with 1 user");
}

TEST_F(LogOrder, StopWithTwoClientsLogsStoppedThenOneDisconnectPerClient) {
    const quint16 port = Start();
    auto first = LoggedIn(port);
    auto second = LoggedIn(port);
    EXPECT_EQ(countText, "with 1 user") << "two clients from one address next to each other count once";
    log.clear();
    // Clearing the list is not enough, as lines of the two logins may still be queued and would
    // come out with the flush in Log().
    core->log().discardPending();
    core->control().StopServer();
    const QStringList lines = Log();
    // Exactly three lines, so a client reported twice would fail. Both clients are ann from the
    // same address, which makes their two lines identical.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(Unstamped(lines[0]), "! Server stopped");
    EXPECT_EQ(Unstamped(lines[1]), "! ann@127.0.0.1 disconnected");
    EXPECT_EQ(Unstamped(lines[2]), "! ann@127.0.0.1 disconnected");
    EXPECT_EQ(countText, "with 0 users");
    // The log could claim a disconnect too early, so the clients confirm from their side that the
    // connections are closed.
    EXPECT_TRUE(first->WaitClosed());
    EXPECT_TRUE(second->WaitClosed());
}
