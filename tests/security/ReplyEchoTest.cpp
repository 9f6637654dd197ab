// A reply never carries a control character a client sent: a bare CR in a name (MKD's folder,
// USER's name, any parameter a reply repeats) would start a line of its own at the client, and an
// escape would drive its terminal. Such characters come back as '?', and a folder whose name holds
// one is not made.
#include "SecurityFixture.h"

#include <QDir>

namespace {

using SecurityReplies = SecurityFixture;

TEST_F(SecurityReplies, NoReplyEchoesAControlCharacter) {
    AllRights();
    const quint16 port = Start();
    auto client = LoggedIn(port);
    const struct {
        const char* line;
        const char* reply; // with the control characters as '?'
    } cases[] = {
        {"MKD a\rb", "550 '%1\\a?b': can't create directory."},
        {"MKD x\x1b[2Jy", "550 '%1\\x?[2Jy': can't create directory."},
        {"NOOP 226 fake\rreply", "200 Ok. Parameter was '226 fake?reply'."},
        {"TYPE I\x7f", "500 'TYPE I?': command not understood."},
        {"CWD no\rthere", "501 CWD failed. No such directory"},
        {"USER ann\rnext", "331 Password required for ann?next."},
    };
    const QString home = EnginePath(SharePath());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        client->SendRaw(std::string(c.line) + "\r\n");
        EXPECT_EQ(client->ReadLine(), QString::fromLatin1(c.reply).arg(home).toStdString());
        EXPECT_TRUE(client->NothingBeforeNoop()) << "one reply line, and nothing after it";
    }
    const QStringList made = QDir(SharePath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(made, QStringList{QStringLiteral("sub")}) << "no folder with a control character";
}

} // namespace
