// The sharer's files are read, replaced or damaged no further than the rights allow: a link
// swapped in while a transfer waits for its connection leads nowhere outside, a named pipe holds
// nobody up, an upload without the delete right only adds, two transfers never write into one
// file at once, and names that would break a listing's lines are neither listed nor made.
#include "SecurityFixture.h"

#include <QFile>
#include <QTcpSocket>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using SecurityFileIntegrity = SecurityFixture;

QByteArray ReadNative(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Reads a data connection until the server closes it.
QByteArray ReadToEnd(QTcpSocket& data) {
    QByteArray received;
    PumpUntil([&] {
        received += data.readAll();
        return data.state() == QAbstractSocket::UnconnectedState;
    });
    return received + data.readAll();
}

// Sends bytes on a data connection and closes it.
void SendAndClose(QTcpSocket& data, const QByteArray& bytes) {
    data.write(bytes);
    PumpUntil([&] { return data.bytesToWrite() == 0; });
    data.disconnectFromHost();
    PumpUntil([&] { return data.state() == QAbstractSocket::UnconnectedState; });
}

TEST_F(SecurityFileIntegrity, ALinkRenamedOntoAWaitingNameReadsAndWritesNothingOutside) {
    // sub/link leads to share/x/notes.txt; moved up one folder, the same text leads to x/notes.txt
    // beside the shared folder.
    QDir(root.path()).mkpath(QStringLiteral("x"));
    QDir(SharePath()).mkpath(QStringLiteral("x"));
    WriteFile(QStringLiteral("x/notes.txt"), "outside notes\r\n");
    WriteFile(QStringLiteral("share/x/notes.txt"), "inside notes\r\n");
    const struct {
        const char* command;
        bool deleteRight; // with it an upload may replace what it finds; without it, only create
    } cases[] = {{"RETR", false}, {"STOR", false}, {"STOR", true}, {"APPE", false}};
    upload = rename = true;
    const auto before = Outside();
    const quint16 port = Start();
    auto client = LoggedIn(port);
    int round = 0;
    for (const auto& c : cases) {
        deleteFiles = c.deleteRight;
        const QString link = QStringLiteral("sub/link%1").arg(++round);
        const QString waiting = QStringLiteral("wait%1").arg(round);
        ASSERT_EQ(::symlink("../x/notes.txt", (SharePath() + "/" + link).toUtf8().constData()), 0);
        QString failure;
        const quint16 dataPort = client->Passive(&failure);
        ASSERT_NE(dataPort, 0) << failure.toStdString();
        ASSERT_EQ(client->Command(QString::fromLatin1(c.command) + " " + waiting).left(4), "150 ")
            << c.command;
        // While the transfer waits for its connection, the link takes the waiting name.
        ASSERT_EQ(client->Command("RNFR " + link).left(4), "350 ");
        ASSERT_EQ(client->Command("RNTO " + waiting).left(4), "250 ");
        ASSERT_TRUE(QFileInfo(SharePath() + "/" + waiting).isSymLink());
        auto data = ScriptedClient::ConnectData(dataPort, &failure);
        ASSERT_TRUE(data) << failure.toStdString();
        QByteArray received;
        if (QByteArray(c.command) == "RETR")
            received = ReadToEnd(*data);
        else
            SendAndClose(*data, "overwritten\r\n");
        const QString last = client->Reply();
        EXPECT_TRUE(last.startsWith(QLatin1String("501 Cannot RETR. Cannot open file")) ||
                    last.startsWith(QLatin1String("426 Connection closed; Cannot create file")) ||
                    last.startsWith(QLatin1String("426 Connection closed; Cannot open file")))
            << c.command << " " << last.toStdString();
        EXPECT_EQ(received, QByteArray()) << c.command;
        EXPECT_EQ(Outside(), before) << c.command << " delete right " << c.deleteRight;
    }
    EXPECT_EQ(ReadNative(SharePath() + "/x/notes.txt"), "inside notes\r\n");
}

// Opens the other end of a named pipe when the server is still stuck opening it after a long
// while, so that a server that blocks fails the test instead of hanging it.
class PipeRescue {
public:
    explicit PipeRescue(const QString& path) : path_(path.toStdString()) {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) return;
            int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK); // satisfies a reader and a writer
            rescued_ = true;
            if (fd >= 0) ::close(fd);
        });
    }
    ~PipeRescue() { Stop(); }
    // True when the server had to be rescued.
    bool Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        return rescued_;
    }

private:
    std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool rescued_ = false;
    std::thread thread_;
};

