// The access policy: the password, the shared-folder rule, confinement of every path a command
// names, and the five rights read at each decision.
#include "core/AccessPolicy.h"
#include "CoreFixture.h"

#include <QFileInfo>

using AccessPolicyLogin = CoreFixture;

// The fixture's password member stands for the box and is read at each login, so one running
// server serves all the cases. Only the sent text loses its outer blanks: " Secret" arrives as
// "Secret" and no longer equals a box holding " Secret".
TEST_F(AccessPolicyLogin, PasswordIsComparedExactlyAfterTheEngineTrimsBlanks) {
    const struct {
        const char* box;
        const char* sent;
        const char* reply;
    } cases[] = {
        {"Secret", "Secret", "230 User ann logged in."},
        {"Secret", "secret", "530 Login incorrect."},        // letter case counts
        {"Secret", "  Secret  ", "230 User ann logged in."}, // the engine removes the blanks
        {" Secret", " Secret", "530 Login incorrect."},      // a box with a blank can never match
        {"Secret", "Secre", "530 Login incorrect."},
        {"", "", "230 User ann logged in."}, // an empty box admits an empty password
        {"K\xc3\xb6ln", "K\xc3\xb6ln", "230 User ann logged in."},
    };
    const quint16 port = Start();
    for (const auto& c : cases) {
        // Both sides are decoded from UTF-8, so the name with the two bytes C3 B6 is compared as
        // one letter.
        password = QString::fromUtf8(c.box);
        // A new client for each case keeps an earlier login or refusal from influencing the next
        // one.
        ScriptedClient client;
        ASSERT_TRUE(client.ConnectGreeted(port));
        client.Command("USER ann");
        EXPECT_EQ(client.Command(QStringLiteral("PASS ") + QString::fromUtf8(c.sent)), c.reply)
            << "box '" << c.box << "', sent '" << c.sent << "'";
    }
}

TEST_F(AccessPolicyLogin, NoLoginWithoutAFullSharedFolderEvenWithTheRightPassword) {
    // The rule looks at the text of the path and not at where it leads: "/../share" ends in the
    // very folder that is shared and is refused all the same.
    const QString cases[] = {
        QString(),                                 // nothing shared
        QStringLiteral("share"),                   // relative
        QStringLiteral("./share"),                 // relative with a dot
        SharePath() + QStringLiteral("/../share"), // a ".." component
        SharePath() + QStringLiteral("/./sub"),    // a "." component
    };
    const quint16 port = Start();
    for (const QString& shared : cases) {
        folder = shared;
        ScriptedClient client;
        ASSERT_TRUE(client.ConnectGreeted(port));
        // The reply is the same as for a wrong password, so a client cannot tell that the folder
        // setting is at fault.
        EXPECT_EQ(client.LoginReply("ann", password), "530 Login incorrect.") << shared.toStdString();
    }
    // Checked once after the loop, over the log of all the refused logins.
    EXPECT_FALSE(Log().join('\n').contains("is authenticated"));
}

TEST_F(AccessPolicyLogin, LoginStartsInTheSharedFolderUnderAnyUserName) {
    const quint16 port = Start();
    // The empty name is sent as "USER " with nothing behind it. Only the password and the folder
    // decide the login.
    for (const QString& user : {QStringLiteral("ann"), QStringLiteral("")}) {
        ScriptedClient client;
        ASSERT_TRUE(client.ConnectGreeted(port));
        client.Command(QStringLiteral("USER ") + user);
        EXPECT_EQ(client.Command("PASS Secret").left(4), "230 ");
        // The client sees a full path with forward slashes. A share at /tmp/x/share becomes
        // C:\tmp\x\share for the engine and "/C:/tmp/x/share/" in this reply.
        EXPECT_EQ(client.Command("PWD"), QStringLiteral("257 \"/") +
                                             EnginePath(SharePath()).replace('\\', '/') +
                                             QStringLiteral("/\" is current directory."));
    }
}

using AccessPolicyConfinement = CoreFixture;

