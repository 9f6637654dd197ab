// Real FTP clients (curl, lftp) over IPv6 (::1): downloads and uploads through EPSV and EPRT.
#include "EventPump.h"
#include "FtpTestServer.h"
#include "Ipv6Loopback.h"
#include "ToolRun.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Bytes of every value, more than one socket buffer's worth.
QByteArray Pattern() {
    QByteArray bytes;
    // The factor 7 is odd, so a run of 256 bytes holds each value once, and i / 256 shifts the
    // next run by one: byte 0 is 0, byte 256 is (1792 + 1) & 255 = 1. Neighbouring runs therefore
    // differ, and a lost or doubled run shows up in the comparison.
    for (int i = 0; i < 300000; ++i)
        bytes.append(static_cast<char>((i * 7 + i / 256) & 255));
    return bytes;
}

// Fixture for transfers by separate client programs. The server's home and the local temporary
// directory each start with one copy of the pattern, and a transfer is checked by reading the file
// that arrives on the other side.
class Ipv6Clients : public ::testing::Test {
protected:
    void SetUp() override {
        // The macro returns from SetUp itself, so it has to stand here and not in a helper. A skip
        // in SetUp also keeps the test body from running, and nothing has been started yet.
        SKIP_WITHOUT_IPV6();
        // Address and command handler are set before Start, so the first connection already meets
        // both.
        srv.Server().Addr = "::1";
        srv.Server().OnClientCommand = [this](TFtpServer&, TFtpCtrlSocket&, TFtpString& keyword, TFtpString&,
                                              TFtpString&) { keywords.insert(keyword); };
        srv.Start();
        ASSERT_TRUE(Write(Home("down.bin"), Pattern()));
        ASSERT_TRUE(Write(Local("up.bin"), Pattern()));
    }
    QString Home(const QString& name) const {
        return QDir(QString::fromStdString(srv.HomeNative())).filePath(name);
    }
    QString Local(const QString& name) const { return QDir(local.path()).filePath(name); }
    // True only if the whole array was accepted. The file closes when f goes out of scope, before
    // a caller can start a client that reads it.
    static bool Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    // The marker text keeps a file that never arrived apart from one that arrived empty.
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The brackets keep the colons of the IPv6 address apart from the colon before the port.
    QString Url(const QString& name) const {
        return QStringLiteral("ftp://ann:secret@[::1]:%1/%2").arg(srv.Port()).arg(name);
    }

    FtpTestServer srv;
    QTemporaryDir local;
    std::set<std::string> keywords; // every command the clients sent
};

TEST_F(Ipv6Clients, CurlDownloadsAndUploadsWithEpsvAndEprt) {
    if (QStandardPaths::findExecutable("curl").isEmpty()) GTEST_SKIP() << "curl is not installed";
    const struct {
        const char* name;
        QStringList mode;
        const char* keyword;
    } modes[] = {
        {"passive", {}, "EPSV"},
        // curl goes on with EPSV over IPv6 even when told to leave it: PASV cannot name the address.
        {"passive, EPSV switched off", {"--disable-epsv"}, "EPSV"},
        {"active", {"-P", "-"}, "EPRT"},
        {"active, named address", {"--ftp-port", "::1"}, "EPRT"},
    };
    // Both names in a round carry the same number, since only the second use increments n:
    // got0.bin with up0.bin, then got1.bin with up1.bin. Fresh names stop the result of an earlier
    // mode from satisfying a later check.
    int n = 0;
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        // Without this, a keyword from the previous mode would count for this one.
        keywords.clear();
        const QString got = Local(QStringLiteral("got%1.bin").arg(n));
        const QString upName = QStringLiteral("up%1.bin").arg(n++);
        // -g makes curl take the brackets in the URL literally instead of as a range. -s with -S
        // drops the progress meter but keeps error text for the failure message. The limit of 50
        // seconds lets curl give up by itself before the 60000 given to RunTool.
        const QStringList common = QStringList{"-g", "-s", "-S", "--max-time", "50"} + m.mode;
        auto down = RunTool("curl", common + QStringList{"-o", got, Url("down.bin")}, 60000);
        EXPECT_EQ(down.exitCode, 0) << down.err;
        EXPECT_EQ(Read(got), Pattern());
        auto up = RunTool("curl", common + QStringList{"-T", Local("up.bin"), Url(upName)}, 60000);
        EXPECT_EQ(up.exitCode, 0) << up.err;
        EXPECT_EQ(Read(Home(upName)), Pattern());
        EXPECT_TRUE(keywords.count(m.keyword)) << "the client used " << m.keyword;
        // PASV and PORT have room for an IPv4 address only, so either of them would be wrong in
        // any mode here.
        EXPECT_FALSE(keywords.count("PASV") || keywords.count("PORT"));
    }
    // The server learns of a closed connection only while events are pumped, so the count needs
    // time to reach zero.
    ASSERT_TRUE(PumpUntil([&] { return srv.Server().ClientCount() == 0; }));
}

TEST_F(Ipv6Clients, LftpDownloadsAndUploadsWithEpsvAndEprt) {
    if (QStandardPaths::findExecutable("lftp").isEmpty()) GTEST_SKIP() << "lftp is not installed";
    const struct {
        const char* name;
        const char* setting;
        const char* keyword;
    } modes[] = {
        {"passive", "set ftp:passive-mode on", "EPSV"},
        {"active", "set ftp:passive-mode off", "EPRT"},
    };
    int n = 0;
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        keywords.clear();
        // A bare name, because the script's lcd moves lftp to the local directory first; the check
        // below reads it back through Local.
        const QString got = QStringLiteral("got%1.bin").arg(n);
        const QString upName = QStringLiteral("lftp%1.bin").arg(n++);
        // cmd:fail-exit makes lftp stop at the first failed command, so a failed get is not hidden
        // by a later put that works. The single arg call with four values fills all places in one
        // pass, so a percent sign in the path is not taken for another place.
        const QString script =
            QStringLiteral("set net:max-retries 2; set net:timeout 20; set net:reconnect-interval-base 1; "
                           "set cmd:fail-exit yes; set ftp:ssl-allow no; %1; lcd %2; get down.bin -o %3; "
                           "put up.bin -o %4; quit")
                .arg(QLatin1String(m.setting), local.path(), got, upName);
        auto run = RunTool(
            "lftp", {"-u", "ann,secret", "-p", QString::number(srv.Port()), "-e", script, "[::1]"}, 60000);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Read(Local(got)), Pattern());
        EXPECT_EQ(Read(Home(upName)), Pattern());
        EXPECT_TRUE(keywords.count(m.keyword)) << "the client used " << m.keyword;
    }
    ASSERT_TRUE(PumpUntil([&] { return srv.Server().ClientCount() == 0; }));
}

} // namespace
