// The access password never appears in the log (pane and brindle-share's standard output are the
// same lines), in the replies, in its stored form, or in an error message about storing it.
#include "SecurityFixture.h"

#include "core/PasswordStore.h"

namespace {

using SecurityPassword = SecurityFixture;

TEST_F(SecurityPassword, NeverInTheLogWhateverWayTheClientSendsIt) {
    password = QStringLiteral("Tr0ub4dor&3");
    const QString pw = password;
    const QString lines[] = {
        "PASS " + pw,          "pass " + pw,           "Pass " + pw,
        "   PASS " + pw,       "\tPASS\t" + pw,        "PASS    " + pw + "   ",
        "PASS:" + pw,
        "PASS " + pw + "x", // wrong passwords that hold the right one
        "PASS x" + pw,         "PASS " + pw.toLower(), "PASS " + pw + QChar(0) + "x",
        "PASS " + pw + "\x01",
    };
    const quint16 port = Start();
    {
        ScriptedClient telnet; // telnet escapes (IAC IP, IAC NOP) around the keyword
        ASSERT_TRUE(telnet.ConnectGreeted(port));
        telnet.Command(QStringLiteral("USER ann"));
        telnet.Send(QByteArray("\xff\xf4"
                               "P\xff\xf1"
                               "ASS ") +
                    pw.toUtf8() + "\r\n");
        EXPECT_EQ(telnet.Reply(), "230 User ann logged in.");
        telnet.Close();
    }
    for (const QString& line : lines) {
        ScriptedClient client;
        ASSERT_TRUE(client.ConnectGreeted(port));
        client.Command(QStringLiteral("USER ann"));
        const QString reply = client.Command(line);
        EXPECT_FALSE(reply.contains(pw, Qt::CaseInsensitive)) << reply.toStdString();
        client.Command(line); // once more after the login or its refusal
        client.Close();
    }
    {
        ScriptedClient early; // before USER
        ASSERT_TRUE(early.ConnectGreeted(port));
        early.Command("PASS " + pw);
        early.Close();
    }
    ASSERT_TRUE(PumpUntil([&] { return server.ClientCount() == 0; }));
    const QString log = Log().join('\n');
    EXPECT_TRUE(log.contains("is authenticated")) << "the right password was sent";
    EXPECT_FALSE(log.contains(pw, Qt::CaseInsensitive)) << log.toStdString();
    EXPECT_FALSE(log.contains("r0ub4dor")) << log.toStdString();
}

TEST(SecurityPasswordStore, SealedFormAndStorageErrorsHoldNoPassword) {
    PasswordStore::setCredentialStoreEnabled(false);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pw = QStringLiteral("Tr0ub4dor&3");
    PasswordStore store(dir.path() + "/Brindle.key");
    const QString sealed = store.seal(pw);
    EXPECT_TRUE(sealed.startsWith(PasswordStore::SealedPrefix));
    EXPECT_FALSE(sealed.contains(pw));
    EXPECT_FALSE(QByteArray::fromBase64(sealed.mid(4).toLatin1()).contains(pw.toUtf8()));
    EXPECT_EQ(store.open(sealed), pw);

    // A key that cannot be kept: the error (shown in the error box) names the file, not the password.
    PasswordStore nowhere(dir.path() + "/missing/folder/Brindle.key");
    try {
        nowhere.seal(pw);
        ADD_FAILURE() << "the key could not be kept";
    } catch (const std::exception& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("Unable to write to ")) << error.what();
        EXPECT_FALSE(QString::fromUtf8(error.what()).contains(pw)) << error.what();
    }
}

} // namespace
