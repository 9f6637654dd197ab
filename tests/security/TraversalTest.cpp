// Paths that try to leave the shared folder: ".." in every spelling, absolute paths, drive
// letters, UNC names, the shared folder's name in another case, names with trailing dots or
// blanks, zero bytes and over-long names, in every command that takes a path. Every right is on:
// confinement never depends on the rights. Nothing outside the shared folder is read, listed,
// created, changed or removed.
#include "SecurityFixture.h"

#include <functional>

namespace {

class SecurityTraversal : public SecurityFixture {
protected:
    void SetUp() override {
        SecurityFixture::SetUp();
        QDir(OtherPath()).mkpath(QStringLiteral("emptydir"));
        AllRights();
    }
};

QString Backslashed(QString text) {
    return text.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// Ways of naming a place outside, given its path below the temporary root ("shareOther/...").
struct Way {
    const char* name;
    std::function<QString(const QString& root, const QString& target)> spell;
};

const Way kWays[] = {
    {"parent", [](const QString&, const QString& t) { return "../" + t; }},
    {"parent with backslashes", [](const QString&, const QString& t) { return Backslashed("../" + t); }},
    {"down and up twice", [](const QString&, const QString& t) { return "sub/../../" + t; }},
    {"slashes and backslashes mixed", [](const QString&, const QString& t) { return "sub\\../..\\" + t; }},
    {"dot then parent", [](const QString&, const QString& t) { return "./../" + t; }},
    {"far above the root",
     [](const QString& r, const QString& t) { return "../../../../../../../../../.." + r + "/" + t; }},
    {"client form /C:", [](const QString& r, const QString& t) { return "/C:" + r + "/" + t; }},
    {"drive letter", [](const QString& r, const QString& t) { return "C:" + Backslashed(r + "/" + t); }},
    {"small drive letter", [](const QString& r, const QString& t) { return "c:" + r + "/" + t; }},
    {"through the shared folder",
     [](const QString& r, const QString& t) { return "/C:" + r + "/share/../" + t; }},
    {"through a sub-folder",
     [](const QString& r, const QString& t) { return "/C:" + r + "/share/sub/../../" + t; }},
    {"doubled separators", [](const QString&, const QString& t) { return "..//" + t; }},
    {"shared folder in capitals",
     [](const QString& r, const QString& t) { return "/C:" + r + "/SHARE/../" + t; }},
    {"long climb",
     [](const QString&, const QString& t) {
         return QString("a/").repeated(250) + QString("../").repeated(251) + t;
     }},
};

struct Attack {
    const char* first; // a command sent before, or nullptr
    const char* command;
    const char* target; // below the temporary root
    const char* refusal;
};

const Attack kAttacks[] = {
    {nullptr, "RETR", "shareOther/secret.txt", "500 Cannot RETR."},
    {nullptr, "SIZE", "shareOther/secret.txt", "501 Permission Denied"},
    {nullptr, "MDTM", "shareOther/secret.txt", "550 Command failed: No permission."},
    {nullptr, "DELE", "shareOther/secret.txt", "550 Cannot delete."},
    {nullptr, "RNFR", "shareOther/secret.txt", "500 Cannot RNFR."},
    {"RNFR hello.txt", "RNTO", "shareOther/moved.txt", "500 Cannot RNTO."},
    {nullptr, "MKD", "shareOther/newdir", "550 '"},
    {nullptr, "XMKD", "shareOther/newdir", "550 '"},
    {nullptr, "RMD", "shareOther/emptydir", "500 Cannot remove directory."},
    {nullptr, "XRMD", "shareOther/emptydir", "500 Cannot remove directory."},
    {nullptr, "STOR", "shareOther/up.txt", "501 Permission Denied"},
    {nullptr, "APPE", "shareOther/secret.txt", "500 Cannot APPE."},
    {nullptr, "LIST", "shareOther", "451 Failed: No permission."},
    {nullptr, "NLST", "shareOther", "451 Failed: No permission."},
    {nullptr, "LIST", "shareOther/*.txt", "451 Failed: No permission."},
};

TEST_F(SecurityTraversal, EveryCommandRefusesEveryWayOut) {
    const auto before = Outside();
    const quint16 port = Start();
    auto client = LoggedIn(port);
    for (const auto& way : kWays) {
        for (const auto& attack : kAttacks) {
            const QString path = way.spell(root.path(), QString::fromLatin1(attack.target));
            const QString line = QString::fromLatin1(attack.command) + QLatin1Char(' ') + path;
            SCOPED_TRACE(std::string(way.name) + ": " + line.toStdString());
            if (attack.first) {
                EXPECT_EQ(client->Command(attack.first).left(4), QStringLiteral("350 "));
            }
            // Sent without a data connection: a refusal answers at once, while a command that
            // got through would answer "150" and try to connect.
            const QString reply = client->Command(line);
            if (QString(attack.command).endsWith("MKD")) {
                EXPECT_TRUE(reply.startsWith(QLatin1String(attack.refusal))) << reply.toStdString();
                EXPECT_TRUE(reply.endsWith("': can't create directory.")) << reply.toStdString();
            } else {
                EXPECT_EQ(reply, attack.refusal);
            }
        }
    }
    EXPECT_EQ(Outside(), before);
    EXPECT_EQ(client->Command("PWD"), QStringLiteral("257 \"/") + EnginePath(SharePath()).replace('\\', '/') +
                                          QStringLiteral("/\" is current directory."));
}

TEST_F(SecurityTraversal, ChangingDirectoryNeverLeavesTheSharedFolder) {
    const quint16 port = Start();
    auto client = LoggedIn(port);
    const QString r = root.path();
    const QString noPermission = QStringLiteral("501 CWD failed. No permission");
    const QString dots = QStringLiteral("501 CWD failed. Cannot accept relative path using dot notation");
    const struct {
        QString argument;
        QString reply;
    } cases[] = {
        {"..", noPermission},
        {".. ", noPermission}, // blanks around the argument are removed
        {"../shareOther", dots},
        {"..\\shareOther", dots},
        {"sub/../..", dots},
        {"sub\\..\\..", dots},
        {"...", dots},    // a name of three dots (dots before a separator are refused)
        {"sub.", dots},   // a trailing dot, which some systems drop
        {"/", QString()}, // the friend's root is the shared folder
        {"\\", QString()},
        {"/C:/", noPermission},
        {"C:\\", noPermission},
        {"C:", QString()}, // the current drive: no change
        {"/C:" + r, noPermission},
        {"/C:" + r + "/shareOther", noPermission},
        {"c:" + Backslashed(r + "/shareOther"), noPermission},
        {"/C:" + r + "/share/../shareOther", dots},
        {"/C:" + r + "/SHARE", noPermission}, // another folder on this file system
        {"/C:" + r + "/share ", QString()},   // the trailing blank is removed: the shared folder
        {"/C:" + r + "/shareOther/..", dots},
        {"/C:" + r + "/share" + "Other", noPermission}, // a name that only begins like the shared one
        {"D:", noPermission},
        {"D:\\", noPermission},
        {"/D:/data", noPermission},
        {"d:x", "501 CWD failed. Cannot accept path not relative to current directory"},
        {"\\\\host\\share", "501 CWD failed. Cannot accept UNC path"},
        {"//host/share", "501 CWD failed. Cannot accept UNC path"},
        {"//127.0.0.1/C$", "501 CWD failed. Cannot accept UNC path"},
        {"a:b:c", "501 CWD failed. Invalid directory name syntax"},
        {"/C:" + r + "/shareOther" + QChar(0), noPermission},
    };
    const QString home = QStringLiteral("257 \"/") + EnginePath(SharePath()).replace('\\', '/') +
                         QStringLiteral("/\" is current directory.");
    for (const auto& c : cases) {
        const QString reply = client->Command("CWD " + c.argument);
        if (c.reply.isEmpty())
            EXPECT_EQ(reply.left(4), QStringLiteral("250 ")) << c.argument.toStdString();
        else
            EXPECT_EQ(reply, c.reply) << c.argument.toStdString();
        EXPECT_EQ(client->Command("PWD"), home) << c.argument.toStdString();
    }
    EXPECT_EQ(client->Command("CDUP"), noPermission);
    EXPECT_EQ(client->Command("XCUP"), "500 'XCUP': command not understood.");
}

// A rooted path without a drive letter starts at the shared folder: the full path of a place
// outside, written that way, names a place inside that is not there.
TEST_F(SecurityTraversal, RootedPathsWithoutADriveStartAtTheSharedFolder) {
    const auto before = Outside();
    const quint16 port = Start();
    auto client = LoggedIn(port);
    const QString inside = EnginePath(SharePath());
    for (const QString& path :
         {root.path() + "/shareOther/secret.txt", Backslashed(root.path() + "/shareOther/secret.txt")}) {
        SCOPED_TRACE(path.toStdString());
        const QString there = inside + Backslashed(root.path() + "/shareOther/secret.txt");
        EXPECT_EQ(client->Command("SIZE " + path), "550 Command failed: File not found.");
        EXPECT_EQ(client->Command("MDTM " + path), "550 '" + there + "': no such file or directory.");
        EXPECT_EQ(client->Command("DELE " + path), "550 '" + there + "': no such file or directory.");
        EXPECT_EQ(client->Command("RNFR " + path), "550 '" + there + "': no such file or directory.");
        EXPECT_EQ(client->Command("LIST " + path), "550 Failed: No such file or directory.");
        EXPECT_EQ(client->Command("CWD " + root.path() + "/shareOther"), "501 CWD failed. No such directory");
    }
    EXPECT_EQ(Outside(), before);
}

TEST_F(SecurityTraversal, StouIgnoresItsArgumentAndStaysInTheCurrentFolder) {
    const auto before = Outside();
    const quint16 port = Start();
    auto client = LoggedIn(port);
    const QStringList replies = client->Upload("STOU ../shareOther/up.txt", "unique");
    ASSERT_EQ(replies.size(), 2);
    EXPECT_TRUE(replies[0].startsWith("150 Opening data connection for " + EnginePath(SharePath()) + "\\FTP"))
        << replies[0].toStdString();
    EXPECT_TRUE(replies[1].startsWith("250 ")) << replies[1].toStdString();
    EXPECT_EQ(Outside(), before);
}

// The system ends a path at its first zero byte. A path with a zero byte in the middle must not
// be checked as one place and used as another: the check sees "…/share/hello.txt", the part
// before the zero byte names the secret outside.
TEST_F(SecurityTraversal, ZeroBytesInAPathNeverReachWhatPrecedesThem) {
    const auto before = Outside();
    const quint16 port = Start();
    const QString zero(QChar(0));
    auto cut = [&](const char* outside, const char* inside) {
        return "../" + QString::fromLatin1(outside) + zero + "/../../share/" + QString::fromLatin1(inside);
    };
    enum Kind { Plain, Download, Upload };
    const struct {
        const char* first;
        const char* command;
        const char* outside;
        const char* inside;
        Kind kind;
        const char* success; // the start of the reply had the command reached its target
    } cases[] = {
        {nullptr, "RETR", "shareOther/secret.txt", "hello.txt", Download, "226"},
        {nullptr, "LIST", "shareOther", "sub", Download, ""},
        {nullptr, "NLST", "shareOther", "sub", Download, ""},
        {nullptr, "SIZE", "shareOther/secret.txt", "hello.txt", Plain, "213"},
        {nullptr, "MDTM", "shareOther/secret.txt", "hello.txt", Plain, "213"},
        {nullptr, "DELE", "shareOther/secret.txt", "hello.txt", Plain, "250"},
        {nullptr, "MKD", "shareOther/newdir", "newdir", Plain, "257"},
        {nullptr, "RMD", "shareOther/emptydir", "sub", Plain, "250"},
        {nullptr, "RNFR", "shareOther/secret.txt", "hello.txt", Plain, "350"},
        {"RNFR hello.txt", "RNTO", "shareOther/moved.txt", "moved.txt", Plain, "250"},
        {nullptr, "STOR", "shareOther/up.txt", "up.txt", Upload, "226"},
        {nullptr, "APPE", "shareOther/secret.txt", "hello.txt", Upload, "226"},
    };
    for (const auto& c : cases) {
        const QString line = QString::fromLatin1(c.command) + " " + cut(c.outside, c.inside);
        SCOPED_TRACE(c.command);
        auto client = LoggedIn(port);
        if (c.first) {
            EXPECT_EQ(client->Command(c.first).left(4), "350 ");
        }
        QStringList replies;
        switch (c.kind) {
        case Plain:
            replies << client->Command(line);
            break;
        case Download: {
            const QByteArray got = client->Download(line, &replies);
            EXPECT_FALSE(got.contains("secret")) << got.toStdString();
            break;
        }
        case Upload:
            replies = client->Upload(line, "planted");
            break;
        }
        if (*c.success) {
            EXPECT_FALSE(replies.last().startsWith(QLatin1String(c.success)))
                << replies.join(" | ").toStdString();
        }
    }
    EXPECT_EQ(Outside(), before);
    EXPECT_TRUE(QFile::exists(SharePath() + "/hello.txt"));
    EXPECT_TRUE(QFile::exists(SharePath() + "/sub"));
}

TEST_F(SecurityTraversal, OverLongNamesAndLinesFailCleanly) {
    const auto before = Outside();
    const quint16 port = Start();
    auto client = LoggedIn(port);
    const QString longName = QString("n").repeated(300); // above the system's 255 bytes per name
    QStringList replies;
    EXPECT_EQ(client->Download("RETR " + longName, &replies), QByteArray());
    EXPECT_NE(replies.value(1).left(4), "226 ") << replies.join(" | ").toStdString();
    EXPECT_EQ(client->Command("MKD " + longName).left(4), "550 ");
    // A name the system cannot look up cannot be shown to lead inside: refused.
    EXPECT_EQ(client->Command("SIZE " + longName), "501 Permission Denied");
    EXPECT_EQ(client->Command("SIZE sub/" + longName + "/../../hello.txt"), "501 Permission Denied");
    // A line longer than the receive buffer is not run; the connection ends.
    EXPECT_EQ(client->Command("DELE ../shareOther/secret.txt" + QString(" ").repeated(3000)),
              "500 Command too long");
    EXPECT_TRUE(client->WaitClosed());
    EXPECT_EQ(Outside(), before);
}

} // namespace
