// The dispatcher: keyword split, telnet escapes, the owner's look at commands and replies, the
// command table and error replies.
#include "EventPump.h"
#include "FtpTestServer.h"
#include "ScriptedClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tests set their handlers on srv.Server() first and call Connect() after that. Connect() also
// reads the greeting, so the next line a test reads is the reply to its own first command.
class Dispatch : public ::testing::Test {
protected:
    void Connect() {
        srv.Start();
        ASSERT_TRUE(client.Connect(srv.Port()));
        ASSERT_EQ(client.ReadLine(), "220 FTP Server ready.");
    }
    FtpTestServer srv;
    ScriptedClient client;
};

struct SplitCase {
    std::string line;
    std::string reply;
};

class DispatchSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(DispatchSplit, LineGivesReply) {
    FtpTestServer srv;
    std::vector<std::string> seen;
    // The strings are references into the dispatcher, so the handler copies them into seen. It
    // leaves the answer empty, which lets the dispatcher go on with the command.
    srv.Server().OnClientCommand = [&](TFtpServer&, TFtpCtrlSocket&, TFtpString& k, TFtpString& p,
                                       TFtpString& a) {
        seen = {k, p, a};
    };
    srv.Start();
    ScriptedClient client;
    ASSERT_TRUE(client.Connect(srv.Port()));
    client.ReadLine();
    EXPECT_EQ(client.Cmd(GetParam().line), GetParam().reply);
    // Three entries are needed for every row, so the owner's handler also has to run for the lines
    // that end in a 500 reply.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], "") << "the answer starts empty";
}

// Blanks and tabs around the keyword are dropped, but those at the end of the parameter stay. A
// doubled \xff stands for one such byte, while \xff with another byte after it, or alone at the
// end, vanishes: a FF FF b FF F4 c arrives as a FF b c. The literals are cut after the hex escapes
// because b and c are hex digits and would be read as part of the escape.
const SplitCase kSplitCases[] = {
    {"noop x", "200 Ok. Parameter was 'x'."},
    {"NoOp Mixed Case", "200 Ok. Parameter was 'Mixed Case'."},
    {" \t NOOP \t a b  ", "200 Ok. Parameter was 'a b  '."},
    {"NOOP/x", "200 Ok. Parameter was '/x'."},
    {"", "500 '?': command not understood."}, // CR LF alone is a line of one CR, shown as '?'
    {"   ", "500 '': command not understood."},
    {"  ?help", "500 '?help': command not understood."},
    {"XYZ 1", "500 'XYZ': command not understood."},
    {"site chmod 777 x", "500 'SITE': command not understood."},
    {"NOOP a\xff\xff"
     "b\xff\xf4"
     "c",
     "200 Ok. Parameter was 'a\xff"
     "bc'."},
    {"NOOP x\xff", "200 Ok. Parameter was 'x'."},
    {"STRU f", "200 Ok. STRU parameter 'f' ignored."},
    {"NOOP " + std::string(1500, 'p'), "200 Ok. Parameter was '" + std::string(1500, 'p') + "'."},
};

// Each row runs as a test of its own with a new server and connection, so no row sees state left
// by another.
INSTANTIATE_TEST_SUITE_P(Lines, DispatchSplit, ::testing::ValuesIn(kSplitCases));

TEST_F(Dispatch, OwnerSeesUpperCaseKeywordAndUnchangedParameters) {
    std::vector<std::string> seen;
    srv.Server().OnClientCommand = [&](TFtpServer&, TFtpCtrlSocket&, TFtpString& k, TFtpString& p,
                                       TFtpString&) {
        seen = {k, p};
    };
    Connect();
    // Cmd waits for the reply, so the handler has run before seen is compared. The reply itself
    // doesn't matter here.
    client.Cmd("cwd  /Pub ");
    EXPECT_EQ(seen, (std::vector<std::string>{"CWD", "/Pub "}));
}

TEST_F(Dispatch, OwnerAnswerSuppressesTheCommand) {
    srv.Server().OnClientCommand = [](TFtpServer&, TFtpCtrlSocket&, TFtpString& k, TFtpString&,
                                      TFtpString& a) {
        // The keyword arrives in upper case, so a plain comparison is enough. A non-empty answer
        // is sent as it stands and the command itself isn't run.
        if (k == "USER") a = "530 Not today.";
    };
    Connect();
    EXPECT_EQ(client.Cmd("USER ann"), "530 Not today.");
    // USER would have stored the name and moved the state on, so the unchanged state and empty
    // name show that it never ran.
    EXPECT_EQ(srv.Server().Client(0)->FtpState, ftpcWaitingUserCode);
    EXPECT_EQ(srv.Server().Client(0)->UserName, "");
}

TEST_F(Dispatch, OwnerMayChangeTheKeyword) {
    srv.Server().OnClientCommand = [](TFtpServer&, TFtpCtrlSocket&, TFtpString& k, TFtpString&, TFtpString&) {
        // The table is searched after the owner's handler returns, so the new keyword decides
        // which command runs. The parameter 'p' goes along unchanged.
        if (k == "HELLO") k = "NOOP";
    };
    Connect();
    EXPECT_EQ(client.Cmd("HELLO p"), "200 Ok. Parameter was 'p'.");
}