TEST_F(AccessPolicyConfinement, ChangingDirectoryStaysInsideTheSharedFolder) {
    const quint16 port = Start();
    auto client = LoggedIn(port);
    // A login starts in the shared folder itself, so a single step up already leaves it.
    EXPECT_EQ(client->Command("CDUP"), "501 CWD failed. No permission");
    EXPECT_EQ(client->Command("CWD .."), "501 CWD failed. No permission");
    EXPECT_EQ(client->Command(QStringLiteral("CWD ") + ClientPath(root.path() + "/shareOther")),
              "501 CWD failed. No permission")
        << "a folder whose name only begins with the shared folder's is outside";
    EXPECT_EQ(client->Command("CWD /C:/"), "501 CWD failed. No permission");
    // This works only if the refused changes above left the client where it was, since sub is
    // looked up from the current directory.
    EXPECT_EQ(client->Command("CWD sub").left(4), "250 ");
    EXPECT_EQ(client->Command("CDUP").left(4), "250 ") << "back up to the shared folder itself";
    EXPECT_EQ(client->Command("CDUP"), "501 CWD failed. No permission");
}

TEST_F(AccessPolicyConfinement, SharedFolderWithTrailingSlashAllowsTheSameDirectories) {
    // The step from sub back to the shared folder is the one that matters here: a setting ending
    // in a slash must still match the folder when it is reached without one.
    folder = SharePath() + QLatin1Char('/');
    const quint16 port = Start();
    auto client = LoggedIn(port);
    EXPECT_EQ(client->Command("CWD sub").left(4), "250 ");
    EXPECT_EQ(client->Command("CDUP").left(4), "250 ");
    EXPECT_EQ(client->Command("CDUP"), "501 CWD failed. No permission");
}

TEST_F(AccessPolicyConfinement, FileCommandsCannotReachOutside) {
    // With every right on, a refusal below can come only from the path. With a right off, the test
    // would pass for the wrong reason.
    upload = createDirs = deleteDirs = deleteFiles = rename = true; // rights do not open the way out
    const quint16 port = Start();
    auto client = LoggedIn(port);
    QStringList replies;
    EXPECT_TRUE(client->Download("RETR ../shareOther/secret.txt", &replies).isEmpty());
    // A single reply means the transfer was refused before it was opened.
    EXPECT_EQ(replies, QStringList{"500 Cannot RETR."});
    EXPECT_EQ(client->Command("SIZE ../shareOther/secret.txt"), "501 Permission Denied");
    EXPECT_EQ(client->Command("MDTM ../shareOther/secret.txt"), "550 Command failed: No permission.");
    EXPECT_EQ(client->Command("DELE ../shareOther/secret.txt"), "550 Cannot delete.");
    EXPECT_EQ(client->Command("RNFR ../shareOther/secret.txt"), "500 Cannot RNFR.");
    // Only the end is compared, because the reply begins with the code and the path.
    EXPECT_TRUE(client->Command("MKD ../shareOther/new").endsWith("': can't create directory."));
    EXPECT_EQ(client->Command("RMD ../shareOther"), "500 Cannot remove directory.");
    EXPECT_EQ(client->Upload("STOR ../shareOther/up.txt", "x"), QStringList{"501 Permission Denied"});
    // Emptied so that the reply to RETR cannot be mistaken for one to LIST.
    replies.clear();
    client->Download("LIST ../shareOther", &replies);
    EXPECT_TRUE(replies.contains("451 Failed: No permission.")) << replies.join(" | ").toStdString();
    // The replies alone do not prove that nothing happened, so the disk is checked too: the file
    // is neither deleted nor renamed away, and nothing new has appeared.
    EXPECT_TRUE(QFile::exists(root.path() + "/shareOther/secret.txt"));
    EXPECT_FALSE(QFile::exists(root.path() + "/shareOther/new"));
    EXPECT_FALSE(QFile::exists(root.path() + "/shareOther/up.txt"));
}