TEST_F(SecurityFileIntegrity, ANamedPipeNeverHoldsUpAnotherClient) {
    const QString pipe = SharePath() + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.toUtf8().constData(), 0600), 0);
    upload = deleteFiles = true; // so that STOR and APPE reach the pipe itself
    const quint16 port = Start();
    auto client = LoggedIn(port);
    auto other = LoggedIn(port);
    PipeRescue rescue(pipe);
    QStringList replies;
    EXPECT_EQ(client->Download("RETR pipe", &replies), QByteArray());
    EXPECT_EQ(replies.value(1),
              "501 Cannot RETR. Cannot open file " + EnginePath(pipe) + ": not a regular file");
    EXPECT_EQ(other->Command("NOOP").left(4), "200 ");
    EXPECT_EQ(client->Command("SIZE pipe"), "213 0");
    const std::pair<const char*, const char*> uploads[] = {{"STOR pipe", "426 "}, {"APPE pipe", "426 "}};
    for (const auto& [line, failure] : uploads) {
        const QStringList upReplies = client->Upload(line, "data");
        EXPECT_TRUE(upReplies.value(1).startsWith(QLatin1String(failure)))
            << line << " " << upReplies.join(" | ").toStdString();
        EXPECT_TRUE(upReplies.value(1).endsWith(QLatin1String(": not a regular file.")))
            << upReplies.join(" | ").toStdString();
        EXPECT_EQ(other->Command("NOOP").left(4), "200 ") << line;
    }
    EXPECT_FALSE(rescue.Stop()) << "the server waited for the pipe's other end";
    EXPECT_TRUE(QFileInfo(pipe).exists());
}