TEST_F(Dispatch, ErrorsBecome501WithTheWholeMessage) {
    // At 300 characters, a message cut to some smaller length would fail the comparison below.
    std::string longMessage(300, 'm');
    srv.Server().OnClientCommand = [&](TFtpServer&, TFtpCtrlSocket&, TFtpString& k, TFtpString&,
                                       TFtpString&) {
        // An exception from the handler ends only this command: its text goes out after "501 ",
        // and the connection goes on, as the last NOOP shows.
        if (k == "BOOM") throw std::runtime_error("boom");
        if (k == "LONG") throw std::runtime_error(longMessage);
    };
    Connect();
    EXPECT_EQ(client.Cmd("BOOM"), "501 boom");
    EXPECT_EQ(client.Cmd("LONG"), "501 " + longMessage);
    EXPECT_EQ(client.Cmd("NOOP"), "200 Ok. Parameter was ''.");
}

TEST_F(Dispatch, OwnerMayChangeRepliesAndAFailingReplyIsDropped) {
    std::vector<std::string> answers;
    srv.Server().OnAnswerToClient = [&](TFtpServer&, TFtpCtrlSocket&, TFtpString& a) {
        // The reply is recorded before it is changed or refused, so answers holds the server's own
        // text, without its line end.
        answers.push_back(a);
        if (a == "200 Ok. Parameter was 'drop'.") throw std::runtime_error("no");
        if (a == "200 Ok. Parameter was 'change'.") a = "200 Changed.";
    };
    Connect();
    EXPECT_EQ(client.Cmd("NOOP change"), "200 Changed.");
    // SendLine is used because no reply will come for this line. The next reply read must then
    // belong to the plain NOOP.
    client.SendLine("NOOP drop");
    EXPECT_EQ(client.Cmd("NOOP"), "200 Ok. Parameter was ''.") << "nothing was sent for the dropped reply";
    EXPECT_EQ(answers,
              (std::vector<std::string>{"200 Ok. Parameter was 'change'.", "200 Ok. Parameter was 'drop'.",
                                        "200 Ok. Parameter was ''."}));
}

// A derived server replaces single commands through the virtual handlers.
struct CustomServer : TFtpServer {
    void CommandSYST(TFtpCtrlSocket&, TFtpString&, TFtpString&, TFtpString& Answer) override {
        Answer = "215 Custom";
    }
    void CommandNOOP(TFtpCtrlSocket&, TFtpString&, TFtpString& Params, TFtpString& Answer) override {
        // For the parameter "empty" the answer is left as it came, which is empty, so the test can
        // see what the server sends then.
        if (Params != "empty") Answer = "200 custom noop";
    }
};

TEST(DispatchTable, DerivedServerReplacesCommands) {
    FtpTestServer srv(std::make_unique<CustomServer>());
    srv.Start();
    ScriptedClient client;
    ASSERT_TRUE(client.Connect(srv.Port()));
    client.ReadLine();
    // The login check belongs to the table row and comes before the virtual handler, so the
    // override is reached only after Login below.
    EXPECT_EQ(client.Cmd("SYST"), "530 Please login with USER and PASS.")
        << "the row's login check still runs";
    EXPECT_EQ(client.Cmd("NOOP"), "200 custom noop");
    EXPECT_EQ(client.Cmd("NOOP empty"), "") << "an empty answer goes out as a bare CR LF";
    // Had the empty answer sent no line, or more than one, this reply would be out of step.
    EXPECT_EQ(client.Cmd("NOOP"), "200 custom noop");
    ASSERT_TRUE(client.Login("ann", "secret"));
    EXPECT_EQ(client.Cmd("SYST"), "215 Custom");
}

TEST(DispatchTable, HoldsTheThirtyThreeCommandsInOrderThenTheAdditionsAndRefusesMore) {
    TFtpServer server;
    const char* expected[] = {"PORT", "STOR", "RETR", "CWD",  "XPWD", "PWD",  "USER", "PASS", "LIST",
                              "NLST", "TYPE", "SYST", "QUIT", "DELE", "SIZE", "REST", "RNFR", "RNTO",
                              "MKD",  "RMD",  "ABOR", "PASV", "NOOP", "CDUP", "APPE", "STRU", "XMKD",
                              "XRMD", "MDTM", "MODE", "OVER", "STOU", "FEAT"};
    // 33 commands, then OPTS, EPSV and EPRT, then five security commands: 33 + 3 + 5 = 41. A new
    // row changes this number and may shift the indexes below.
    ASSERT_EQ(server.CommandTableCount, 41);
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(server.CommandTable[static_cast<size_t>(i)].Keyword, expected[i]);
    EXPECT_EQ(server.CommandTable[26].Handler, server.CommandTable[18].Handler); // XMKD shares MKD's handler
    EXPECT_EQ(server.CommandTable[27].Handler, server.CommandTable[19].Handler); // XRMD shares RMD's handler
    EXPECT_EQ(server.CommandTable[33].Keyword, "OPTS");                          // the additions follow
    EXPECT_EQ(server.CommandTable[34].Keyword, "EPSV");
    EXPECT_EQ(server.CommandTable[35].Keyword, "EPRT");
    const char* security[] = {"AUTH", "PBSZ", "PROT", "CCC", "TLSHELLO"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(server.CommandTable[static_cast<size_t>(36 + i)].Keyword, security[i]);
    // The same keyword may be added again and again: only the room in the table sets a limit.
    while (server.CommandTableCount < FTP_COMMAND_TABLE_SIZE)
        server.AddCommand("SITE", &TFtpServer::CommandNOOP);
    // The try block is used instead of EXPECT_THROW because the message is checked too.
    try {
        server.AddCommand("SITE", &TFtpServer::CommandNOOP);
        FAIL() << "a command beyond the table's room was accepted";
    } catch (const FtpServerException& e) {
        EXPECT_STREQ(e.what(), "Too many command");
    }
    // The refused command must leave the count at the limit, not one above it.
    EXPECT_EQ(server.CommandTableCount, FTP_COMMAND_TABLE_SIZE);
}

} // namespace