TEST_F(AccessPolicyConfinement, DownloadsAndListingsInsideNeedNoRight) {
    const quint16 port = Start();
    auto client = LoggedIn(port);
    QStringList replies;
    EXPECT_EQ(client->Download("RETR hello.txt", &replies), "hello\r\n");
    // value() gives an empty string when there is no second reply, so a refused transfer fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(replies.value(1), "226 File sent ok");
    // The fixture writes hello and CR LF, which makes 7 bytes.
    EXPECT_EQ(client->Command("SIZE hello.txt"), "213 7");
    EXPECT_TRUE(client->Download("NLST").contains("hello.txt"));
}

using AccessPolicyRights = CoreFixture;

// One session is used throughout, and the test only flips members of the fixture between commands.
// A right that was copied at login would fail here. The steps build on each other: up.txt is
// uploaded, renamed to moved.txt and then deleted, and newdir is made and then removed.
TEST_F(AccessPolicyRights, EachRightRefusesWhenOffAndTheNextCommandSucceedsOnceTicked) {
    const quint16 port = Start();
    auto client = LoggedIn(port);

    EXPECT_EQ(client->Upload("STOR up.txt", "data"), QStringList{"501 Permission Denied"});
    EXPECT_EQ(client->Upload("APPE up.txt", "data"), QStringList{"500 Cannot APPE."});
    upload = true;
    EXPECT_EQ(client->Upload("STOR up.txt", "data").value(1), "226 File received ok");
    // Appending needs the same right as storing. The file read back below holds "data" from STOR
    // followed by "more" from APPE.
    EXPECT_EQ(client->Upload("APPE up.txt", "more").value(1), "226 File received ok");
    QFile uploaded(SharePath() + "/up.txt");
    ASSERT_TRUE(uploaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(uploaded.readAll(), "datamore");

    const QString made = client->Command("MKD newdir");
    EXPECT_TRUE(made.startsWith("550 '") && made.endsWith("': can't create directory."))
        << made.toStdString();
    createDirs = true;
    EXPECT_EQ(client->Command("MKD newdir").left(4), "257 ");

    EXPECT_EQ(client->Command("RNFR up.txt"), "500 Cannot RNFR.");
    rename = true;
    EXPECT_EQ(client->Command("RNFR up.txt").left(4), "350 ");
    rename = false; // both rename events read the one box, each at its own decision
    EXPECT_EQ(client->Command("RNTO moved.txt"), "500 Cannot RNTO.");
    rename = true;
    // The rename starts again from its first half, as the RNTO before it was refused. up.txt must
    // still be there under its old name.
    EXPECT_EQ(client->Command("RNFR up.txt").left(4), "350 ");
    EXPECT_EQ(client->Command("RNTO moved.txt").left(4), "250 ");

    EXPECT_EQ(client->Command("DELE moved.txt"), "550 Cannot delete.");
    deleteFiles = true;
    EXPECT_EQ(client->Command("DELE moved.txt").left(4), "250 ");

    EXPECT_EQ(client->Command("RMD newdir"), "500 Cannot remove directory.");
    deleteDirs = true;
    EXPECT_EQ(client->Command("RMD newdir").left(4), "250 ");

    EXPECT_FALSE(QFile::exists(SharePath() + "/moved.txt"));
    EXPECT_FALSE(QFile::exists(SharePath() + "/newdir"));
}

TEST_F(AccessPolicyRights, RenameRightMovesFoldersButNeverTheSharedFolderItself) {
    const quint16 port = Start();
    auto client = LoggedIn(port);
    EXPECT_EQ(client->Command("RNFR sub"), "500 Cannot RNFR.");
    rename = true;
    EXPECT_EQ(client->Command("RNFR sub"), "350 File exists, ready for destination name.");
    // This step has to succeed first, because the loop below uses the new name both as a valid
    // source and in "renamed/..".
    EXPECT_EQ(client->Command("RNTO renamed").left(4), "250 ");
    EXPECT_TRUE(QFileInfo(SharePath() + "/renamed").isDir());
    const QString share = ClientPath(SharePath());
    for (const QString& itself : QStringList{".", share, share + "/", "/", "renamed/.."}) {
        EXPECT_EQ(client->Command("RNFR " + itself), "500 Cannot RNFR.") << itself.toStdString();
        // A valid source is named before each RNTO, so the refusal that follows is due to the
        // destination and not to a missing RNFR.
        EXPECT_EQ(client->Command("RNFR renamed").left(4), "350 ");
        EXPECT_EQ(client->Command("RNTO " + itself), "500 Cannot RNTO.") << itself.toStdString();
    }
    EXPECT_TRUE(QFileInfo(SharePath() + "/renamed").isDir());
}

TEST(AccessPolicyRules, SharedFolderMustBeAFullDrivePath) {
    const struct {
        const char* path;
        bool full;
    } cases[] = {
        {"C:\\Shared", true},    {"c:\\shared\\", true}, {"C:\\", true},        {"C:", false},
        {"C:Shared", false},     {"Shared", false},      {"\\\\srv\\s", false}, {"", false},
        {"C:\\a\\..\\b", false}, {"C:\\a\\.\\b", false}, {"C:\\..", false},     {"C:\\a..b\\", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccessPolicy::IsFullDrivePath(c.path), c.full) << c.path;
    EXPECT_EQ(AccessPolicy::SharedFolderFromText("/home/ann/share"), "C:\\home\\ann\\share");
    // A relative folder turns into empty text, which the table above lists as not full.
    EXPECT_EQ(AccessPolicy::SharedFolderFromText("home/ann"), "");
}

TEST(AccessPolicyRules, PathsAreInsideOnlyBelowTheSharedFolder) {
    // The policy is tested here without a server, on a log that has no receiver.
    ActivityLog log(nullptr);
    QString shared = QStringLiteral("/srv/Share");
    bool uploadBox = false;
    ConsoleSettings settings;
    // The settings are functions over local variables, so changing shared or uploadBox below takes
    // effect at the policy's next question. Both variables have to outlive the policy.
    settings.sharedFolder = [&] { return shared; };
    settings.allowUpload = [&] { return uploadBox; };
    AccessPolicy policy(settings, log);
    // Here ".." is resolved before comparing, unlike in the rule for the shared folder itself.
    // C:\srv\Share\a\..\..\Other\x comes out as C:\srv\Other\x and is outside, while
    // C:\srv\Share\..\Share\x comes out inside.
    const struct {
        const char* path;
        bool inside;
    } cases[] = {
        {"C:\\srv\\Share", true},
        {"C:\\srv\\Share\\", true},
        {"C:\\srv\\Share\\a\\b.txt", true},
        {"c:\\srv\\Share\\x", true}, // the drive letter is not case-sensitive
        {"C:\\srv\\Share\\a\\..\\..\\Other\\x", false},
        {"C:\\srv\\Share\\..\\Share\\x", true},
        {"C:\\srv\\ShareOther\\x", false},
        {"C:\\srv\\share\\x", false}, // names are: on this file system share and Share differ
        {"C:\\srv", false},
        {"D:\\srv\\Share\\x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.IsInsideSharedFolder(c.path), c.inside) << c.path;
        // Starts as true, so a false can only have come from Validate. With Right::None the path
        // alone decides.
        bool allowed = true;
        policy.Validate(AccessPolicy::Right::None, c.path, allowed);
        EXPECT_EQ(allowed, c.inside) << c.path;
    }
    bool allowed = true;
    // The path is inside, so this refusal is due to the upload right alone.
    policy.Validate(AccessPolicy::Right::Upload, "C:\\srv\\Share\\x", allowed);
    EXPECT_FALSE(allowed);
    uploadBox = true;
    // Set again because the refused call left it false, and the next check must not depend on
    // whether Validate ever raises it.
    allowed = true;
    policy.Validate(AccessPolicy::Right::Upload, "C:\\srv\\Share\\x", allowed);
    EXPECT_TRUE(allowed);
    shared = QStringLiteral("/");
    EXPECT_TRUE(policy.IsInsideSharedFolder("C:\\anything\\at\\all")) << "the root covers the whole drive";
    shared.clear();
    EXPECT_FALSE(policy.IsInsideSharedFolder("C:\\anything")) << "an empty shared folder contains nothing";
}
