// Symbolic links that the sharer put into the shared folder. Clients cannot make links (no
// command makes one). A link is followed as the system follows it, but only as far as the shared
// folder reaches: a path that leads outside through a link (into it, or by ".." after it), or
// into a link that leads nowhere or in a loop, is refused as if it were named outside. Links
// that stay inside work like the entries they point to.
#include "SecurityFixture.h"

#include <unistd.h>

namespace {

class SecuritySymbolicLinks : public SecurityFixture {
protected:
    void SetUp() override {
        SecurityFixture::SetUp();
        QDir(OtherPath()).mkpath(QStringLiteral("emptydir"));
        WriteFile(QStringLiteral("share/sub/inner.txt"), "inner\r\n");
        Link(OtherPath(), "out");                                    // a folder outside
        Link(OtherPath() + "/secret.txt", "outfile");                // a file outside
        Link(OtherPath() + "/created-through-link.txt", "dangling"); // leads nowhere (yet)
        Link("../../shareOther", "sub/up");                          // relative, climbing out
        Link("loop", "loop");                                        // leads to itself
        Link("sub", "in");                                           // stays inside
        Link("hello.txt", "infile");                                 // stays inside
        AllRights();
    }
    void Link(const QString& target, const QString& name) {
        ASSERT_EQ(::symlink(target.toUtf8().constData(), (SharePath() + "/" + name).toUtf8().constData()), 0)
            << name.toStdString();
    }
};

TEST_F(SecuritySymbolicLinks, PathsLeadingOutsideThroughALinkAreRefused) {
    const auto before = Outside();
    const quint16 port = Start();
    auto client = LoggedIn(port);
    const QString noPermission = QStringLiteral("501 CWD failed. No permission");
    const struct {
        const char* line;
        const char* reply; // the start of the reply
    } plain[] = {
        {"SIZE outfile", "501 Permission Denied"},
        {"SIZE out/secret.txt", "501 Permission Denied"},
        {"MDTM outfile", "550 Command failed: No permission."},
        {"MDTM sub/up/secret.txt", "550 Command failed: No permission."},
        {"CWD out", "501 CWD failed. No permission"},
        {"CWD sub/up", "501 CWD failed. No permission"},
        {"CWD loop", "501 CWD failed. No permission"},
        {"DELE out/secret.txt", "550 Cannot delete."},
        {"DELE outfile", "550 Cannot delete."}, // not even the link itself: it stands for outside
        {"RNFR outfile", "500 Cannot RNFR."},
        {"RNFR out/secret.txt", "500 Cannot RNFR."},
        {"MKD out/newdir", "550 '"},
        {"MKD dangling", "550 '"},
        {"RMD out/emptydir", "500 Cannot remove directory."},
        {"RMD sub/up/emptydir", "500 Cannot remove directory."},
    };
    for (const auto& c : plain)
        EXPECT_TRUE(client->Command(c.line).startsWith(QLatin1String(c.reply))) << c.line;
    EXPECT_EQ(client->Command("RNFR hello.txt").left(4), "350 ");
    EXPECT_EQ(client->Command("RNTO out/moved.txt"), "500 Cannot RNTO.");

    // Sent without a data connection: a refusal answers at once, a command that got through
    // would answer "150".
    const std::pair<const char*, const char*> transfers[] = {
        {"RETR outfile", "500 Cannot RETR."},
        {"RETR out/secret.txt", "500 Cannot RETR."},
        {"RETR sub/up/secret.txt", "500 Cannot RETR."},
        {"RETR out/../shareOther/secret.txt", "500 Cannot RETR."}, // ".." after a link: its target's parent
        {"RETR in/../../shareOther/secret.txt", "500 Cannot RETR."},
        {"RETR loop", "500 Cannot RETR."},
        {"LIST out", "451 Failed: No permission."},
        {"NLST out", "451 Failed: No permission."},
        {"LIST sub/up", "451 Failed: No permission."},
        {"LIST out/*.txt", "451 Failed: No permission."},
        {"LIST out/..", "451 Failed: No permission."},
        {"STOR dangling", "501 Permission Denied"}, // would create the file the link names
        {"STOR out/new.txt", "501 Permission Denied"},
        {"STOR outfile", "501 Permission Denied"},
        {"APPE outfile", "500 Cannot APPE."},
        {"APPE dangling", "500 Cannot APPE."},
    };
    for (const auto& [line, refusal] : transfers)
        EXPECT_EQ(client->Command(line), refusal) << line;

    EXPECT_EQ(Outside(), before);
    EXPECT_TRUE(QFileInfo(SharePath() + "/outfile").isSymLink());
}

TEST_F(SecuritySymbolicLinks, LinksThatStayInsideWorkLikeTheirTargets) {
    const quint16 port = Start();
    auto client = LoggedIn(port);
    QStringList replies;
    EXPECT_EQ(client->Download("RETR infile", &replies), "hello\r\n");
    EXPECT_EQ(replies.value(1), "226 File sent ok");
    EXPECT_EQ(client->Download("RETR in/inner.txt"), "inner\r\n");
    EXPECT_EQ(client->Download("RETR in/../hello.txt"), "hello\r\n"); // in is sub: its parent is the share
    EXPECT_EQ(client->Command("SIZE infile"), "213 7");
    EXPECT_TRUE(client->Download("NLST in").contains("inner.txt"));
    EXPECT_EQ(client->Command("CWD in").left(4), "250 ");
    EXPECT_EQ(client->Download("RETR ../hello.txt"), "hello\r\n");
    EXPECT_EQ(client->Download("RETR inner.txt"), "inner\r\n");
    EXPECT_EQ(client->Command("CDUP").left(4), "250 ");
    EXPECT_EQ(client->Command("CDUP"), "501 CWD failed. No permission");
}

TEST_F(SecuritySymbolicLinks, SharedFolderReachedThroughALinkStillConfines) {
    // The shared folder itself named through a link: its inside is the link's target.
    ASSERT_EQ(::symlink(SharePath().toUtf8().constData(), (root.path() + "/shareLink").toUtf8().constData()),
              0);
    folder = root.path() + "/shareLink";
    const quint16 port = Start();
    auto client = LoggedIn(port);
    EXPECT_EQ(client->Download("RETR in/inner.txt"), "inner\r\n");
    EXPECT_EQ(client->Command("RETR out/secret.txt"), "500 Cannot RETR.");
    EXPECT_EQ(client->Command("CWD sub/up"), "501 CWD failed. No permission");
}

TEST_F(SecuritySymbolicLinks, NoCommandMakesALink) {
    const quint16 port = Start();
    auto client = LoggedIn(port);
    const std::pair<const char*, const char*> cases[] = {
        {"SITE SYMLINK hello.txt made", "500 'SITE': command not understood."},
        {"SITE LN hello.txt made", "500 'SITE': command not understood."},
        {"SYMLINK hello.txt made", "500 'SYMLINK': command not understood."},
        {"LINK hello.txt made", "500 'LINK': command not understood."},
    };
    for (const auto& [line, reply] : cases)
        EXPECT_EQ(client->Command(line), reply) << line;
    EXPECT_FALSE(QFileInfo::exists(SharePath() + "/made"));
    // A rename moves the entry: no second name is left behind.
    EXPECT_EQ(client->Command("RNFR hello.txt").left(4), "350 ");
    EXPECT_EQ(client->Command("RNTO made").left(4), "250 ");
    EXPECT_FALSE(QFileInfo::exists(SharePath() + "/hello.txt"));
    EXPECT_FALSE(QFileInfo(SharePath() + "/made").isSymLink());
}

} // namespace
