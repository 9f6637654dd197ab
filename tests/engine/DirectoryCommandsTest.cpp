// CWD, CDUP, PWD and XPWD over a control connection, with C:\share\sub\ current before each case.
#include "FtpTestServer.h"
#include "ScriptedClient.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CwdCase {
    std::string line;
    std::string reply;
    std::string pwd; // PWD afterwards
};

std::string Ok(const std::string& dir) {
    return "250 CWD command successful. \"" + dir + "\" is current directory.";
}
std::string Failed(const std::string& why) {
    return "501 CWD failed. " + why;
}
const std::string kSub = "257 \"/C:/share/sub/\" is current directory.";

const CwdCase kCwdCases[] = {
    {"CWD x", Ok("C:/share/sub/x/"), "257 \"/C:/share/sub/x/\" is current directory."},
    {"CWD  x \t", Ok("C:/share/sub/x/"), "257 \"/C:/share/sub/x/\" is current directory."},
    {"CWD x/y/", Ok("C:/share/sub/x/y/"), "257 \"/C:/share/sub/x/y/\" is current directory."},
    {"CWD /pub/x", Ok("C:/pub/x/"), "257 \"/C:/pub/x/\" is current directory."},
    {"CWD /", Ok("C:/"), "257 \"/C:/\" is current directory."},
    {"CDUP", Ok("C:/share/"), "257 \"/C:/share/\" is current directory."},
    {"CWD ..", Ok("C:/share/"), "257 \"/C:/share/\" is current directory."},
    {"CWD .", Ok("C:/share/sub/"), kSub},
    {"CWD", Ok("C:/share/sub/"), kSub},
    {"CWD D:", Ok("D:/"), "257 \"/D:/\" is current directory."},
    {"CWD C:", Ok("C:/share/sub/"), kSub},
    {"CWD D:\\data", Ok("D:/data/"), "257 \"/D:/data/\" is current directory."},
    {"CWD /D:/data", Ok("D:/data/"), "257 \"/D:/data/\" is current directory."},
    {"CWD d:\\data", Ok("d:/data/"), "257 \"/d:/data/\" is current directory."},
    {"CWD D:x", Failed("Cannot accept path not relative to current directory"), kSub},
    {"CWD ../x", Failed("Cannot accept relative path using dot notation"), kSub},
    {"CWD sub/../..", Failed("Cannot accept relative path using dot notation"), kSub},
    {"CWD x/..", Failed("Cannot accept relative path using dot notation"), kSub},
    {"CWD /share/..", Failed("Cannot accept relative path using dot notation"), kSub},
    {"CWD a:b:c", Failed("Invalid directory name syntax"), kSub},
    {"CWD //host/share", Failed("Cannot accept UNC path"), kSub},
    {"XPWD", kSub, kSub},
};

class Cwd : public ::testing::TestWithParam<CwdCase> {};

TEST_P(Cwd, ReplyAndNewDirectory) {
    FtpTestServer srv;
    srv.HomeDir = "C:\\share\\sub\\";
    srv.Start();
    ScriptedClient client;
    ASSERT_TRUE(client.Connect(srv.Port()));
    client.ReadLine();
    ASSERT_TRUE(client.Login("ann", "secret"));
    EXPECT_EQ(client.Cmd(GetParam().line), GetParam().reply);
    EXPECT_EQ(client.Cmd("PWD"), GetParam().pwd);
}

INSTANTIATE_TEST_SUITE_P(Arguments, Cwd, ::testing::ValuesIn(kCwdCases));

class DirectoryCommands : public ::testing::Test {
protected:
    void Connect() {
        srv.Start();
        ASSERT_TRUE(client.Connect(srv.Port()));
        client.ReadLine();
        ASSERT_TRUE(client.Login("ann", "secret"));
    }
    FtpTestServer srv;
    ScriptedClient client;
};

TEST_F(DirectoryCommands, CdupAtTheRootStaysThere) {
    srv.HomeDir = "C:\\";
    Connect();
    EXPECT_EQ(client.Cmd("CDUP"), Ok("C:/"));
    EXPECT_EQ(client.Cmd("PWD"), "257 \"/C:/\" is current directory.");
}

TEST_F(DirectoryCommands, OwnerRefusalUndoesTheChange) {
    srv.HomeDir = "C:\\share\\";
    std::vector<std::string> asked;
    srv.Server().OnChangeDirectory = [&](TFtpServer&, TFtpCtrlSocket& c, const TFtpString& dir,
                                         bool& allowed) {
        asked.push_back(dir);
        allowed = c.IsInsideHomeDir(dir);
    };
    Connect();
    EXPECT_EQ(client.Cmd("CWD /etc"), "501 CWD failed. No permission");
    EXPECT_EQ(client.Cmd("PWD"), "257 \"/C:/share/\" is current directory.");
    EXPECT_EQ(client.Cmd("CDUP"), "501 CWD failed. No permission");
    EXPECT_EQ(client.Cmd("CWD /Share/x"), "501 CWD failed. No permission") << "letter case counts";
    EXPECT_EQ(client.Cmd("CWD docs"), Ok("C:/share/docs/"));
    EXPECT_EQ(asked, (std::vector<std::string>{"C:\\etc\\", "C:\\", "C:\\Share\\x\\", "C:\\share\\docs\\"}));
    EXPECT_EQ(srv.Server().Client(0)->LastCommand, ckCwd);
}

TEST_F(DirectoryCommands, ErrorInTheOwnersHandlerIsReportedAndUndone) {
    srv.HomeDir = "C:\\share\\";
    srv.Server().OnChangeDirectory = [](TFtpServer&, TFtpCtrlSocket&, const TFtpString&, bool&) {
        throw std::runtime_error("policy unavailable");
    };
    Connect();
    EXPECT_EQ(client.Cmd("CWD x"), "501 CWD failed. policy unavailable");
    EXPECT_EQ(client.Cmd("PWD"), "257 \"/C:/share/\" is current directory.");
}

TEST_F(DirectoryCommands, LongPathsAreNeverCut) {
    srv.HomeDir = "C:\\share\\";
    Connect();
    std::string name(200, 'd');
    std::string dir = "C:/share/" + name + "/" + name + "/";
    EXPECT_EQ(client.Cmd("CWD " + name + "/" + name), Ok(dir));
    EXPECT_EQ(client.Cmd("PWD"), "257 \"/" + dir + "\" is current directory.");
}

} // namespace
