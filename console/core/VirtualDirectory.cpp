/*
 * Serves a made-up folder from memory by swapping a client's DataStream for a buffer. The listing
 * and download callbacks compare the upper-cased client path with the constants and leave other
 * paths alone. When they match, GiveStream installs the buffer and sets UserData to 1, and
 * ReleaseStream later uses that mark to know which streams to free.
 */
#include "VirtualDirectory.h"

#include "ActivityLog.h"
#include "FtpCtrlSocket.h"
#include "LogLines.h"

#include <QBuffer>
#include <algorithm>
#include <cctype>

namespace {

TFtpString upper(TFtpString text) {
    // The unsigned char parameter matters: toupper is undefined for negative values, which a plain
    // char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool startsWith(const TFtpString& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

QByteArray VirtualDirectory::RootEntry() {
    return QByteArrayLiteral("drwxrwxrwx   1 ftp      ftp            0 Apr 30 19:00 VIRTUAL\r\n");
}

QByteArray VirtualDirectory::DetailedListing() {
    return QByteArrayLiteral("-rwxrwxrwx   1 ftp      ftp            0 Apr 30 19:00 FORBIDEN\r\n"
                             "-rwxrwxrwx   1 ftp      ftp            0 Apr 30 19:00 TEST\r\n"
                             "drwxrwxrwx   1 ftp      ftp            0 Apr 30 19:00 SOME DIR\r\n");
}

QByteArray VirtualDirectory::NameListing() {
    return QByteArrayLiteral("FORBIDEN\r\nTEST\r\n");
}

QByteArray VirtualDirectory::GeneratedFile(const TFtpString& filePath) {
    return QByteArrayLiteral("This is a file created on the fly by the FTP server\r\n"
                             "It could result of a query to a database or anything else.\r\n"
                             "The request was: '") +
           QByteArray::fromStdString(filePath) + QByteArrayLiteral("'\r\n");
}

VirtualDirectory::VirtualDirectory(ActivityLog& log) : log_(log) {}

void VirtualDirectory::AlterDirectory(TFtpCtrlSocket& client, bool detailed) {
    // A name-only listing is left as it is, and so is a client without a stream, since there is
    // nothing to append to.
    if (!detailed || upper(client.Directory) != kRoot || !client.DataStream) return;
    QIODevice* stream = client.DataStream;
    // The entry goes at the end, then the old position is restored so that whoever reads the
    // stream next starts where they would have without it.
    const qint64 position = stream->pos();
    stream->seek(stream->size());
    stream->write(RootEntry());
    stream->seek(position);
}

void VirtualDirectory::BuildDirectory(TFtpCtrlSocket& client, bool detailed) {
    // An exact match, unlike the prefix test for downloads, so a folder below this one gets no
    // generated listing.
    if (upper(client.Directory) != kFolder) return;
    log_.add(LogLines::VirtualDir(LogLines::TimeStamp()));
    GiveStream(client, detailed ? DetailedListing() : NameListing());
}

void VirtualDirectory::RetrSessionConnected(TFtpCtrlSocket& client) {
    const TFtpString path = upper(client.FilePath);
    // Must come before the folder test, because a forbidden path also begins with kFolder and
    // would otherwise be served. As a prefix it also refuses C:\VIRTUAL\FORBIDEN2.
    if (startsWith(path, kForbiddenPrefix)) throw FtpServerException(kRefusal);
    if (!startsWith(path, kFolder)) return;
    log_.add(LogLines::VirtualFile(LogLines::TimeStamp()));
    GiveStream(client, GeneratedFile(client.FilePath));
}

void VirtualDirectory::ReleaseStream(TFtpCtrlSocket& client) {
    // Clearing UserData at the end makes a second call do nothing. When HasOpenedFile is set, the
    // stream is not deleted and only the mark goes.
    if (client.UserData != 1) return;
    if (!client.HasOpenedFile) {
        delete client.DataStream;
        client.DataStream = nullptr;
    }
    client.UserData = 0;
}

void VirtualDirectory::GiveStream(TFtpCtrlSocket& client, const QByteArray& content) {
    client.UserData = 1;
    // Any earlier stream is freed before it is replaced. HasOpenedFile is set to false because
    // ReleaseStream deletes the buffer only in that case.
    delete client.DataStream;
    client.DataStream = nullptr;
    client.HasOpenedFile = false;
    auto* buffer = new QBuffer;
    buffer->setData(content);
    buffer->open(QIODevice::ReadOnly);
    client.DataStream = buffer;
}
