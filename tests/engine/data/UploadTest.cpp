// STOR, APPE and STOU over real loopback connections, in passive and active mode.
#include "DataTestFixture.h"
#include "EventPump.h"

#include <QBuffer>

#include <dirent.h>

namespace {

class UploadTest : public DataModeTest {};
BRINDLE_BOTH_MODES(UploadTest);

TEST_P(UploadTest, FilesOfEverySizeArriveUnchanged) {
    // 2047, 2048 and 2049 lie around the 2048-byte block limit that the next test checks. The last
    // size is 1536 full blocks and 5 bytes more, so a lost tail would show.
    for (size_t size : {1, 2047, 2048, 2049, 3 * 1024 * 1024 + 5}) {
        std::string data = Pattern(size, static_cast<unsigned>(size) + 3);
        auto t = Upload("STOR up.bin", data, Passive());
        EXPECT_EQ(t.first, "150 Opening data connection for up.bin.");
        EXPECT_EQ(t.last, "226 File received ok");
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both contents, up to 3 MiB
        // each, on a mismatch.
        EXPECT_TRUE(ReadFile("up.bin") == data) << "size " << size;
        EXPECT_EQ(ServerClient().ByteCount, static_cast<int64_t>(size));
    }
}

TEST_P(UploadTest, OwnerSeesBlocksOfAtMostRcvSize) {
    int calls = 0, largest = 0;
    // Stays -1 if the closing handler never runs, which no real byte count can match.
    int64_t byteCountAtClose = -1;
    Server().OnStorDataAvailable = [&](TFtpServer&, TFtpCtrlSocket&, TAsyncSocket&, char*, int len,
                                       uint16_t) {
        ++calls;
        largest = std::max(largest, len);
    };
    Server().OnStorSessionClosed = [&](TFtpServer&, TFtpCtrlSocket& c, TAsyncSocket&, uint16_t) {
        byteCountAtClose = c.ByteCount;
    };
    // One full block of 2048 bytes and 500 more, so at least two calls are needed.
    std::string data = Pattern(2548);
    auto t = Upload("STOR blocks", data, Passive());
    EXPECT_EQ(t.last, "226 File received ok");
    EXPECT_LE(largest, 2048);
    // Only a lower bound: TCP keeps no message borders, and the data may arrive in more and
    // smaller pieces.
    EXPECT_GE(calls, 2);
    EXPECT_EQ(byteCountAtClose, 2548);
    EXPECT_TRUE(ReadFile("blocks") == data);
}

TEST_P(UploadTest, StorReplacesAndRestartedStorOverwritesInPlace) {
    WriteFile("f", std::string(100, 'o'));
    auto t = Upload("STOR f", "new", Passive());
    EXPECT_EQ(t.last, "226 File received ok");
    EXPECT_EQ(ReadFile("f"), "new");

    WriteFile("f", std::string(100, 'o'));
    EXPECT_EQ(Ctl.Cmd("REST 10"), "350 REST supported. Ready to resume at byte offset 10.");
    t = Upload("STOR f", std::string(20, 'N'), Passive());
    EXPECT_EQ(t.last, "226 File received ok");
    // Bytes 0 to 9 stay, the 20 new ones fill 10 to 29, and the 70 behind them survive because a
    // restarted STOR does not cut the file.
    EXPECT_EQ(ReadFile("f"), std::string(10, 'o') + std::string(20, 'N') + std::string(70, 'o'));
    // The offset serves one transfer only; if it stayed, the next plain STOR would start at byte
    // 10.
    EXPECT_EQ(ServerClient().RestartPos, 0);

    EXPECT_EQ(Ctl.Cmd("REST 10"), "350 REST supported. Ready to resume at byte offset 10.");
    // An offset beyond the end (here of a file that does not exist) is refused at once.
    t = Upload("STOR missing", "data", Passive());
    // The refusal comes in place of the 150 reply, and no file is left behind.
    EXPECT_EQ(t.first, "501 Permission Denied");
    EXPECT_FALSE(Exists("missing"));
}

TEST_P(UploadTest, AppeAddsAtTheEnd) {
    WriteFile("log.txt", std::string(1000, 'l'));
    // APPE must not follow this offset: the reply below names 1000, the file's size, and not 10.
    EXPECT_EQ(Ctl.Cmd("REST 10"), "350 REST supported. Ready to resume at byte offset 10.");
    auto t = Upload("APPE log.txt", "more", Passive());
    EXPECT_EQ(t.first, "150 APPE supported.  Ready to append file \"log.txt\" at offset 1000.");
    EXPECT_EQ(t.last, "226 File received ok");
    EXPECT_EQ(ReadFile("log.txt"), std::string(1000, 'l') + "more");

    t = Upload("APPE fresh.txt", "first", Passive());
    EXPECT_EQ(t.first, "150 APPE supported.  Ready to append file \"fresh.txt\" at offset 0.");
    EXPECT_EQ(t.last, "226 File received ok");
    EXPECT_EQ(ReadFile("fresh.txt"), "first");
}

TEST_P(UploadTest, StouStoresUnderAGeneratedName) {
    auto t = Upload("STOU", "unique", Passive());
    // rfind with position 0 can match only at the start, so this is a prefix test. It is an ASSERT
    // because the substr calls below rely on that shape.
    ASSERT_EQ(t.first.rfind("150 Opening data connection for " + HomeEngine() + "FTP", 0), 0u) << t.first;
    // The text before the path has 32 characters; one more is taken off the length for the final
    // full stop.
    std::string name = t.first.substr(32, t.first.size() - 33); // the full path between "for " and "."
    // HomeEngine() ends with a backslash, so what remains is the bare file name.
    std::string base = name.substr(HomeEngine().size());
    EXPECT_EQ(t.last, "250 '" + name + "': file created.");
    EXPECT_EQ(ReadFile(base), "unique");
    // The upload goes to the generated name itself, while an empty file with .tmp added to that
    // name remains beside it.
    EXPECT_EQ(ReadFile(base + ".tmp"), "") << "the reserved name stays";
}

TEST_P(UploadTest, StouTakesTheOwnersNameUnlessItExists) {
    WriteFile("taken", "old");
    std::string proposal = "proposed";
    // The handler holds proposal by reference, so the later assignment changes its answer without
    // installing it again.
    Server().OnGetUniqueFileName = [&](TFtpServer&, TFtpCtrlSocket&, TFtpString& name) { name = proposal; };
    auto t = Upload("STOU", "p", Passive());
    EXPECT_EQ(t.first, "150 Opening data connection for proposed.");
    EXPECT_EQ(t.last, "250 'proposed': file created.");
    EXPECT_EQ(ReadFile("proposed"), "p");
    proposal = "taken";
    t = Upload("STOU", "q", Passive());
    // The proposed name exists, so the server falls back to a generated one in the home folder and
    // the old file keeps its contents.
    EXPECT_EQ(t.first.rfind("150 Opening data connection for " + HomeEngine() + "FTP", 0), 0u) << t.first;
    EXPECT_EQ(ReadFile("taken"), "old");
}

TEST_F(DataFixture, StouInADirectoryThatCannotBeWritten) {
    Ctl.Cmd("CWD missing-dir");
    std::string reply = Ctl.Cmd("STOU");
    // The failure comes as the first reply, so no data connection is prepared; only the start of
    // the text is compared.
    EXPECT_EQ(reply.rfind("501 Cannot STOU. ", 0), 0u) << reply;
}

// No data block ever arrives here, so creating or emptying the file cannot depend on the first
// received byte.
TEST_P(UploadTest, EmptyUploadStillStoresTheFile) {
    WriteFile("existing", "old contents");
    auto t = Upload("STOR existing", "", Passive());
    EXPECT_EQ(t.last, "226 File received ok");
    EXPECT_EQ(ReadFile("existing"), "") << "emptied";
    t = Upload("STOR created", "", Passive());
    EXPECT_EQ(t.last, "226 File received ok");
    EXPECT_EQ(ReadFile("created"), "");
    t = Upload("APPE appended", "", Passive());
    EXPECT_EQ(t.last, "226 File received ok");
    EXPECT_EQ(ReadFile("appended"), "");
    WriteFile("kept", "kept");
    t = Upload("APPE kept", "", Passive());
    EXPECT_EQ(ReadFile("kept"), "kept");
    t = Upload("STOU", "", Passive());
    ASSERT_EQ(t.last.rfind("250 '" + HomeEngine(), 0), 0u) << t.last;
    std::string tail = "': file created.";
    // Cuts the path out of the reply: 5 characters for the code, blank and opening quote in front,
    // and the fixed tail behind.
    std::string path = t.last.substr(5, t.last.size() - 5 - tail.size());
    EXPECT_EQ(ReadFile(path.substr(HomeEngine().size())), "");
}

TEST_P(UploadTest, ClosingReplyFollowsTheUploadEvenAfterOtherCommands) {
    DataPeer peer;
    std::string reply = Prepare(peer, Passive());
    EXPECT_EQ(Ctl.Cmd("STOR during"), "150 Opening data connection for during.");
    ASSERT_TRUE(peer.Open(Passive(), reply));
    ASSERT_TRUE(peer.SendAll("some"));
    EXPECT_EQ(Ctl.Cmd("NOOP"), "200 Ok. Parameter was ''.");
    EXPECT_EQ(Ctl.Cmd("PWD").rfind("257 ", 0), 0u);
    // Sent while the upload runs, this offset must not move it: the file still holds "some" from
    // its first byte.
    EXPECT_EQ(Ctl.Cmd("REST 3"), "350 REST supported. Ready to resume at byte offset 3.");
    // Closing the data connection marks the end of the file, so the 226 can come only after this,
    // behind the replies to the other commands.
    peer.Close();
    EXPECT_EQ(Ctl.ReadLine(), "226 File received ok");
    EXPECT_EQ(ReadFile("during"), "some");
}

TEST_P(UploadTest, RefusalsAndFailures) {
    Server().OnValidatePut = [](TFtpServer&, TFtpCtrlSocket&, TFtpString& path, bool& allowed) {
        // The name alone: the home folder's random name may hold "no" too.
        const std::string name = path.substr(path.find_last_of('\\') + 1);
        if (name.find("no") != std::string::npos) allowed = false;
        // The two commands report an exception from the handler differently: STOR puts its text
        // into the reply, APPE answers with a fixed 550.
        if (name.find("boom") != std::string::npos) throw std::runtime_error("Boom");
    };
    EXPECT_EQ(Ctl.Cmd("STOR no"), "501 Permission Denied");
    EXPECT_EQ(Ctl.Cmd("APPE no"), "500 Cannot APPE.");
    EXPECT_EQ(Ctl.Cmd("STOR boom"), "501 Cannot STOR. Boom");
    EXPECT_EQ(Ctl.Cmd("APPE boom"), "550 APPE failed.");
    EXPECT_EQ(Ctl.Cmd("STOR d:x"), "501 Cannot STOR. No current dir for 'D:'");
    // The owner's proposed name goes through OnValidatePut as well; it contains "no" and is
    // refused there.
    Server().OnGetUniqueFileName = [](TFtpServer&, TFtpCtrlSocket&, TFtpString& name) { name = "no-way"; };
    EXPECT_EQ(Ctl.Cmd("STOU"), "501 Permission Denied");
    // The file cannot be created: a directory is in the way
    ::mkdir(Native("adir").c_str(), 0755);
    auto t = Upload("STOR adir", "x", Passive());
    // This failure arrives as the closing reply; the first reply is printed only to help when the
    // check fails.
    EXPECT_EQ(t.last, "426 Connection closed; Cannot create file " + HomeEngine() + "adir.") << t.first;
}

TEST_P(UploadTest, OwnerStreamReceivesTheUpload) {
    QBuffer mine;
    mine.open(QIODevice::WriteOnly);
    Server().OnStorSessionConnected = [&](TFtpServer&, TFtpCtrlSocket& c, TAsyncSocket&, uint16_t) {
        // From here on the received bytes go into the test's own buffer, and no file is made under
        // the name given to STOR.
        c.DataStream = &mine;
    };
    Server().OnStorSessionClosed = [&](TFtpServer&, TFtpCtrlSocket& c, TAsyncSocket&, uint16_t) {
        EXPECT_EQ(c.DataStream, &mine);
        // The buffer is a local of this test, so the client's pointer to it is cleared before the
        // buffer goes away.
        c.DataStream = nullptr;
    };
    std::string data = Pattern(10000);
    auto t = Upload("STOR ignored", data, Passive());
    EXPECT_EQ(t.last, "226 File received ok");
    EXPECT_TRUE(mine.data().toStdString() == data);
    EXPECT_FALSE(Exists("ignored"));
}

TEST_F(DataFixture, PassiveUploadSentBeforeOrAfterTheConnection) {
    for (bool connectFirst : {true, false}) {
        DataPeer peer;
        std::string reply = Prepare(peer, true);
        if (connectFirst) {
            ASSERT_TRUE(peer.ConnectPassive(reply));
            // A finished connect on the peer's side shows only that the system took the
            // connection. Waiting for the flag makes sure the server has seen it before STOR is
            // sent.
            ASSERT_TRUE(PumpUntil([&] { return ServerClient().PassiveConnected; }));
        }
        EXPECT_EQ(Ctl.Cmd("STOR order"), "150 Opening data connection for order.");
        // In this round the server has already answered 150 and must wait for the connection.
        if (!connectFirst) {
            ASSERT_TRUE(peer.ConnectPassive(reply));
        }
        ASSERT_TRUE(peer.SendAll("ordered"));
        peer.Close();
        EXPECT_EQ(Ctl.ReadLine(), "226 File received ok");
        EXPECT_EQ(ReadFile("order"), "ordered");
    }
}

TEST_P(UploadTest, ResetConnectionReportsTheError) {
    DataPeer peer;
    std::string reply = Prepare(peer, Passive());
    EXPECT_EQ(Ctl.Cmd("STOR reset"), "150 Opening data connection for reset.");
    ASSERT_TRUE(peer.Open(Passive(), reply));
    ASSERT_TRUE(peer.SendAll("abc"));
    // A reset may throw away bytes the receiver has not read yet, so the test waits until the
    // server has counted all three.
    ASSERT_TRUE(PumpUntil([&] { return ServerClient().ByteCount == 3; }));
    peer.Reset();
    EXPECT_EQ(Ctl.ReadLine(), "426 Connection closed; transfer aborted. Error #10054");
    // What arrived before the reset stays in the file; the aborted upload is not removed.
    EXPECT_EQ(ReadFile("reset"), "abc");
}

} // namespace
