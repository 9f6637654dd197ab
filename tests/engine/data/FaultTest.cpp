// Faults over real sockets: clients that vanish in the middle of a transfer, data connections that
// never come, ABOR during every kind of transfer, files that change while they are sent, and the
// client limit filled and freed by clients that leave in every way.
#include "DataTestFixture.h"
#include "EventPump.h"
#include "OpenDescriptors.h"
#include "PassivePorts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Waits until the descriptor count is `expected`; reports what it was otherwise.
::testing::AssertionResult FdsReturnTo(int expected) {
    int now = -1;
    // The assignment inside the condition keeps the last count seen, so a failure can report it.
    // The server closes its sockets while events are handled, so the count is polled rather than
    // checked once.
    if (PumpUntil([&] { return (now = OpenFdCount()) == expected; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "open descriptors: " << now << ", expected " << expected;
}

// A second, well-behaved client of the same server.
std::unique_ptr<ScriptedClient> LoggedIn(FtpTestServer& srv, const std::string& user) {
    // ASSERT macros need a void function, so failures here are recorded with EXPECT and the caller
    // gets the client regardless.
    auto c = std::make_unique<ScriptedClient>();
    EXPECT_TRUE(c->Connect(srv.Port()));
    EXPECT_EQ(c->ReadLine(), "220 FTP Server ready.");
    EXPECT_TRUE(c->Login(user, "secret"));
    return c;
}

// A passive download of `name` by client c, from start to end.
std::string PassiveDownload(ScriptedClient& c, const std::string& name, std::string* last) {
    // PASV comes first because RETR needs its port. On failure a marker that no file in these
    // tests contains is returned, and *last is left as it was.
    std::string reply = c.Cmd("PASV");
    DataPeer peer;
    if (c.Cmd("RETR " + name) != "150 Opening data connection for " + name + ".") return "<refused>";
    if (!peer.ConnectPassive(reply)) return "<no connection>";
    std::string data = peer.ReadAll();
    *last = c.ReadLine();
    return data;
}

// ---------------------------------------------------------------------------------------------
// A client that resets its connections during a transfer

struct VanishCase {
    const char* name;
    bool upload;
    bool dataFirst; // the data connection is reset before the control connection
};

class VanishingClientTest : public DataFixture, public ::testing::WithParamInterface<VanishCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, VanishingClientTest,
                         ::testing::Values(VanishCase{"DownloadControlFirst", false, false},
                                           VanishCase{"DownloadDataFirst", false, true},
                                           VanishCase{"UploadControlFirst", true, false},
                                           VanishCase{"UploadDataFirst", true, true}),
                         [](const ::testing::TestParamInfo<VanishCase>& i) { return i.param.name; });

TEST_P(VanishingClientTest, ResetFreesTheClientKeepsThePartialUploadAndOthersGoOn) {
    // With a range of two ports, PasvPortTable has one entry for each, and {1, 0} below means that
    // the first is taken.
    int start = FreeRangeStart(2);
    ASSERT_NE(start, 0);
    Server().SetPasvPortRangeStart(start);
    Server().SetPasvPortRangeSize(2);
    if (!GetParam().upload) WriteFile("big", std::string(16 << 20, 'd'));
    WriteFile("small", "served");
    auto other = LoggedIn(FSrv, "other");
    // Counted with both clients logged in. Client and server share this process, so each
    // connection costs two descriptors, and the control connection that vanishes takes two off
    // this number.
    const int fdsBefore = OpenFdCount();
    const std::string sent = Pattern(100000);
    {
        DataPeer peer;
        // A small buffer fills quickly and stalls the 16 MiB download, so that it is still running
        // when the resets come.
        peer.RcvBuf = 8192;
        std::string reply = Prepare(peer, true);
        ASSERT_EQ(PasvPortOf(reply), start);
        if (GetParam().upload) {
            ASSERT_EQ(Ctl.Cmd("STOR up"), "150 Opening data connection for up.");
            ASSERT_TRUE(peer.ConnectPassive(reply));
            ASSERT_TRUE(peer.SendAll(sent));
            // The server must have counted all 100000 bytes before the reset, because a reset can
            // discard data that it has not read yet; the check of the partial file relies on this.
            ASSERT_TRUE(PumpUntil([&] { return ServerClient().ByteCount == int64_t(sent.size()); }));
        } else {
            ASSERT_EQ(Ctl.Cmd("RETR big"), "150 Opening data connection for big.");
            ASSERT_TRUE(peer.ConnectPassive(reply));
            ASSERT_EQ(peer.ReadSome(1000).size(), 1000u);
            ASSERT_FALSE(ServerClient().EndOfData) << "the download must still be running";
        }
        EXPECT_EQ(Server().PasvPortTable, (std::vector<uint8_t>{1, 0}));
        if (GetParam().dataFirst) peer.Reset();
        Ctl.Reset();
        peer.Reset();
    }
    // Waits for the release, with only "other" left, before the port table and the uploaded file
    // are looked at.
    ASSERT_TRUE(PumpUntil([&] { return Server().ClientCount() == 1; })) << "the vanished client is released";
    EXPECT_EQ(Server().PasvPortTable, (std::vector<uint8_t>{0, 0}))
        << "the passive port is back in the range";
    if (GetParam().upload) {
        EXPECT_EQ(ReadFile("up"), sent) << "the partial upload stays";
    }

    // The other client is served, over the port the vanished one had.
    std::string last;
    EXPECT_EQ(PassiveDownload(*other, "small", &last), "served");
    EXPECT_EQ(last, "226 File sent ok");
    EXPECT_EQ(other->Cmd("NOOP"), "200 Ok. Parameter was ''.");
    // The test's and the server's ends of the vanished control connection are gone; nothing else.
    EXPECT_TRUE(FdsReturnTo(fdsBefore - 2));
}

// ---------------------------------------------------------------------------------------------
// A data connection that never arrives after PASV and a transfer command

struct NeverCase {
    const char* command;
    const char* aborted; // the closing reply of an aborted transfer of this kind
};

// Downloads and listings close with the same 501, which names RETR even for LIST and NLST; the
// three upload commands close with a 426.
const NeverCase kNeverCommands[] = {
    {"RETR f", "501 Cannot RETR. ABORT requested by client"},
    {"LIST", "501 Cannot RETR. ABORT requested by client"},
    {"NLST", "501 Cannot RETR. ABORT requested by client"},
    {"STOR new", "426 Connection closed; ABORT requested by client."},
    {"APPE new", "426 Connection closed; ABORT requested by client."},
    {"STOU", "426 Connection closed; ABORT requested by client."},
};
// ABOR keeps the client logged in and is checked apart from the other three, which all take the
// client away. The words also end the test names.
const char* const kNeverEndings[] = {"ABOR", "QUIT", "Close", "Reset"};

class NeverArrivingDataTest : public DataFixture,
                              public ::testing::WithParamInterface<std::tuple<NeverCase, const char*>> {};

INSTANTIATE_TEST_SUITE_P(Cases, NeverArrivingDataTest,
                         ::testing::Combine(::testing::ValuesIn(kNeverCommands),
                                            ::testing::ValuesIn(kNeverEndings)),
                         [](const ::testing::TestParamInfo<std::tuple<NeverCase, const char*>>& i) {
                             // The first four letters tell the six commands apart, so "RETR f"
                             // with ABOR becomes RETRThenABOR, and the 6 * 4 = 24 names are
                             // unique.
                             std::string command = std::get<0>(i.param).command;
                             return command.substr(0, 4) + "Then" + std::get<1>(i.param);
                         });

TEST_P(NeverArrivingDataTest, NothingHangsOrLeaks) {
    const auto& [c, ending] = GetParam();
    // A range of one port makes a lost port show at once: the next PASV would find it still taken.
    int start = FreeRangeStart(1);
    ASSERT_NE(start, 0);
    Server().SetPasvPortRangeStart(start);
    Server().SetPasvPortRangeSize(1);
    WriteFile("f", "never sent");
    // Taken before PASV, so it leaves out the passive listener but includes both ends of the
    // control connection. ABOR must bring the count back to this number, the other endings to two
    // less.
    const int fdsBefore = OpenFdCount();
    ASSERT_EQ(PasvPortOf(Ctl.Cmd("PASV")), start);
    ASSERT_EQ(Ctl.Cmd(c.command).rfind("150 ", 0), 0u);
    // The 150 alone does not show that the server has reached the waiting state; PassiveStart
    // does, and each ending has to strike there.
    ASSERT_TRUE(PumpUntil([&] { return ServerClient().PassiveStart; }));
    EXPECT_TRUE(Ctl.NothingBeforeNoop()) << "nothing ends while the connection is awaited";

    std::string how = ending;
    if (how == "ABOR") {
        // ABOR gets two replies, so it is sent as a line and both are read in order: first the
        // aborted transfer's own, then ABOR's.
        Ctl.SendLine("ABOR");
        EXPECT_EQ(Ctl.ReadLine(), c.aborted);
        EXPECT_EQ(Ctl.ReadLine(), "225 ABOR command successful.");
        EXPECT_EQ(Server().PasvPortTable, std::vector<uint8_t>{0});
        EXPECT_TRUE(FdsReturnTo(fdsBefore)) << "the passive listener is closed";
        EXPECT_FALSE(Exists("new")) << "an upload that never connected creates no file";
        // The same client uses the only port again, which works only if the abort released it and
        // left no state in the way.
        auto t = Download("RETR f", true);
        EXPECT_EQ(t.data, "never sent");
        EXPECT_EQ(t.last, "226 File sent ok");
        return;
    }
    if (how == "QUIT") {
        EXPECT_EQ(Ctl.Cmd("QUIT"), "221 Goodbye.");
        EXPECT_TRUE(Ctl.WaitClosed());
        // The server has closed its end; the test's own end has to be closed too before the count
        // can be two less.
        Ctl.Close();
    } else if (how == "Close") {
        Ctl.Close();
    } else {
        Ctl.Reset();
    }
    ASSERT_TRUE(PumpUntil([&] { return Server().ClientCount() == 0; }));
    EXPECT_EQ(Server().PasvPortTable, std::vector<uint8_t>{0});
    EXPECT_TRUE(FdsReturnTo(fdsBefore - 2));
    EXPECT_FALSE(Exists("new"));
}

// ---------------------------------------------------------------------------------------------
// ABOR in the middle of APPE, STOU, LIST and NLST (RETR and STOR: AbortTest)

struct AbortCase {
    const char* command;
    bool upload;
};

const AbortCase kAbortCases[] = {{"APPE log", true}, {"STOU", true}, {"LIST", false}, {"NLST", false}};

class AbortMidTransferTest : public DataFixture,
                             public ::testing::WithParamInterface<std::tuple<AbortCase, bool>> {
protected:
    bool Passive() const { return std::get<1>(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Cases, AbortMidTransferTest,
                         ::testing::Combine(::testing::ValuesIn(kAbortCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<AbortCase, bool>>& i) {
                             return std::string(std::get<0>(i.param).command).substr(0, 4) +
                                    (std::get<1>(i.param) ? "Passive" : "Active");
                         });

TEST_P(AbortMidTransferTest, AborEndsTheTransferAndKeepsWhatWasWritten) {
    const AbortCase& c = std::get<0>(GetParam());
    // Serves twice: as the file that APPE extends, and as the one downloaded at the end, whatever
    // the command was.
    WriteFile("log", "0123456789");
    // A listing far larger than what the sockets can hold, so that it is still running at ABOR.
    Server().OnAlterDirectory = [](TFtpServer&, TFtpCtrlSocket& client, TFtpString&, bool) {
        std::string filler(12 << 20, 'x');
        client.DataStream->write(filler.data(), static_cast<qint64>(filler.size()));
    };
    DataPeer peer;
    peer.RcvBuf = 8192;
    std::string prepared = Prepare(peer, Passive());
    std::string first = Ctl.Cmd(c.command);
    ASSERT_EQ(first.rfind("150 ", 0), 0u) << first;
    ASSERT_TRUE(peer.Open(Passive(), prepared));
    if (c.upload) {
        ASSERT_TRUE(peer.SendAll("partial"));
        // 7 is the length of "partial". The data and control connections are independent, so
        // without the wait ABOR could be handled before the bytes arrive, and the file checks
        // would fail.
        ASSERT_TRUE(PumpUntil([&] { return ServerClient().ByteCount == 7; }));
    } else {
        ASSERT_EQ(peer.ReadSome(1000).size(), 1000u);
        ASSERT_FALSE(ServerClient().EndOfData) << "the listing must still be running";
    }
    Ctl.SendLine("ABOR");
    EXPECT_EQ(Ctl.ReadLine(), c.upload ? "426 Connection closed; ABORT requested by client."
                                       : "501 Cannot RETR. ABORT requested by client");
    EXPECT_EQ(Ctl.ReadLine(), "225 ABOR command successful.");
    // Checked without waiting: once the 225 has been read, the session, stream and file must
    // already be let go.
    EXPECT_FALSE(ServerClient().DataSessionActive);
    EXPECT_FALSE(ServerClient().DataStream) << "the engine's file or listing is freed";
    EXPECT_FALSE(ServerClient().HasOpenedFile);
    bool closed = false;
    peer.ReadAll(20000, &closed);
    EXPECT_TRUE(closed) << "the data connection is closed";

    if (std::string(c.command) == "APPE log") {
        EXPECT_EQ(ReadFile("log"), "0123456789partial");
    } else if (std::string(c.command) == "STOU") {
        // "150 Opening data connection for C:\...\FTPxxxx."
        std::string name = first.substr(32, first.size() - 33);
        // The name was cut out by position: 32 characters come before the path in the 150 line,
        // and taking size - 33 characters leaves off the final period. The path must lie in the
        // home folder, whose prefix is removed to get the bare name that ReadFile expects.
        ASSERT_EQ(name.rfind(HomeEngine(), 0), 0u) << first;
        EXPECT_EQ(ReadFile(name.substr(HomeEngine().size())), "partial");
    }
    EXPECT_EQ(Ctl.Cmd("NOOP"), "200 Ok. Parameter was ''.") << "no further reply is pending";
    auto t = Download("RETR log", Passive());
    EXPECT_EQ(t.last, "226 File sent ok") << "the next transfer works";
}

// ---------------------------------------------------------------------------------------------
// A file deleted or cut short while it is being downloaded

enum class Change { Deleted, Truncated, Grown };

std::string ChangeName(const ::testing::TestParamInfo<Change>& i) {
    // Indexed by the enumerator's value, so the order must match Change; a new enumerator needs an
    // entry here too.
    static const char* const names[] = {"Deleted", "Truncated", "Grown"};
    return names[static_cast<int>(i.param)];
}

class ChangingFileTest : public DataFixture, public ::testing::WithParamInterface<Change> {};

INSTANTIATE_TEST_SUITE_P(Cases, ChangingFileTest,
                         ::testing::Values(Change::Deleted, Change::Truncated, Change::Grown), ChangeName);

TEST_P(ChangingFileTest, DownloadReportsOnlyWhatItDelivered) {
    const Change change = GetParam();
    // 16 MiB cannot fit into the socket buffers, so with the small receive buffer part of the file
    // is still unsent when it changes.
    const std::string contents = Pattern(16 << 20, 3);
    WriteFile("moving", contents);
    DataPeer peer;
    peer.RcvBuf = 8192;
    std::string reply = Prepare(peer, true);
    ASSERT_EQ(Ctl.Cmd("RETR moving"), "150 Opening data connection for moving.");
    ASSERT_TRUE(peer.ConnectPassive(reply));
    std::string got = peer.ReadSome(1000);
    ASSERT_EQ(got.size(), 1000u);
    ASSERT_FALSE(ServerClient().EndOfData) << "the download must still be running";
    // truncate cuts the very file that the server has open, so its reads meet an early end. unlink
    // removes only the name: the data stays for as long as a descriptor is open.
    if (change == Change::Truncated) {
        ASSERT_EQ(::truncate(Native("moving").c_str(), 0), 0);
    } else if (change == Change::Deleted) {
        ASSERT_EQ(::unlink(Native("moving").c_str()), 0);
    } else {
        FILE* f = std::fopen(Native("moving").c_str(), "ab");
        ASSERT_TRUE(f);
        ASSERT_EQ(std::fwrite("appended", 1, 8, f), 8u);
        // Closing flushes the 8 bytes to the file, so that it has really grown before the download
        // goes on.
        std::fclose(f);
    }
    bool closed = false;
    got += peer.ReadAll(20000, &closed);
    EXPECT_TRUE(closed);
    std::string last = Ctl.ReadLine();
    if (change == Change::Truncated) {
        // The client got less than the file held when the transfer began: not a success.
        EXPECT_LT(got.size(), contents.size());
        EXPECT_EQ(got, contents.substr(0, got.size())) << "what arrived is the start of the file";
        EXPECT_EQ(last, "501 Cannot RETR. Cannot read file " + HomeEngine() + "moving");
    } else {
        // The open file lives on until the transfer ends: the whole of it arrives. Bytes added
        // meanwhile are not sent: the download is the file as it was when it was opened.
        EXPECT_EQ(got.size(), contents.size());
        EXPECT_TRUE(got == contents);
        EXPECT_EQ(last, "226 File sent ok");
    }
    EXPECT_FALSE(ServerClient().DataStream);
    EXPECT_EQ(Ctl.Cmd("NOOP"), "200 Ok. Parameter was ''.");
}

// ---------------------------------------------------------------------------------------------
// The client limit, filled and freed again by clients that leave in every way

enum class Leave { Close, Reset, ResetDuringDownload, QuitDuringUpload };

std::string LeaveName(const ::testing::TestParamInfo<Leave>& i) {
    // Same rule as in ChangeName: the order follows Leave.
    static const char* const names[] = {"Close", "Reset", "ResetDuringDownload", "QuitDuringUpload"};
    return names[static_cast<int>(i.param)];
}

// Has a server of its own instead of DataFixture, because MaxClients is set before Start and the
// fixture's logged-in client would take up one of the two slots.
class ClientLimitTest : public ::testing::TestWithParam<Leave> {};

INSTANTIATE_TEST_SUITE_P(Cases, ClientLimitTest,
                         ::testing::Values(Leave::Close, Leave::Reset, Leave::ResetDuringDownload,
                                           Leave::QuitDuringUpload),
                         LeaveName);

TEST_P(ClientLimitTest, SlotComesBackEveryRound) {
    FtpTestServer srv;
    srv.Server().MaxClients = 2;
    srv.Start();
    const std::string home = srv.HomeNative();
    {
        FILE* f = std::fopen((home + "/big").c_str(), "wb");
        ASSERT_TRUE(f);
        // Thirty-two blocks of 1 MiB make a download too large to finish before its client leaves.
        std::string block(1 << 20, 'b');
        for (int i = 0; i < 32; ++i)
            std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
    }
    auto stay = LoggedIn(srv, "stay");
    // "stay" and "leaver" fill both slots. A slot that is not given back in one round makes the
    // leaver's login fail in the next, and three rounds repeat that check.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto leaver = LoggedIn(srv, "leaver");
        ScriptedClient refused; // greeted: the limit counts logged-in clients
        ASSERT_TRUE(refused.Connect(srv.Port()));
        EXPECT_EQ(refused.ReadLine(), "220 FTP Server ready.");
        // The limit is applied at PASS: USER is still answered normally, and the refused client is
        // then disconnected by the server.
        EXPECT_EQ(refused.Cmd("USER refused"), "331 Password required for refused.");
        EXPECT_EQ(refused.Cmd("PASS x"), "421 Too many users connected.");
        EXPECT_TRUE(refused.WaitClosed());

        // Declared outside the switch so that the data connection stays open until the client
        // count has dropped: the server has to release the client by itself, not because the peer
        // went away.
        DataPeer peer;
        peer.RcvBuf = 8192;
        switch (GetParam()) {
        case Leave::Close:
            leaver->Close();
            break;
        case Leave::Reset:
            leaver->Reset();
            break;
        case Leave::ResetDuringDownload: {
            std::string reply = leaver->Cmd("PASV");
            ASSERT_EQ(leaver->Cmd("RETR big"), "150 Opening data connection for big.");
            ASSERT_TRUE(peer.ConnectPassive(reply));
            ASSERT_EQ(peer.ReadSome(100).size(), 100u);
            leaver->Reset();
            break;
        }
        case Leave::QuitDuringUpload: {
            std::string reply = leaver->Cmd("PASV");
            ASSERT_EQ(leaver->Cmd("STOR up"), "150 Opening data connection for up.");
            ASSERT_TRUE(peer.ConnectPassive(reply));
            ASSERT_TRUE(peer.SendAll("half"));
            EXPECT_EQ(leaver->Cmd("QUIT"), "221 Goodbye.");
            break;
        }
        }
        ASSERT_TRUE(PumpUntil([&] { return srv.Server().ClientCount() == 1; }));
        peer.Close();
    }
    // After the last round the freed slot can be taken again, and "stay" has kept its session
    // throughout.
    auto last = LoggedIn(srv, "last");
    EXPECT_EQ(srv.Server().ClientCount(), 2);
    EXPECT_EQ(stay->Cmd("NOOP"), "200 Ok. Parameter was ''.");
}

} // namespace
