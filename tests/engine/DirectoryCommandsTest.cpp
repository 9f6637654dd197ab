// CWD, CDUP, PWD and XPWD over a control connection. The home is a real temporary folder H holding
// sub/x/y/ and the files f.txt and sub/f.txt; H\sub\ is current before each case of the table.
#include "FtpTestServer.h"
#include "ScriptedClient.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <string>

namespace {

struct CwdCase {
    std::string line;  // "{H}" stands for the home in slash form without its drive (/tmp/.../)
    std::string reply; // "{C}" stands for the home as replies show it (C:/tmp/.../)
    std::string pwd;   // PWD afterwards
};

std::string Ok(const std::string& dir) {
    return "250 CWD command successful. \"" + dir + "\" is current directory.";
}
std::string Failed(const std::string& why) {
    return "501 CWD failed. " + why;
}
std::string Pwd(const std::string& dir) {
    return "257 \"/" + dir + "\" is current directory.";
}
const std::string kSub = Pwd("{C}sub/");

const CwdCase kCwdCases[] = {
    {"CWD x", Ok("{C}sub/x/"), Pwd("{C}sub/x/")},
    {"CWD  x \t", Ok("{C}sub/x/"), Pwd("{C}sub/x/")},
    {"CWD x/y/", Ok("{C}sub/x/y/"), Pwd("{C}sub/x/y/")},
    {"CDUP", Ok("{C}"), Pwd("{C}")},
    {"CWD ..", Ok("{C}"), Pwd("{C}")},
    {"CWD .", Ok("{C}sub/"), kSub},
    {"CWD", Ok("{C}sub/"), kSub},
    {"CWD C:", Ok("{C}sub/"), kSub},
    {"CWD /C:{H}sub/x", Ok("{C}sub/x/"), Pwd("{C}sub/x/")},
    // The client's "/" is the home; a rooted path that already names a place in it keeps its reading.
    {"CWD /", Ok("{C}"), Pwd("{C}")},
    {"CWD \\", Ok("{C}"), Pwd("{C}")},
    {"CWD /sub/x", Ok("{C}sub/x/"), Pwd("{C}sub/x/")},
    {"CWD {H}sub/x", Ok("{C}sub/x/"), Pwd("{C}sub/x/")},
    {"CWD /sub/../..", Failed("Cannot accept relative path using dot notation"), kSub},
    // Only a directory that is there can be entered.
    {"CWD missing", Failed("No such directory"), kSub},
    {"CWD x/missing/", Failed("No such directory"), kSub},
    {"CWD /missing", Failed("No such directory"), kSub},
    {"CWD f.txt", Failed("Not a directory"), kSub},
    {"CWD /f.txt", Failed("Not a directory"), kSub},
    {"CWD D:", Failed("No such directory"), kSub},
    {"CWD /D:/data", Failed("No such directory"), kSub},
    {"CWD D:x", Failed("Cannot accept path not relative to current directory"), kSub},
    {"CWD ../x", Failed("Cannot accept relative path using dot notation"), kSub},
    {"CWD sub/../..", Failed("Cannot accept relative path using dot notation"), kSub},
    {"CWD x/..", Failed("Cannot accept relative path using dot notation"), kSub},
    {"CWD a:b:c", Failed("Invalid directory name syntax"), kSub},
    {"CWD //host/share", Failed("Cannot accept UNC path"), kSub},
    {"XPWD", kSub, kSub},
};

std::string Placed(std::string text, const std::string& home) {
    const std::string slashed = QString::fromStdString(home).replace('\\', '/').toStdString(); // C:/tmp/.../
    for (const auto& [mark, value] : {std::pair{std::string("{C}"), slashed}, {"{H}", slashed.substr(2)}})
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), value);
    return text;
}

void MakeFile(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("f");
}

class Cwd : public ::testing::TestWithParam<CwdCase> {};

