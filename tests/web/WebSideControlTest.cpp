// The web page beside the window's FTP server: it runs only on a port that was given and could be
// opened, says so in the log either way, and its stop ends every browser session.
#include "WebSideControl.h"
#include "EventPump.h"
#include "FtpServer.h"
#include "core/ConsoleCore.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class WebSideFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        qputenv("XDG_CONFIG_HOME", root.path().toUtf8()); // the self-signed certificate goes here
        const QString folder = root.path();
        ConsoleSettings settings;
        settings.sharedFolder = [folder] { return folder; };
        settings.password = [] { return QStringLiteral("Secret"); };
        core = std::make_unique<ConsoleCore>(ftp, settings, StartSettings{}, StatusView{},
                                             [this](const QStringList& lines) { log << lines; });
        ftp.Addr = "127.0.0.1";
        control = std::make_unique<WebSideControl>(*core, ftp, [this] { return portText; });
    }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    QStringList Log() {
        core->log().flush();
        return log;
    }

    QTemporaryDir root;
    TFtpServer ftp;
    QStringList log;
    QString portText;
    std::unique_ptr<ConsoleCore> core;
    std::unique_ptr<WebSideControl> control;
};

TEST_F(WebSideFixture, RunsOnTheGivenPortAndStopsWithTheServer) {
    QTcpServer probe; // a port the system says is free now
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    portText = QString::number(probe.serverPort());
    probe.close();
    control->Start();
    ASSERT_TRUE(control->Running()) << Log().join('\n').toStdString();
    EXPECT_EQ(control->PortText(), portText);
    EXPECT_EQ(Log().filter(QStringLiteral("! Web page for browsers on port ") + portText).size(), 1);
    control->Stop();
    EXPECT_FALSE(control->Running());
    EXPECT_EQ(control->PortText(), QString());
}

TEST_F(WebSideFixture, NoPortOrATakenPortLeavesItOffAndSaysWhy) {
    for (const QString& none : {QString(), QStringLiteral("0"), QStringLiteral("abc")}) {
        portText = none;
        control->Start();
        EXPECT_FALSE(control->Running()) << none.toStdString();
    }
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    portText = QString::number(holder.serverPort());
    control->Start();
    EXPECT_FALSE(control->Running());
    EXPECT_EQ(
        Log().filter(QStringLiteral("! Web page for browsers could not start: port ") + portText).size(), 1)
        << Log().join('\n').toStdString();
}

} // namespace
