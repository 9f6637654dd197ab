// The built-in virtual directory: its listings and generated files byte for byte, the refusal of
// the forbidden name, and the clean-up of the streams it hands out.
#include "core/VirtualDirectory.h"
#include "CoreFixture.h"
#include "FtpCtrlSocket.h"

#include <QBuffer>

namespace {

const QByteArray kRootEntry = "drwxrwxrwx   1 ftp      ftp            0 Apr 30 19:00 VIRTUAL\r\n";
const QByteArray kDetailed = "-rwxrwxrwx   1 ftp      ftp            0 Apr 30 19:00 FORBIDEN\r\n"
                             "-rwxrwxrwx   1 ftp      ftp            0 Apr 30 19:00 TEST\r\n"
                             "drwxrwxrwx   1 ftp      ftp            0 Apr 30 19:00 SOME DIR\r\n";
const QByteArray kNames = "FORBIDEN\r\nTEST\r\n";

QByteArray Generated(const char* path) {
    return QByteArray("This is a file created on the fly by the FTP server\r\n"
                      "It could result of a query to a database or anything else.\r\n"
                      "The request was: '") +
           path + "'\r\n";
}

QByteArray StreamContent(TFtpCtrlSocket& client) {
    EXPECT_NE(client.DataStream, nullptr);
    return client.DataStream ? client.DataStream->readAll() : QByteArray();
}

} // namespace

TEST(VirtualDirectory, ListingsAndFilesAreMadeInMemoryAndFreedAfterwards) {
    QStringList lines;
    ActivityLog log([&](const QStringList& batch) { lines << batch; });
    VirtualDirectory virtualDir(log);
    TFtpCtrlSocket client;

    client.Directory = "c:\\virtual\\"; // the test ignores letter case
    virtualDir.BuildDirectory(client, true);
    EXPECT_EQ(client.UserData, 1);
    EXPECT_EQ(StreamContent(client), kDetailed);
    virtualDir.BuildDirectory(client, false); // replaces (and frees) the previous stream
    EXPECT_EQ(StreamContent(client), kNames);
    virtualDir.ReleaseStream(client);
    EXPECT_EQ(client.DataStream, nullptr);
    EXPECT_EQ(client.UserData, 0);

    client.FilePath = "C:\\VIRTUAL\\Sub\\Test";
    virtualDir.RetrSessionConnected(client);
    EXPECT_EQ(StreamContent(client), Generated("C:\\VIRTUAL\\Sub\\Test")) << "the path as it stands";
    virtualDir.ReleaseStream(client);

    for (const char* forbidden : {"C:\\VIRTUAL\\FORBIDEN", "c:\\virtual\\forbiden.txt"}) {
        client.FilePath = forbidden;
        try {
            virtualDir.RetrSessionConnected(client);
            ADD_FAILURE() << forbidden << " was not refused";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Access prohibed !");
        }
        EXPECT_EQ(client.DataStream, nullptr);
    }

    client.FilePath = "C:\\VIRTUALX\\TEST"; // not below the folder
    virtualDir.RetrSessionConnected(client);
    EXPECT_EQ(client.DataStream, nullptr);
    client.Directory = "C:\\VIRTUAL\\SOME DIR\\";
    virtualDir.BuildDirectory(client, true);
    EXPECT_EQ(client.DataStream, nullptr);
    EXPECT_EQ(client.UserData, 0);

    log.flush();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("! VIRTUAL DIR"));
    EXPECT_TRUE(lines[2].endsWith("! VIRTUAL FILE"));
}

TEST(VirtualDirectory, RootEntryIsAppendedToDetailedListingsOfTheRootOnly) {
    ActivityLog log(nullptr);
    VirtualDirectory virtualDir(log);
    TFtpCtrlSocket client;
    QBuffer listing;
    listing.setData("drwxr-xr-x   1 ftp      ftp            0 Jan 01 00:00 home\r\n");
    listing.open(QIODevice::ReadWrite);
    client.DataStream = &listing;

    client.Directory = "C:\\";
    virtualDir.AlterDirectory(client, false);
    EXPECT_EQ(listing.data().count("VIRTUAL"), 0) << "a name listing gets nothing";
    virtualDir.AlterDirectory(client, true);
    EXPECT_TRUE(listing.data().endsWith(kRootEntry));
    EXPECT_EQ(listing.pos(), 0) << "the listing is still sent from its start";
    client.Directory = "C:\\home\\";
    const QByteArray before = listing.data();
    virtualDir.AlterDirectory(client, true);
    EXPECT_EQ(listing.data(), before);
    client.DataStream = nullptr;
}

// Sharing the root of the file system (drive C in the engine's terms) makes the virtual folder
// reachable; it exists only in memory. Being on no disk, it cannot be entered with CWD, which
// enters only folders that are there; its files are served by their paths.
using VirtualDirectoryServed = CoreFixture;

TEST_F(VirtualDirectoryServed, FriendSeesTheVirtualFolderAndDownloadsItsFiles) {
    folder = QStringLiteral("/");
    const quint16 port = Start();
    auto client = LoggedIn(port);

    EXPECT_TRUE(client->Download("LIST").endsWith(kRootEntry));
    EXPECT_FALSE(client->Download("NLST").contains("VIRTUAL"));
    EXPECT_EQ(client->Command("CWD VIRTUAL"), "501 CWD failed. No such directory");
    QStringList replies;
    EXPECT_EQ(client->Download("RETR VIRTUAL/TEST", &replies), Generated("C:\\VIRTUAL\\TEST"));
    EXPECT_EQ(replies, (QStringList{"150 Opening data connection for VIRTUAL/TEST.", "226 File sent ok"}));
    replies.clear();
    EXPECT_TRUE(client->Download("RETR /VIRTUAL/FORBIDEN.TXT", &replies).isEmpty());
    EXPECT_EQ(replies, (QStringList{"150 Opening data connection for /VIRTUAL/FORBIDEN.TXT.",
                                    "501 Cannot RETR. Access prohibed !"}));
    const QString log = Log().join('\n');
    EXPECT_EQ(log.count("! VIRTUAL FILE"), 1);
}

TEST_F(VirtualDirectoryServed, StreamPreparedForADataConnectionThatNeverOpensIsFreedWhenTheClientLeaves) {
    folder = QStringLiteral("/");
    const quint16 port = Start();
    auto client = LoggedIn(port);
    client->Command("PASV"); // and no data connection ever comes
    client->Command("RETR VIRTUAL/TEST");
    client->Close();
    ASSERT_TRUE(PumpUntil([&] { return server.ClientCount() == 0; }));
    // Under the address sanitizer a stream left behind is reported as a leak.
}