QByteArray Bytes(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

TEST_F(SecurityFileIntegrity, WithoutTheDeleteRightAnUploadAddsButNeverDestroys) {
    const QByteArray original = Bytes(100000);
    WriteFile(QStringLiteral("share/big.bin"), original);
    upload = true;
    const quint16 port = Start();
    auto client = LoggedIn(port);
    const QStringList refused{QStringLiteral("501 Permission Denied")};
    const struct {
        const char* rest; // REST sent first, or nothing
        const char* line;
        QByteArray bytes;
    } destroying[] = {
        {nullptr, "STOR big.bin", "replaced"},
        {nullptr, "STOR big.bin", ""},               // would empty it
        {"REST 5", "STOR big.bin", "xx"},            // would overwrite bytes in the middle
        {"REST 0", "STOR big.bin", "xx"},            // from the start
        {"REST 99999", "STOR big.bin", "xx"},        // one byte before the end
        {"REST 1099511627776", "STOR big.bin", "x"}, // a 1 TiB sparse file
        {"REST 1099511627776", "STOR sparse.bin", "x"},
        {"REST 100001", "STOR big.bin", "x"}, // a hole of one byte
    };
    for (const auto& c : destroying) {
        if (c.rest) {
            EXPECT_EQ(client->Command(c.rest).left(4), "350 ") << c.rest;
        }
        EXPECT_EQ(client->Upload(c.line, c.bytes), refused) << (c.rest ? c.rest : "") << " " << c.line;
    }
    EXPECT_EQ(ReadNative(SharePath() + "/big.bin"), original);
    EXPECT_FALSE(QFileInfo::exists(SharePath() + "/sparse.bin"));

    // Adding stays allowed: resuming at the end, appending, and new files.
    EXPECT_EQ(client->Command("REST 100000").left(4), "350 ");
    EXPECT_EQ(client->Upload("STOR big.bin", "more").value(1), "226 File received ok");
    EXPECT_EQ(client->Upload("APPE big.bin", "tail").value(1), "226 File received ok");
    EXPECT_EQ(ReadNative(SharePath() + "/big.bin"), original + "more" + "tail");
    EXPECT_EQ(client->Upload("STOR new.bin", "fresh").value(1), "226 File received ok");
    EXPECT_EQ(client->Upload("STOR new.bin", "again"), refused);
    EXPECT_EQ(ReadNative(SharePath() + "/new.bin"), "fresh");

    // With the delete right an upload replaces, and may restart inside the file but not beyond it.
    deleteFiles = true;
    EXPECT_EQ(client->Upload("STOR new.bin", "replaced").value(1), "226 File received ok");
    EXPECT_EQ(client->Command("REST 2").left(4), "350 ");
    EXPECT_EQ(client->Upload("STOR new.bin", "PL").value(1), "226 File received ok");
    EXPECT_EQ(ReadNative(SharePath() + "/new.bin"), "rePLaced");
    EXPECT_EQ(client->Command("REST 1099511627776").left(4), "350 ");
    EXPECT_EQ(client->Upload("STOR new.bin", "x"), refused);
    EXPECT_EQ(client->Command("REST 9").left(4), "350 ");
    EXPECT_EQ(client->Upload("STOR new.bin", "x"), refused);
    EXPECT_EQ(ReadNative(SharePath() + "/new.bin"), "rePLaced");
}

TEST_F(SecurityFileIntegrity, OneWriterAtATimeAndNoReadingWhileWriting) {
    upload = deleteFiles = true;
    const quint16 port = Start();
    auto writer = LoggedIn(port);
    auto second = LoggedIn(port);
    const struct {
        const char* first;
        const char* then;    // the second client's transfer while the first one writes
        const char* refusal; // the start of its closing reply
        QByteArray result;   // the file once the first upload ended
    } cases[] = {
        {"STOR", "STOR", "426 Connection closed; Cannot create file", "AAAAaaaa"},
        {"APPE", "APPE", "426 Connection closed; Cannot open file", "originalAAAAaaaa"},
        {"STOR", "APPE", "426 Connection closed; Cannot open file", "AAAAaaaa"},
        {"STOR", "RETR", "501 Cannot RETR. Cannot open file", "AAAAaaaa"},
        {"APPE", "RETR", "501 Cannot RETR. Cannot open file", "originalAAAAaaaa"},
    };
    const QString path = SharePath() + "/same.bin";
    for (const auto& c : cases) {
        const std::string label = std::string(c.first) + " then " + c.then;
        WriteFile(QStringLiteral("share/same.bin"), "original");
        QString failure;
        const quint16 dataPort = writer->Passive(&failure);
        ASSERT_NE(dataPort, 0) << failure.toStdString();
        ASSERT_EQ(writer->Command(QString::fromLatin1(c.first) + " same.bin").left(4), "150 ") << label;
        auto data = ScriptedClient::ConnectData(dataPort, &failure);
        ASSERT_TRUE(data) << failure.toStdString();
        data->write("AAAA");
        const QByteArray partial = QByteArray(c.result).chopped(4);
        ASSERT_TRUE(PumpUntil([&] { return ReadNative(path) == partial; })) << label;

        QStringList replies;
        QByteArray received;
        if (QByteArray(c.then) == "RETR")
            received = second->Download("RETR same.bin", &replies);
        else
            replies = second->Upload(QString::fromLatin1(c.then) + " same.bin", "BBBB");
        EXPECT_EQ(replies.value(0).left(4), "150 ") << label;
        EXPECT_TRUE(replies.value(1).startsWith(QLatin1String(c.refusal)))
            << label << " " << replies.join(" | ").toStdString();
        EXPECT_TRUE(replies.value(1).contains(QLatin1String("another transfer is using it"))) << label;
        EXPECT_EQ(received, QByteArray()) << label;

        SendAndClose(*data, "aaaa");
        EXPECT_EQ(writer->Reply(), "226 File received ok") << label;
        EXPECT_EQ(ReadNative(path), c.result) << label;
    }
    // Once the writer is done, the file is everybody's again.
    EXPECT_EQ(second->Download("RETR same.bin"), "originalAAAAaaaa");
}

TEST_F(SecurityFileIntegrity, NamesWithLineBreaksAreNeitherListedNorMade) {
    WriteFile(QStringLiteral("share/fake\n-rw-r--r--   1 ftp      ftp  1 Jan 01 00:00 evil.txt"), "x");
    WriteFile(QStringLiteral("share/bare\rcr.txt"), "x");
    WriteFile(QStringLiteral("share/tab\there.txt"), "x");
    WriteFile(QStringLiteral("share/del\x7f.txt"), "x");
    upload = rename = true;
    const quint16 port = Start();
    auto client = LoggedIn(port);
    for (const char* line : {"LIST", "NLST", "NLST *", "LIST *.txt", "LIST -la", "NLST *.txt"}) {
        const QByteArray listing = client->Download(line);
        EXPECT_TRUE(listing.contains("hello.txt")) << line;
        for (const char* hidden : {"fake", "evil", "bare", "cr.txt", "tab", "del"})
            EXPECT_FALSE(listing.contains(hidden)) << line << " shows " << hidden;
        EXPECT_EQ(listing.count('\r'), listing.count('\n')) << line;
    }
    const QStringList before = QDir(SharePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(client->Upload("STOR up\rload.txt", "x"), QStringList{"501 Permission Denied"});
    EXPECT_EQ(client->Upload("STOR tab\tname.txt", "x"), QStringList{"501 Permission Denied"});
    EXPECT_EQ(client->Upload("APPE a\rb.txt", "x"), QStringList{"500 Cannot APPE."});
    EXPECT_EQ(client->Command("RNFR hello.txt").left(4), "350 ");
    EXPECT_EQ(client->Command("RNTO x\ry.txt"), "500 Cannot RNTO.");
    EXPECT_EQ(QDir(SharePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

} // namespace
