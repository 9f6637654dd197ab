// The ftp:// link that a friend receives logs in with exactly the nickname and password typed,
// whatever characters they hold: the link is read from the mail as a mail program shows it and
// given to curl, against a server that compares the login.
#include "core/InvitationLink.h"

#include "FtpServer.h"
#include "MailtoMessage.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kCurlLoginDenied = 67;

struct LoginServer {
    TFtpServer server;
    QTemporaryDir home;
    QString expectedUser;
    QString expectedPassword;
    QStringList seenLogins; // "user" + '\n' + "password" for every PASS

    LoginServer() {
        server.Addr = "127.0.0.1";
        server.Port = "0";
        server.OnAuthenticate = [this](TFtpServer&, TFtpCtrlSocket& client, const TFtpString& user,
                                       const TFtpString& password, bool& authenticated) {
            const QString u = QString::fromStdString(user);
            const QString p = QString::fromStdString(password);
            seenLogins << u + QLatin1Char('\n') + p;
            authenticated = u == expectedUser && p == expectedPassword;
            client.HomeDir = (QStringLiteral("C:") +
                              QDir::toNativeSeparators(home.path()).replace('/', '\\') + QStringLiteral("\\"))
                                 .toStdString();
        };
        server.Start();
    }
    ~LoginServer() {
        server.DisconnectAll();
        server.Stop();
    }
    QString port() { return QString::fromStdString(server.ServerSocket->GetXPort()); }
};

// Runs curl on the link without transferring anything: it logs in and leaves. Returns its exit code.
int CurlLogin(const QString& link, QString& errors) {
    QProcess curl;
    QSignalSpy finished(&curl, &QProcess::finished);
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--max-time"),
                QStringLiteral("30"), QStringLiteral("--head"), link + QLatin1Char('/')});
    if (!finished.wait(40000)) {
        curl.kill();
        curl.waitForFinished(5000);
        errors = QStringLiteral("curl did not finish");
        return -1;
    }
    errors = QString::fromLocal8Bit(curl.readAllStandardError());
    return curl.exitStatus() == QProcess::NormalExit ? curl.exitCode() : -1;
}

struct LoginCase {
    const char* name;
    const char* nickname;
    const char* password;
};

void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

class InvitationLogin : public testing::TestWithParam<LoginCase> {};

TEST_P(InvitationLogin, LinkFromTheMailLogsInWithExactlyTheTypedLogin) {
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        GTEST_SKIP() << "curl is not installed";
    LoginServer server;
    InvitationFields fields;
    fields.sender = QStringLiteral("Ann");
    fields.nickname = QString::fromUtf8(GetParam().nickname);
    fields.password = QString::fromUtf8(GetParam().password);
    fields.hostAddress = QStringLiteral("127.0.0.1");
    fields.recipient = QStringLiteral("bob@example.org");
    fields.portText = server.port();
    server.expectedUser = fields.nickname;
    server.expectedPassword = fields.password;

    const MailtoMessage message = MailtoMessage::Read(InvitationLink::MailtoLink(fields));
    const QString ftpLink = message.lines().value(4);
    ASSERT_TRUE(ftpLink.startsWith(QStringLiteral("ftp://"))) << ftpLink.toStdString();

    QString errors;
    const int exitCode = CurlLogin(ftpLink, errors);
    EXPECT_EQ(server.seenLogins,
              QStringList{server.expectedUser + QLatin1Char('\n') + server.expectedPassword})
        << ftpLink.toStdString();
    EXPECT_EQ(exitCode, 0) << ftpLink.toStdString() << ": " << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Characters, InvitationLogin,
    testing::Values(LoginCase{"Plain", "bob", "secret"}, LoginCase{"Ampersand", "b&b", "se&cret"},
                    LoginCase{"Hash", "b#b", "se#cret"}, LoginCase{"Percent", "b%41b", "se%cret%20"},
                    LoginCase{"Question", "b?b", "se?cret"}, LoginCase{"At", "b@b", "se@cret@"},
                    LoginCase{"Colon", "b:b", "se:cret:"}, LoginCase{"Slash", "b/b", "se/cret/"},
                    LoginCase{"AllAtOnce", "b o&b", "&#%?@:/ x"},
                    LoginCase{"Blanks", "Bob Smith", "Friend Pass"},
                    LoginCase{"Semicolon", "bob;type=a", "p;a=b"}),
    [](const testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

TEST(InvitationLoginControl, WrongPasswordIsDenied) {
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        GTEST_SKIP() << "curl is not installed";
    LoginServer server;
    server.expectedUser = QStringLiteral("bob");
    server.expectedPassword = QStringLiteral("right");
    QString errors;
    EXPECT_EQ(CurlLogin(QStringLiteral("ftp://bob:wrong@127.0.0.1:") + server.port(), errors),
              kCurlLoginDenied)
        << errors.toStdString();
}

} // namespace
