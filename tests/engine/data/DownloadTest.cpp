// RETR and REST over real loopback connections, in passive and active mode.
#include "DataTestFixture.h"
#include "EventPump.h"

#include <QBuffer>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

class DownloadTest : public DataModeTest {};
BRINDLE_BOTH_MODES(DownloadTest);

TEST_P(DownloadTest, FilesOfEverySizeArriveUnchanged) {
    int blocks = 0;
    Server().OnRetrDataSent = [&](TFtpServer&, TFtpCtrlSocket&, TAsyncSocket&, uint16_t) { ++blocks; };
    // The middle sizes lie around 2048, the block limit checked for an owner's stream below, and
    // the last is 5 bytes more than a multiple of it, so a lost or doubled tail would show.
    for (size_t size : {0, 1, 2047, 2048, 2049, 3 * 1024 * 1024 + 5}) {
        std::string data = Pattern(size, static_cast<unsigned>(size));
        WriteFile("f.bin", data);
        blocks = 0;
        auto t = Download("RETR f.bin", Passive());
        EXPECT_EQ(t.first, "150 Opening data connection for f.bin.");
        EXPECT_EQ(t.last, "226 File sent ok");
        EXPECT_EQ(t.data.size(), size);
        EXPECT_TRUE(t.data == data) << "size " << size;
        EXPECT_EQ(ServerClient().ByteCount, static_cast<int64_t>(size));
        EXPECT_EQ(blocks > 0, size > 0);
    }
}

TEST_P(DownloadTest, MissingFileFailsAfterThe150Reply) {
    // The 150 repeats the argument as typed, while the closing reply shows the resolved path: home
    // folder in front, backslashes for slashes, and the ".." left in place.
    auto t = Download("RETR /nothing/../missing.txt", Passive());
    EXPECT_EQ(t.first, "150 Opening data connection for /nothing/../missing.txt.");
    EXPECT_EQ(t.data, "");
    EXPECT_EQ(t.last, "501 Cannot RETR. Cannot open file " + HomeEngine() +
                          "nothing\\..\\missing.txt"); // "/" is the home
}

TEST_P(DownloadTest, RestartOffsets) {
    std::string data = Pattern(250);
    WriteFile("f", data);
    EXPECT_EQ(Ctl.Cmd("REST 100"), "350 REST supported. Ready to resume at byte offset 100.");
    // Skipping 100 of 250 bytes leaves 150 to send. The offset serves one transfer: RestartPos is
    // 0 again afterwards, so the second download brings the whole file.
    auto t = Download("RETR f", Passive());
    EXPECT_EQ(t.last, "226 File sent ok");
    EXPECT_TRUE(t.data == data.substr(100));
    EXPECT_EQ(ServerClient().RestartPos, 0);
    t = Download("RETR f", Passive()); // the offset was used up
    EXPECT_TRUE(t.data == data);
    // An offset past the end, 1000 in a file of 250 bytes, is no error: the transfer succeeds and
    // sends nothing.
    EXPECT_EQ(Ctl.Cmd("REST 1000"), "350 REST supported. Ready to resume at byte offset 1000.");
    t = Download("RETR f", Passive());
    EXPECT_EQ(t.data, "");
    EXPECT_EQ(t.last, "226 File sent ok");
}

TEST_F(DataFixture, RestArguments) {
    // Accepted numbers may have leading blanks, a plus sign or a hex prefix ($10 is 16, 0x1F is 1
    // * 16 + 15 = 31) and may exceed 32 bits. -5 is a number but out of range, so it gets a reply
    // of its own; a trailing blank, letters or 20 digits, which overflow 64 bits, fail as syntax.
    const std::pair<const char*, const char*> cases[] = {
        {"REST 0", "350 REST supported. Ready to resume at byte offset 0."},
        {"REST   42", "350 REST supported. Ready to resume at byte offset 42."},
        {"REST +7", "350 REST supported. Ready to resume at byte offset 7."},
        {"REST $10", "350 REST supported. Ready to resume at byte offset 16."},
        {"REST 0x1F", "350 REST supported. Ready to resume at byte offset 31."},
        {"REST x1f", "350 REST supported. Ready to resume at byte offset 31."},
        {"REST 5000000000", "350 REST supported. Ready to resume at byte offset 5000000000."},
        {"REST -5", "501 Required byte offset parameter bad or missing."},
        {"REST", "501 Syntax error in parameter: '' is not a valid integer value."},
        {"REST 12 ", "501 Syntax error in parameter: '12 ' is not a valid integer value."},
        {"REST abc", "501 Syntax error in parameter: 'abc' is not a valid integer value."},
        {"REST 99999999999999999999", "501 Syntax error in parameter: '99999999999999999999' is not a valid "
                                      "integer value."},
    };
    for (const auto& [command, reply] : cases) {
        EXPECT_EQ(Ctl.Cmd(command), reply);
        int64_t expected = std::string(reply).rfind("350", 0) == 0 ? ServerClient().RestartPos : 0;
        EXPECT_EQ(ServerClient().RestartPos, expected) << command;
    }
    EXPECT_EQ(Ctl.Cmd("REST 12"), "350 REST supported. Ready to resume at byte offset 12.");
    EXPECT_EQ(ServerClient().RestartPos, 12);
    // A refused REST also drops the offset accepted before it, here 12, so that RestartPos is 0
    // again.
    EXPECT_EQ(Ctl.Cmd("REST -1"), "501 Required byte offset parameter bad or missing.");
    EXPECT_EQ(ServerClient().RestartPos, 0);
}

