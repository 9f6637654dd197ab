// Login (USER, PASS, OnAuthenticate), the login guard and the session commands.
#include "EventPump.h"
#include "FtpTestServer.h"
#include "ScriptedClient.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <string>
#include <vector>

namespace {

// Fixture with one server and one client, not yet connected. Connecting is left to the test body
// so that a home directory or a handler can be set before the session begins.
class Login : public ::testing::Test {
protected:
    // A failed ASSERT in here leaves only this helper; the calling test goes on and fails at its
    // next step.
    void Connect() {
        srv.Start();
        ASSERT_TRUE(client.Connect(srv.Port()));
        ASSERT_EQ(client.ReadLine(), "220 FTP Server ready.");
    }
    TFtpCtrlSocket& Ctrl() { return *srv.Server().Client(0); }
    FtpTestServer srv;
    ScriptedClient client;
};

TEST_F(Login, PassBeforeUserIsRefused) {
    Connect();
    // The state is checked before the password, so even the right password is refused without a
    // user name.
    EXPECT_EQ(client.Cmd("PASS secret"), "503 Login with USER first.");
    EXPECT_EQ(Ctrl().FtpState, ftpcWaitingUserCode);
    EXPECT_EQ(Ctrl().LastCommand, ckPort) << "nothing changes";
}

TEST_F(Login, UserNameIsTrimmedAndMayBeEmpty) {
    Connect();
    // Spaces and tabs on both sides of the name are dropped, and the stored name is the trimmed
    // one.
    EXPECT_EQ(client.Cmd("USER   ann \t"), "331 Password required for ann.");
    EXPECT_EQ(Ctrl().UserName, "ann");
    EXPECT_EQ(Ctrl().FtpState, ftpcWaitingPassword);
    // An empty name is taken like any other and replaces the earlier one, hence the gap before the
    // full stop in the reply.
    EXPECT_EQ(client.Cmd("USER"), "331 Password required for .");
    EXPECT_EQ(Ctrl().UserName, "");
}

TEST_F(Login, RefusedPasswordNeedsANewUser) {
    Connect();
    client.Cmd("USER ann");
    EXPECT_EQ(client.Cmd("PASS wrong"), "530 Login incorrect.");
    EXPECT_EQ(Ctrl().FtpState, ftpcWaitingUserCode);
    // The wrong password has put the session back to waiting for a user name, so the right one is
    // refused here without asking the owner. The event list below shows this: three PASS commands
    // but only two "auth ann" entries.
    EXPECT_EQ(client.Cmd("PASS secret"), "503 Login with USER first.");
    EXPECT_EQ(client.Cmd("USER ann"), "331 Password required for ann.");
    // The password is trimmed on both sides as well, as the stored value shows.
    EXPECT_EQ(client.Cmd("PASS  secret "), "230 User ann logged in.");
    EXPECT_EQ(Ctrl().PassWord, "secret");
    EXPECT_EQ(srv.Events, (std::vector<std::string>{"start", "connect 1", "auth ann", "auth ann"}));
}

TEST_F(Login, SuccessfulLoginMakesHomeCurrentAndSecondPassIsRefused) {
    // Given without a closing backslash; the session's Directory gets one.
    srv.HomeDir = "C:\\share\\ann";
    bool changeDirFired = false;
    // Moving to the home at login is not a directory change by the client, so this handler must
    // stay silent.
    srv.Server().OnChangeDirectory = [&](TFtpServer&, TFtpCtrlSocket&, const TFtpString&, bool&) {
        changeDirFired = true;
    };
    Connect();
    ASSERT_TRUE(client.Login("ann", "secret"));
    EXPECT_EQ(Ctrl().FtpState, ftpcReady);
    EXPECT_EQ(Ctrl().Directory, "C:\\share\\ann\\");
    EXPECT_EQ(Ctrl().LastCommand, ckPass);
    EXPECT_FALSE(changeDirFired);
    // PASS is accepted only directly after USER. The refusal leaves the session as it was, so PWD
    // still works.
    EXPECT_EQ(client.Cmd("PASS secret"), "503 Login with USER first.");
    EXPECT_EQ(client.Cmd("PWD"), "257 \"/C:/share/ann/\" is current directory.") << "still logged in";
}

TEST_F(Login, RelativeHomeIsPlacedBelowTheCurrentDirectory) {
    srv.HomeDir = "pub";
    Connect();
    ASSERT_TRUE(client.Login("ann", "secret"));
    EXPECT_EQ(client.Cmd("PWD"), "257 \"/C:/TEMP/pub/\" is current directory.");
}

TEST_F(Login, UserAfterLoginLogsOut) {
    Connect();
    ASSERT_TRUE(client.Login("ann", "secret"));
    EXPECT_EQ(client.Cmd("SYST"), "215 UNIX Type: L8");
    // USER ends the old login at once, not when the new password is accepted. The guarded commands
    // are refused in between.
    EXPECT_EQ(client.Cmd("USER bob"), "331 Password required for bob.");
    EXPECT_EQ(client.Cmd("SYST"), "530 Please login with USER and PASS.");
    EXPECT_EQ(client.Cmd("PWD"), "530 Please login with USER and PASS.");
    EXPECT_EQ(client.Cmd("PASS secret"), "230 User bob logged in.");
    EXPECT_EQ(client.Cmd("SYST"), "215 UNIX Type: L8");
}

TEST_F(Login, RefusedHomeDirectoryGives501AndKeepsWaitingForPassword) {
    // The password is accepted here, but the home is a UNC path, which the directory rules refuse.
    // Their message becomes the text of the 501 reply.
    srv.HomeDir = "\\\\host\\share";
    Connect();
    client.Cmd("USER ann");
    EXPECT_EQ(client.Cmd("PASS secret"), "501 Cannot accept UNC path");
    EXPECT_EQ(Ctrl().FtpState, ftpcWaitingPassword);
    EXPECT_EQ(Ctrl().Directory, "C:\\TEMP\\");
    srv.HomeDir = "C:\\share\\";
    // Unlike after a wrong password, the state is still waiting for a password, so PASS may be
    // repeated without a new USER.
    EXPECT_EQ(client.Cmd("PASS secret"), "230 User ann logged in.");
}

TEST_F(Login, ErrorInAuthenticateGives501) {
    // An exception from the owner's handler is turned into a 501 reply with its text. It neither
    // logs the user in nor ends the session.
    srv.Server().OnAuthenticate = [](TFtpServer&, TFtpCtrlSocket&, const TFtpString&, const TFtpString&,
                                     bool&) { throw std::runtime_error("Password store unavailable"); };
    Connect();
    client.Cmd("USER ann");
    EXPECT_EQ(client.Cmd("PASS x"), "501 Password store unavailable");
    EXPECT_EQ(Ctrl().FtpState, ftpcWaitingPassword);
}

TEST_F(Login, LongNamesAndPasswordsReachTheOwnerWhole) {
    std::string name(400, 'u'), pass(400, 'p');
    std::string seenName, seenPass;
    // The handler leaves its last argument alone and the login succeeds, so the flag starts out as
    // accepted. A handler that wants to refuse has to clear it.
    srv.Server().OnAuthenticate = [&](TFtpServer&, TFtpCtrlSocket&, const TFtpString& u, const TFtpString& p,
                                      bool&) {
        seenName = u;
        seenPass = p;
    };
    Connect();
    EXPECT_EQ(client.Cmd("USER " + name), "331 Password required for " + name + ".");
    EXPECT_EQ(client.Cmd("PASS " + pass), "230 User " + name + " logged in.");
    EXPECT_EQ(seenName, name);
    EXPECT_EQ(seenPass, pass);
}

// One command line and the full reply expected from a session that has not logged in.
struct GuardCase {
    const char* line;
    const char* replyBeforeLogin;
};

// Replies before login: the guarded commands answer 530, the others work.
const GuardCase kGuardCases[] = {
    {"SYST", "530 Please login with USER and PASS."},
    {"TYPE I", "530 Please login with USER and PASS."},
    {"MODE S", "530 Please login with USER and PASS."},
    {"FEAT", "530 Please login with USER and PASS."},
    {"CWD x", "530 Please login with USER and PASS."},
    {"CDUP", "530 Please login with USER and PASS."},
    {"PWD", "530 Please login with USER and PASS."},
    {"XPWD", "530 Please login with USER and PASS."},
    {"NOOP", "200 Ok. Parameter was ''."},
    {"STRU F", "200 Ok. STRU parameter 'F' ignored."},
};

class LoginGuard : public ::testing::TestWithParam<GuardCase> {};

// A new server and connection for each row, so no command can affect the result of another.
TEST_P(LoginGuard, BeforeLogin) {
    FtpTestServer srv;
    srv.Start();
    ScriptedClient client;
    ASSERT_TRUE(client.Connect(srv.Port()));
    client.ReadLine();
    EXPECT_EQ(client.Cmd(GetParam().line), GetParam().replyBeforeLogin);
    TFtpCtrlSocket& c = *srv.Server().Client(0);
    // rfind with start 0 can match only at the beginning, so this asks whether the expected reply
    // starts with 530. The checks inside hold for refused commands only, since the others may
    // record their kind.
    if (std::string(GetParam().replyBeforeLogin).rfind("530", 0) == 0) {
        EXPECT_EQ(c.LastCommand, ckPort) << "a refused command leaves LastCommand alone";
        EXPECT_EQ(c.Directory, "C:\\TEMP\\");
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, LoginGuard, ::testing::ValuesIn(kGuardCases));

struct SessionCase {
    const char* line;
    const char* reply;
};

// The argument rules differ by command. TYPE drops leading blanks but keeps a trailing one in its
// reply, so "TYPE  I " answers "I ." and still counts as I. MODE compares the whole argument apart
// from case, so "MODE S " is refused.
const SessionCase kSessionCases[] = {
    {"SYST", "215 UNIX Type: L8"},
    {"TYPE I", "200 Type set to I."},
    {"TYPE i", "200 Type set to i."},
    {"TYPE  I ", "200 Type set to I ."},
    {"TYPE A", "200 Type set to A."},
    {"TYPE a n", "200 Type set to a n."},
    {"TYPE E", "500 'TYPE E': command not understood."},
    {"TYPE L 8", "500 'TYPE L 8': command not understood."},
    {"TYPE", "500 'TYPE ': command not understood."},
    {"MODE", "501 Missing argument for MODE"},
    {"MODE S", "200 MODE Ok"},
    {"MODE s", "200 MODE Ok"},
    {"MODE S ", "502 MODE other than S not supported"},
    {"MODE B", "502 MODE other than S not supported"},
    {"STRU R", "200 Ok. STRU parameter 'R' ignored."},
    {"NOOP hello there", "200 Ok. Parameter was 'hello there'."},
};

class SessionCommands : public ::testing::TestWithParam<SessionCase> {};

// The login comes first, so the guard is out of the way and the reply is the command's own.
TEST_P(SessionCommands, ReplyAfterLogin) {
    FtpTestServer srv;
    srv.Start();
    ScriptedClient client;
    ASSERT_TRUE(client.Connect(srv.Port()));
    client.ReadLine();
    ASSERT_TRUE(client.Login("ann", "secret"));
    EXPECT_EQ(client.Cmd(GetParam().line), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(Commands, SessionCommands, ::testing::ValuesIn(kSessionCases));

TEST_F(Login, CommandsRecordTheirKind) {
    Connect();
    ASSERT_TRUE(client.Login("ann", "secret"));
    // The rows share one session, so their order matters. USER logs out and has to come last; it
    // also leaves ckUser as the value that the MODE check after the loop relies on.
    const std::pair<const char*, TFtpCommandKind> cases[] = {
        {"SYST", ckSyst}, {"TYPE I", ckType}, {"NOOP", ckNoop}, {"STRU F", ckStru}, {"FEAT", ckFeat},
        {"PWD", ckPwd},   {"XPWD", ckXPwd},   {"CWD x", ckCwd}, {"CDUP", ckCdup},   {"USER ann", ckUser},
    };
    for (auto [line, kind] : cases) {
        client.SendLine(line);
        // The FEAT reply has nine lines: eight are read here and the last by the read that all
        // commands share. A change to the number of listed extensions must change this count, or
        // later reads would get leftover lines.
        if (std::string(line) == "FEAT")
            for (int i = 0; i < 8; ++i)
                client.ReadLine();
        client.ReadLine();
        EXPECT_EQ(Ctrl().LastCommand, kind) << line;
    }
    client.SendLine("MODE S");
    client.ReadLine();
    EXPECT_EQ(Ctrl().LastCommand, ckUser) << "MODE keeps the kind of the command before it";
}

TEST_F(Login, FeatListsWhatTheServerDoes) {
    Connect();
    ASSERT_TRUE(client.Login("ann", "secret"));
    // QUIT is sent along so that the server closes the connection, which gives ReadUntilClosed its
    // end and proves that nothing follows the list except the goodbye.
    client.SendRaw("FEAT\r\nQUIT\r\n");
    auto lines = client.ReadUntilClosed();
    EXPECT_EQ(lines,
              (std::vector<std::string>{"211-Extensions supported:", "  SIZE", "  MDTM", "  REST STREAM",
                                        "  TVFS", "  UTF8", "  EPRT", "  EPSV", "211 END", "221 Goodbye."}));
}

TEST_F(Login, OptsUtf8IsAlwaysOn) {
    Connect();
    // Keyword and option are matched without regard to case, and a trailing blank or a missing ON
    // makes no difference. Any other option is echoed in the 501 reply.
    const std::pair<const char*, const char*> cases[] = {
        {"OPTS UTF8 ON", "200 UTF8 mode is always on."}, // also before the login: some clients ask first
        {"opts utf8 on ", "200 UTF8 mode is always on."},
        {"OPTS UTF8", "200 UTF8 mode is always on."},
        {"OPTS UTF8 OFF", "504 UTF8 mode cannot be turned off."},
        {"OPTS MLST type;size;", "501 Option not understood: 'MLST type;size;'."},
        {"OPTS", "501 Option not understood: ''."},
    };
    for (auto [line, reply] : cases)
        EXPECT_EQ(client.Cmd(line), reply) << line;
    ASSERT_TRUE(client.Login("ann", "secret"));
    EXPECT_EQ(client.Cmd("OPTS UTF8 ON"), "200 UTF8 mode is always on.");
}

TEST_F(Login, QuitSaysGoodbyeAndCloses) {
    Connect();
    client.SendLine("QUIT");
    EXPECT_EQ(client.ReadUntilClosed(), std::vector<std::string>{"221 Goodbye."});
    // The disconnect event is recorded while events are pumped, so the list is looked at only
    // after the client has left the server.
    ASSERT_TRUE(PumpUntil([&] { return srv.Server().ClientCount() == 0; }));
    EXPECT_EQ(srv.Events.back(), "disconnect 1");
}

TEST_F(Login, QuitWaitsForQueuedOutputBeforeClosing) {
    srv.Server().OnClientConnect = [](TFtpServer&, TFtpCtrlSocket& c, uint16_t) {
        int small = 4096;
        setsockopt(c.HSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    };
    srv.Server().Limits.maxHeldReplyBytes = 0; // otherwise the server stops reading before QUIT
    srv.Start();
    ASSERT_TRUE(client.Connect(srv.Port(), 4096));
    ASSERT_EQ(client.ReadLine(), "220 FTP Server ready.");
    const std::string param(1000, 'q');
    std::string burst;
    for (int i = 0; i < 300; ++i)
        burst += "NOOP " + param + "\r\n";
    client.SendRaw(burst + "QUIT\r\n"); // without reading: the replies pile up in the server
    TFtpCtrlSocket& c = *srv.Server().Client(0);
    ASSERT_TRUE(PumpUntil([&] { return c.LastCommand == ckQuit; }, 20000));
    ASSERT_TRUE(PumpUntil([&] { return c.CloseWhenSent; })) << "the close waits for the queued replies";
    EXPECT_FALSE(c.AllSent());
    auto lines = client.ReadUntilClosed(20000);
    ASSERT_EQ(lines.size(), 301u);
    EXPECT_EQ(lines[150], "200 Ok. Parameter was '" + param + "'.");
    EXPECT_EQ(lines.back(), "221 Goodbye.");
}

TEST_F(Login, OverFromTheClientEndsTheSession) {
    Connect();
    // OVER is the line the server feeds itself when a command is too long. Sent by a client, it
    // takes the same path, with the same reply and close.
    client.SendLine("OVER");
    EXPECT_EQ(client.ReadUntilClosed(), std::vector<std::string>{"500 Command too long"});
}

} // namespace