TEST_P(Cwd, ReplyAndNewDirectory) {
    FtpTestServer srv;
    const QString home = QString::fromStdString(srv.HomeNative());
    ASSERT_TRUE(QDir(home).mkpath("sub/x/y"));
    MakeFile(home + "/f.txt");
    MakeFile(home + "/sub/f.txt");
    srv.Start();
    ScriptedClient client;
    ASSERT_TRUE(client.Connect(srv.Port()));
    client.ReadLine();
    ASSERT_TRUE(client.Login("ann", "secret"));
    ASSERT_EQ(client.Cmd("CWD sub"), Placed(Ok("{C}sub/"), srv.HomeEngine()));
    EXPECT_EQ(client.Cmd(Placed(GetParam().line, srv.HomeEngine())),
              Placed(GetParam().reply, srv.HomeEngine()));
    EXPECT_EQ(client.Cmd("PWD"), Placed(GetParam().pwd, srv.HomeEngine()));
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

TEST_F(DirectoryCommands, OwnerRefusalUndoesTheChangeAndTellsNothingOfTheDisk) {
    std::vector<std::string> asked;
    srv.Server().OnChangeDirectory = [&](TFtpServer&, TFtpCtrlSocket& c, const TFtpString& dir,
                                         bool& allowed) {
        asked.push_back(dir);
        allowed = c.IsInsideHomeDir(dir);
    };
    const std::string home = srv.HomeEngine();
    ASSERT_TRUE(QDir(QString::fromStdString(srv.HomeNative())).mkpath("docs"));
    Connect();
    EXPECT_EQ(client.Cmd("CWD /C:/etc"), "501 CWD failed. No permission");
    EXPECT_EQ(client.Cmd("CWD /C:/no-such-place"), "501 CWD failed. No permission")
        << "a refused place is not looked for";
    EXPECT_EQ(client.Cmd("PWD"), Placed(Pwd("{C}"), home));
    EXPECT_EQ(client.Cmd("CDUP"), "501 CWD failed. No permission");
    EXPECT_EQ(client.Cmd("CWD docs"), Placed(Ok("{C}docs/"), home));
    const std::string parent = home.substr(0, home.rfind('\\', home.size() - 2) + 1);
    EXPECT_EQ(asked, (std::vector<std::string>{"C:\\etc\\", "C:\\no-such-place\\", parent, home + "docs\\"}));
    EXPECT_EQ(srv.Server().Client(0)->LastCommand, ckCwd);
}

TEST_F(DirectoryCommands, ErrorInTheOwnersHandlerIsReportedAndUndone) {
    srv.Server().OnChangeDirectory = [](TFtpServer&, TFtpCtrlSocket&, const TFtpString&, bool&) {
        throw std::runtime_error("policy unavailable");
    };
    Connect();
    EXPECT_EQ(client.Cmd("CWD x"), "501 CWD failed. policy unavailable");
    EXPECT_EQ(client.Cmd("PWD"), Placed(Pwd("{C}"), srv.HomeEngine()));
}

TEST_F(DirectoryCommands, LongPathsAreNeverCut) {
    const std::string name(200, 'd');
    ASSERT_TRUE(
        QDir(QString::fromStdString(srv.HomeNative())).mkpath(QString::fromStdString(name + "/" + name)));
    Connect();
    const std::string dir = Placed("{C}", srv.HomeEngine()) + name + "/" + name + "/";
    EXPECT_EQ(client.Cmd("CWD " + name + "/" + name), Ok(dir));
    EXPECT_EQ(client.Cmd("PWD"), Pwd(dir));
}

TEST_F(DirectoryCommands, CdupAtTheRootStaysThere) {
    srv.HomeDir = "C:\\";
    Connect();
    EXPECT_EQ(client.Cmd("CDUP"), Ok("C:/"));
    EXPECT_EQ(client.Cmd("PWD"), "257 \"/C:/\" is current directory.");
}

} // namespace