TEST_P(DownloadTest, OwnerRefusesOrReplacesThePath) {
    WriteFile("real.txt", "real");
    // The path is passed by reference, so a handler can veto the command or send it to another
    // file. A veto is answered in the command itself: no 150 comes, and no data connection has to
    // be prepared.
    Server().OnValidateGet = [&](TFtpServer&, TFtpCtrlSocket&, TFtpString& path, bool& allowed) {
        if (path.find("secret") != std::string::npos) allowed = false;
        if (path.find("alias") != std::string::npos) path = HomeEngine() + "real.txt";
    };
    EXPECT_EQ(Ctl.Cmd("RETR secret.txt"), "500 Cannot RETR.");
    auto t = Download("RETR alias", Passive());
    EXPECT_EQ(t.data, "real");
    EXPECT_EQ(t.last, "226 File sent ok");
}

TEST_F(DataFixture, RetrOnAnotherDriveFailsInTheCommand) {
    // A drive with no current folder is found out before the 150, so the 501 is the first reply;
    // it names the drive in upper case.
    EXPECT_EQ(Ctl.Cmd("RETR d:x"), "501 Cannot RETR. No current dir for 'D:'");
}

TEST_F(DataFixture, RetrWithoutPortOrPasvReportsWhyItCannotStart) {
    WriteFile("f", "x");
    EXPECT_EQ(Ctl.Cmd("RETR f"), "150 Opening data connection for f.");
    std::string reply = Ctl.ReadLine();
    // The reason after the prefix is left open, but it must not be empty.
    EXPECT_EQ(reply.rfind("501 Cannot RETR. ", 0), 0u) << reply;
    EXPECT_NE(reply, "501 Cannot RETR. ");
    EXPECT_EQ(Ctl.Cmd("NOOP"), "200 Ok. Parameter was ''.");
}

TEST_F(DataFixture, PassiveRetrSentBeforeOrAfterTheConnection) {
    WriteFile("f", Pattern(5000));
    // Covers both arrival orders. With connectFirst, the wait for PassiveConnected matters: the
    // system completes the client's connect on its own, before the server's code has accepted it,
    // so RETR could otherwise still overtake the connection.
    for (bool connectFirst : {true, false}) {
        DataPeer peer;
        std::string reply = Prepare(peer, true);
        if (connectFirst) {
            ASSERT_TRUE(peer.ConnectPassive(reply));
            ASSERT_TRUE(PumpUntil([&] { return ServerClient().PassiveConnected; }));
        }
        EXPECT_EQ(Ctl.Cmd("RETR f"), "150 Opening data connection for f.");
        if (!connectFirst) {
            ASSERT_TRUE(peer.ConnectPassive(reply));
        }
        EXPECT_TRUE(peer.ReadAll() == Pattern(5000));
        EXPECT_EQ(Ctl.ReadLine(), "226 File sent ok");
        EXPECT_FALSE(ServerClient().PassiveMode); // back to active mode after the transfer
        EXPECT_EQ(ServerClient().DataPort, "ftp-data");
    }
}

