// A friend without the upload right creates no file, not even the empty file that reserves the
// name of a STOU upload, and changes none through the data connection of a refused upload.
#include "SecurityFixture.h"

namespace {

using SecurityRights = SecurityFixture;

TEST_F(SecurityRights, RefusedUploadsLeaveNoFileBehind) {
    const QStringList before = QDir(SharePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const quint16 port = Start();
    auto client = LoggedIn(port);
    const std::pair<const char*, const char*> cases[] = {
        {"STOU", "501 Permission Denied"},
        {"STOR up.txt", "501 Permission Denied"},
        {"APPE up.txt", "500 Cannot APPE."},
    };
    for (int round = 0; round < 3; ++round)
        for (const auto& [line, refusal] : cases)
            EXPECT_EQ(client->Upload(line, "data"), QStringList{refusal}) << line;
    EXPECT_EQ(QDir(SharePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    upload = true;
    EXPECT_EQ(client->Upload("STOU", "data").value(1).left(4), "250 ");
    EXPECT_EQ(QDir(SharePath()).entryList(QStringList{"FTP*"}, QDir::Files).size(), 2)
        << "an accepted STOU keeps its reserving .tmp file beside the upload";
}

TEST_F(SecurityRights, ARefusedUploadsDataConnectionWritesIntoNoFile) {
    // The refused command's data connection must not reach the file the last download named.
    QFile shared(SharePath() + QStringLiteral("/kept.txt"));
    ASSERT_TRUE(shared.open(QIODevice::WriteOnly));
    shared.write("kept");
    shared.close();
    const quint16 port = Start();
    auto client = LoggedIn(port);
    ASSERT_EQ(client->Download(QStringLiteral("RETR kept.txt")), "kept");
    for (const auto& [line, refusal] :
         {std::pair{"STOR up.txt", "501 Permission Denied"}, std::pair{"APPE up.txt", "500 Cannot APPE."}}) {
        SCOPED_TRACE(line);
        // The connection comes first and sends at once; the refusal closes it unread.
        QString failure;
        const quint16 passive = client->Passive(&failure);
        ASSERT_NE(passive, 0) << failure.toStdString();
        auto data = ScriptedClient::ConnectData(passive, &failure);
        ASSERT_TRUE(data) << failure.toStdString();
        ASSERT_TRUE(PumpUntil([&] { return server.Client(0) && server.Client(0)->PassiveConnected; }));
        data->write("overwritten");
        PumpUntil([&] { return data->bytesToWrite() == 0; });
        EXPECT_EQ(client->Command(QString::fromLatin1(line)), QString::fromLatin1(refusal));
        EXPECT_FALSE(server.Client(0)->PassiveConnected);
        EXPECT_TRUE(PumpUntil([&] { return data->state() == QAbstractSocket::UnconnectedState; }));
        ASSERT_TRUE(shared.open(QIODevice::ReadOnly));
        EXPECT_EQ(shared.readAll(), "kept");
        shared.close();
    }
}

} // namespace
