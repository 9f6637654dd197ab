// Real FTP clients (Python's ftplib, curl) against the engine.
#include "EventPump.h"
#include "FtpTestServer.h"
#include "ToolRun.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <string>

namespace {

const char* kFtplibSession = R"PY(
import ftplib, sys
port, home = int(sys.argv[1]), sys.argv[2]
ftp = ftplib.FTP()
print(ftp.connect("127.0.0.1", port, timeout=20))
try:
    ftp.login("ann", "wrong")
    raise SystemExit("a wrong password was accepted")
except ftplib.error_perm as e:
    print(e)
print(ftp.login("ann", "secret"))
assert ftp.pwd() == home, ftp.pwd()
print(ftp.cwd("sub"))
print(ftp.pwd())
print(ftp.sendcmd("SYST"))
print(ftp.sendcmd("NOOP hello"))
print(ftp.sendcmd("TYPE I"))
print(ftp.cwd(".."))
print(ftp.pwd())
try:
    ftp.cwd("../..")
    raise SystemExit("dot notation was accepted")
except ftplib.error_perm as e:
    print(e)
print(ftp.quit())
)PY";

TEST(ClientTools, PythonFtplibSession) {
    if (QStandardPaths::findExecutable("python3").isEmpty()) GTEST_SKIP() << "python3 is not installed";
    FtpTestServer srv;
    ASSERT_TRUE(QDir(QString::fromStdString(srv.HomeNative())).mkpath("sub"));
    srv.Start();
    std::string home = "/" + FtpTestServer::EngineForm(srv.HomeNative());
    for (char& c : home)
        if (c == '\\') c = '/';
    ToolRun run =
        RunTool("python3", {"-c", kFtplibSession, QString::number(srv.Port()), QString::fromStdString(home)});
    ASSERT_TRUE(run.finished) << run.out << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    std::string homeShown = home.substr(1); // without the leading slash, as the 250 reply shows it
    std::string expected = "220 FTP Server ready.\n"
                           "530 Login incorrect.\n"
                           "230 User ann logged in.\n"
                           "250 CWD command successful. \"" +
                           homeShown + "sub/\" is current directory.\n" + home +
                           "sub/\n"
                           "215 UNIX Type: L8\n"
                           "200 Ok. Parameter was 'hello'.\n"
                           "200 Type set to I.\n"
                           "250 CWD command successful. \"" +
                           homeShown + "\" is current directory.\n" + home +
                           "\n"
                           "501 CWD failed. Cannot accept relative path using dot notation\n"
                           "221 Goodbye.\n";
    EXPECT_EQ(run.out, expected) << run.err;
    ASSERT_TRUE(PumpUntil([&] { return srv.Server().ClientCount() == 0; }));
}

TEST(ClientTools, CurlSession) {
    if (QStandardPaths::findExecutable("curl").isEmpty()) GTEST_SKIP() << "curl is not installed";
    FtpTestServer srv;
    srv.Start();
    QString url = QString("ftp://ann:secret@127.0.0.1:%1/").arg(srv.Port());
    ToolRun run = RunTool("curl", {"-v", "-s", "--max-time", "20", "-Q", "NOOP", url});
    ASSERT_TRUE(run.finished) << run.err;
    std::string log; // curl -v writes the dialogue to stderr
    for (char c : run.err)
        if (c != '\r') log += c;
    std::string home = FtpTestServer::EngineForm(srv.HomeNative());
    for (char& c : home)
        if (c == '\\') c = '/';
    for (const std::string& line : {std::string("< 220 FTP Server ready."), std::string("> USER ann"),
                                    std::string("< 331 Password required for ann."),
                                    std::string("> PASS secret"), std::string("< 230 User ann logged in."),
                                    std::string("> PWD"), "< 257 \"/" + home + "\" is current directory.",
                                    std::string("> NOOP"), std::string("< 200 Ok. Parameter was ''.")})
        EXPECT_NE(log.find(line + "\n"), std::string::npos) << "missing: " << line << "\n" << log;
    // The listing that follows needs the data side; whatever it answers, the session ends cleanly.
    ASSERT_TRUE(PumpUntil([&] { return srv.Server().ClientCount() == 0; }));
}

} // namespace