// Clients that connect to the passive port before they send the command: the file is then opened
// before the 150 and the transfer closes as soon as its bytes have gone. The replies keep their
// order (a listing's data goes out inside its command, so its 226 must wait for its 150), and what
// the file or the owner holds at the command is what arrives.
TEST_F(DataFixture, AConnectionThatCameFirstGetsTheRepliesInOrderAndTheRightBytes) {
    WriteFile("f", Pattern(5000));
    WriteFile("owned", "on disk");
    ASSERT_EQ(::mkdir(Native("folder").c_str(), 0755), 0);
    Server().OnRetrSessionConnected = [](TFtpServer&, TFtpCtrlSocket& c, TAsyncSocket&, uint16_t) {
        // Returning leaves the other files to the engine; for "owned" the buffer takes the file's
        // place, so "on disk" must not arrive.
        if (c.FilePath.find("owned") == std::string::npos) return;
        auto* stream = new QBuffer; // the owner's, freed when the transfer ends
        stream->setData("from the owner");
        stream->open(QIODevice::ReadOnly);
        c.DataStream = stream;
    };
    Server().OnRetrSessionClosed = [](TFtpServer&, TFtpCtrlSocket& c, TAsyncSocket&, uint16_t) {
        // A file the engine opened is not the handler's to free. Otherwise the buffer is deleted
        // and the pointer cleared, so that nothing uses it afterwards; deleting a null stream does
        // nothing.
        if (c.HasOpenedFile) return;
        delete c.DataStream;
        c.DataStream = nullptr;
    };
    const std::string cannotOpen = "501 Cannot RETR. Cannot open file " + HomeEngine();
    struct Case {
        const char* before; // a command first ("" for none)
        const char* command;
        std::string data;
        std::string last;      // the closing reply, or its beginning
        bool anyOrder = false; // lines of a listing, in the system's order
    };
    // REST 4000 leaves the last 1000 of 5000 bytes. A folder fails to open like a missing file,
    // and an empty one still lists its two dot entries.
    const Case cases[] = {
        {"", "RETR f", Pattern(5000), "226 File sent ok"},
        {"REST 4000", "RETR f", Pattern(5000).substr(4000), "226 File sent ok"},
        {"", "RETR owned", "from the owner", "226 File sent ok"},
        {"", "RETR missing", "", cannotOpen + "missing"},
        {"", "RETR folder", "", cannotOpen + "folder"},
        {"", "NLST folder", ".\r\n..\r\n", "226 File sent ok", true},
    };
    auto sortedLines = [](const std::string& text) {
        std::vector<std::string> lines;
        // For ".\r\n..\r\n" the line ends are found at 1 and 5, giving "." and ".."; the third
        // search starts at 7, the end, and stops the loop. Text after the last line end is
        // dropped.
        for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(text.substr(at, end - at));
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    for (const Case& c : cases) {
        // REST goes before the PASV that Prepare sends, so the offset has to outlive that command.
        if (*c.before) {
            ASSERT_EQ(Ctl.Cmd(c.before).substr(0, 4), "350 ") << c.before;
        }
        DataPeer peer;
        const std::string reply = Prepare(peer, true);
        ASSERT_TRUE(peer.ConnectPassive(reply));
        ASSERT_TRUE(PumpUntil([&] { return ServerClient().PassiveConnected; }));
        const std::string first = Ctl.Cmd(c.command);
        EXPECT_EQ(first.substr(0, 4), "150 ") << c.command;
        bool closed = false;
        const std::string data = peer.ReadAll(20000, &closed);
        if (c.anyOrder)
            EXPECT_EQ(sortedLines(data), sortedLines(c.data)) << c.command;
        else
            EXPECT_TRUE(data == c.data) << c.command << ": " << data.size() << " bytes";
        EXPECT_TRUE(closed) << c.command;
        const std::string last = Ctl.ReadLine();
        EXPECT_EQ(last.substr(0, c.last.size()), c.last) << c.command;
        EXPECT_TRUE(Ctl.NothingBeforeNoop()) << c.command;
    }
}

TEST_F(DataFixture, DelayedSendWaitsForPostBeginRetr) {
    WriteFile("f", "delayed");
    TFtpCtrlSocket* held = nullptr;
    // Setting delayed makes the server hold the transfer after its 150; the client object is kept
    // so that PostBeginRetr can release it later.
    Server().OnGetProcessing = [&](TFtpServer&, TFtpCtrlSocket& c, bool& delayed) {
        delayed = true;
        held = &c;
    };
    DataPeer peer;
    std::string reply = Prepare(peer, false);
    EXPECT_EQ(Ctl.Cmd("RETR f"), "150 Opening data connection for f.");
    EXPECT_FALSE(peer.AcceptActive(300)); // nothing happens until the owner says so
    ASSERT_NE(held, nullptr);
    Server().PostBeginRetr(*held);
    ASSERT_TRUE(peer.AcceptActive());
    EXPECT_EQ(peer.ReadAll(), "delayed");
    EXPECT_EQ(Ctl.ReadLine(), "226 File sent ok");
}

TEST_P(DownloadTest, OwnerStreamIsSentFromItsPositionAndStaysTheOwners) {
    QBuffer owned;
    owned.setData(QByteArray("skip:") + QByteArray(5000, 'v'));
    owned.open(QIODevice::ReadOnly);
    // Sending starts at the stream's position: with the five bytes of "skip:" passed over, 5000
    // bytes remain. The buffer lives on the stack, so the engine must not delete it.
    owned.seek(5);
    bool closedSeen = false;
    Server().OnRetrSessionConnected = [&](TFtpServer&, TFtpCtrlSocket& c, TAsyncSocket&, uint16_t) {
        c.DataStream = &owned;
    };
    Server().OnRetrSessionClosed = [&](TFtpServer&, TFtpCtrlSocket& c, TAsyncSocket&, uint16_t) {
        EXPECT_EQ(c.DataStream, &owned); // not freed by the engine
        c.DataStream = nullptr;
        closedSeen = true;
    };
    int maxBlock = 0;
    int64_t last = 0;
    Server().OnRetrDataSent = [&](TFtpServer&, TFtpCtrlSocket& c, TAsyncSocket&, uint16_t) {
        // ByteCount is a running total, so its growth since the last event is the size of one
        // block; 5000 bytes need at least three, as in 2048 + 2048 + 904.
        maxBlock = std::max<int>(maxBlock, static_cast<int>(c.ByteCount - last));
        last = c.ByteCount;
    };
    auto t = Download("RETR does-not-matter", Passive());
    EXPECT_EQ(t.data, std::string(5000, 'v'));
    EXPECT_EQ(t.last, "226 File sent ok");
    EXPECT_TRUE(closedSeen);
    EXPECT_LE(maxBlock, 2048); // an owner's stream is read in blocks of RcvSize
}

TEST_P(DownloadTest, OwnerRefusesInSessionConnected) {
    WriteFile("f", "x");
    Server().OnRetrSessionConnected = [](TFtpServer&, TFtpCtrlSocket&, TAsyncSocket&, uint16_t) {
        throw std::runtime_error("Not now");
    };
    auto t = Download("RETR f", Passive());
    EXPECT_EQ(t.last, "501 Cannot RETR. Not now");
}

TEST_P(DownloadTest, OwnerEndsTheTransferInDataSent) {
    WriteFile("f", Pattern(1 << 20));
    Server().OnRetrDataSent = [](TFtpServer&, TFtpCtrlSocket&, TAsyncSocket&, uint16_t) {
        throw std::runtime_error("Enough");
    };
    DataPeer peer;
    // Done by hand rather than with Download, since a transfer ended this way closes with two
    // replies, a 426 and then a 501, and Transfer holds one.
    std::string reply = Prepare(peer, Passive());
    EXPECT_EQ(Ctl.Cmd("RETR f"), "150 Opening data connection for f.");
    ASSERT_TRUE(peer.Open(Passive(), reply));
    peer.ReadAll();
    EXPECT_EQ(Ctl.ReadLine(), "426 Connection closed; Enough.");
    EXPECT_EQ(Ctl.ReadLine(), "501 Cannot RETR. Enough");
}

TEST_P(DownloadTest, ClientClosingEarlyEndsTheTransfer) {
    // 64 MiB is far more than the socket buffers hold, so the server is still sending when the
    // reset comes.
    WriteFile("big", std::string(64 << 20, 'z'));
    DataPeer peer;
    std::string reply = Prepare(peer, Passive());
    EXPECT_EQ(Ctl.Cmd("RETR big"), "150 Opening data connection for big.");
    ASSERT_TRUE(peer.Open(Passive(), reply));
    EXPECT_EQ(peer.ReadSome(1000).size(), 1000u);
    peer.Reset();
    std::string last = Ctl.ReadLine(10000);
    // Which reply comes depends on when the server notices the reset, so a success, a failure and
    // a closed connection are all accepted; what must hold is that the session and its stream are
    // gone.
    EXPECT_TRUE(last == "226 File sent ok" || last.rfind("501 Cannot RETR. ", 0) == 0 ||
                last.rfind("426 Connection closed; ", 0) == 0)
        << last;
    EXPECT_TRUE(PumpUntil([&] { return !ServerClient().DataSessionActive && !ServerClient().DataStream; }));
    EXPECT_EQ(Ctl.Cmd("NOOP"), "200 Ok. Parameter was ''.") << "the control connection is unharmed";
}

TEST_F(DataFixture, QuitDuringDownloadReleasesEverything) {
    WriteFile("big", std::string(32 << 20, 'q'));
    DataPeer peer;
    std::string reply = Prepare(peer, true);
    EXPECT_EQ(Ctl.Cmd("RETR big"), "150 Opening data connection for big.");
    ASSERT_TRUE(peer.ConnectPassive(reply));
    // The transfer is still stuck on a peer that reads nothing, yet the 221 is the next line: QUIT
    // does not wait for the download or report its end first.
    EXPECT_EQ(Ctl.Cmd("QUIT"), "221 Goodbye.");
    EXPECT_TRUE(Ctl.WaitClosed());
    EXPECT_TRUE(PumpUntil([&] { return Server().ClientCount() == 0; }));
}

} // namespace
