// Uploads: STOR, APPE, STOU and the upload handler set of the data socket.
//
// Each notification receives many buffers' worth of data, up to a bound so that other clients
// get their turn. OnStorDataAvailable still sees blocks of at most RcvSize bytes, each before it
// is written; an owner's stream is written block by block, the engine's own file in one write
// per received buffer.
#include "DataSide.h"
#include "FileSystem.h"
#include "FtpServer.h"
#include "ListingFormat.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cerrno>

namespace {

constexpr int64_t BytesPerTurn = 16 << 20;
constexpr size_t ReceiveBufferSize = 256 << 10;

bool IsUploadKind(TFtpCommandKind kind) {
    return kind == ckStor || kind == ckAppe || kind == ckStou;
}

void WriteAll(int fd, const char* data, size_t len) {
    if (!FileSystem::WriteAll(fd, data, len)) throw FtpServerException("Stream write error");
}

// The fields every upload command sets before it asks the owner.
void BeginUpload(TFtpCtrlSocket& client) {
    DataSide::FreeEngineStream(client);
    client.HasOpenedFile = false;
    client.TransferAborted = false;
    client.TransferError = "Transfer Ok";
    client.Transfer.connected = false;
    client.Transfer.mayReplace = true;
    client.Transfer.offset = client.RestartPos;
}

} // namespace

// Without the right to delete (asked of the owner as for DELE), an upload may add to the shared
// files but not destroy any: it may not replace an existing file, and a restart offset must be the
// file's end (the resumption of an interrupted upload). With that right an upload may start
// anywhere up to the file's end, but never beyond it.
bool TFtpServer::UploadWouldDestroy(TFtpCtrlSocket& Client, const TFtpString& Path) {
    TFtpString asked = Path;
    bool mayReplace = true;
    TriggerValidateDele(Client, asked, mayReplace);
    Client.Transfer.mayReplace = mayReplace;
    const int64_t size = FileSystem::FileSizeOf(Path, Client.HomeDir);
    if (Client.RestartPos > 0) return size < Client.RestartPos || (!mayReplace && size != Client.RestartPos);
    return !mayReplace && FileSystem::DirEntryExists(Path, Client.HomeDir);
}

void TFtpServer::CommandSTOR(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    try {
        Client.ByteCount = 0;
        Client.LastCommand = ckStor;
        Client.FileName = Params;
        std::replace(Client.FileName.begin(), Client.FileName.end(), '/', '\\');
        BeginUpload(Client);
        const TFtpString path = Client.ArgumentPath; // a name no listing could show was refused
        if (UploadWouldDestroy(Client, path)) {
            Answer = "501 Permission Denied";
            return;
        }
        Client.FilePath = path;
        Client.Transfer.kind = ckStor;
        DataSide::StartTransfer(*this, Client, DataSide::HandlerSet::Upload, false, true);
        Answer = "150 Opening data connection for " + Params + ".";
    } catch (const std::exception& e) {
        Answer = std::string("501 Cannot STOR. ") + e.what();
    }
}

void TFtpServer::CommandAPPE(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    try {
        Client.LastCommand = ckAppe;
        Client.FileName = Params;
        std::replace(Client.FileName.begin(), Client.FileName.end(), '/', '\\');
        BeginUpload(Client);
        Client.FilePath = Client.ArgumentPath;
        Client.Transfer.kind = ckAppe;
        DataSide::StartTransfer(*this, Client, DataSide::HandlerSet::Upload, false, false);
        Client.Transfer.offset = 0; // appends at the end, wherever that is when the file is opened
        Answer =
            "150 APPE supported.  Ready to append file \"" + Params + "\" at offset " +
            std::to_string(std::max<int64_t>(0, FileSystem::FileSizeOf(Client.FilePath, Client.HomeDir))) +
            ".";
    } catch (const std::exception&) {
        Answer = "550 APPE failed.";
    }
}

void TFtpServer::CommandSTOU(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    std::optional<std::string> reserved; // the empty .tmp file that reserves a generated name
    // A refused STOU leaves nothing behind: without the right to upload, no file appears.
    bool accepted = false;
    auto unreserve = [&] {
        if (reserved) FileSystem::RemoveFile(*reserved, Client.HomeDir);
    };
    try {
        Client.LastCommand = ckStou;
        TFtpString proposed;
        TriggerGetUniqueFileName(Client, proposed);
        TFtpString uploadName;
        if (!proposed.empty() &&
            !FileSystem::DirEntryExists(BuildFilePath(Client, Client.Directory, proposed), Client.HomeDir)) {
            uploadName = proposed;
        } else {
            // A new empty FTPxxxx.tmp in the current directory reserves the name; the upload is
            // stored under that name without its extension, which must not exist either.
            reserved = FileSystem::CreateUniqueFile(Client.Directory, "FTP", true, Client.HomeDir);
            if (!reserved) throw FtpServerException("Cannot create a unique file in " + Client.Directory);
            uploadName = reserved->substr(0, reserved->size() - 4);
        }
        Client.FileName = uploadName;
        std::replace(Client.FileName.begin(), Client.FileName.end(), '/', '\\');
        BeginUpload(Client);
        // The generated name meets the check STOR's argument meets, with STOU's reply to an error.
        const PathCheck check{.ask = &TFtpServer::TriggerValidatePut,
                              .kind = ckStou,
                              .refused = "501 Permission Denied",
                              .failed = "501 Cannot STOU. %s"};
        if (PathRefused(Client, check, Client.FileName, Answer)) {
            unreserve();
            return;
        }
        accepted = true;
        Client.FilePath = Client.ArgumentPath;
        Client.Transfer.kind = ckStou;
        DataSide::StartTransfer(*this, Client, DataSide::HandlerSet::Upload, false, true);
        Answer = "150 Opening data connection for " + uploadName + ".";
    } catch (const std::exception& e) {
        if (!accepted) unreserve();
        Answer = std::string("501 Cannot STOU. ") + e.what();
    }
}

// ---------------------------------------------------------------------------------------------
// Upload handler set

void DataSide::UploadConnected(TFtpServer& server, TFtpCtrlSocket& client, uint16_t error) {
    client.DataSessionActive = error == 0;
    client.Transfer.connected = error == 0;
    client.PassiveMode = false;
    server.TriggerStorSessionConnected(client, *client.DataSocket, error);
    if (error != 0) {
        client.TransferAborted = true;
        client.TransferError = "Client data socket connection error: " + std::to_string(error);
    }
}

void DataSide::OpenUploadFile(TFtpCtrlSocket& client) {
    const std::string& path = client.FilePath;
    FileSystem::UploadOpening how;
    how.append = client.Transfer.kind == ckAppe; // APPE writes at the end, whatever it finds there
    how.mustBeNew = client.Transfer.kind == ckStou;
    how.mayReplace = client.Transfer.mayReplace;
    how.offset = how.append ? 0 : client.Transfer.offset;
    int fd = FileSystem::OpenForUpload(path, how, client.HomeDir);
    if (fd < 0) {
        const int error = errno;
        const bool creating = how.append ? !FileSystem::FileExists(path, client.HomeDir) : how.offset == 0;
        throw FtpServerException((creating ? "Cannot create file " : "Cannot open file ") + path +
                                 FileSystem::OpenFailureReason(error));
    }
    auto* file = new QFile;
    file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
    client.DataStream = file;
    client.HasOpenedFile = true;
    client.Transfer.fileHandle = fd;
}

void DataSide::UploadDataAvailable(TFtpServer& server, TFtpCtrlSocket& client, uint16_t error) {
    TAsyncSocket& data = *client.DataSocket;
    TransferState& t = client.Transfer;
    if (t.buffer.size() < ReceiveBufferSize) t.buffer.resize(ReceiveBufferSize);
    const size_t block = static_cast<size_t>(std::max(1, client.RcvSize()));
    int64_t received = 0;
    while (received < BytesPerTurn && data.State() == ssConnected) {
        int n = data.Receive(t.buffer.data(), static_cast<int>(t.buffer.size()));
        if (n <= 0) break;
        received += n;
        if (client.TransferAborted) continue; // bytes after a failure are dropped
        try {
            // Blocks of RcvSize bytes for the owner; runs bound for the engine's file are
            // written together.
            char* p = t.buffer.data();
            size_t left = static_cast<size_t>(n);
            const char* run = nullptr;
            size_t runLen = 0;
            while (left > 0) {
                size_t len = std::min(left, block);
                server.TriggerStorDataAvailable(client, data, p, static_cast<int>(len), error);
                if (!client.HasOpenedFile && !client.FilePath.empty() && !client.DataStream)
                    OpenUploadFile(client);
                if (client.DataStream) {
                    client.ByteCount += static_cast<int64_t>(len);
                    if (client.HasOpenedFile && t.fileHandle >= 0) {
                        if (!run) run = p;
                        runLen += len;
                    } else {
                        if (runLen > 0) WriteAll(t.fileHandle, run, runLen);
                        run = nullptr;
                        runLen = 0;
                        if (client.DataStream->write(p, static_cast<qint64>(len)) != static_cast<qint64>(len))
                            throw FtpServerException("Stream write error");
                    }
                }
                p += len;
                left -= len;
            }
            if (runLen > 0) WriteAll(t.fileHandle, run, runLen);
        } catch (const std::exception& e) {
            client.TransferError = e.what();
            client.TransferAborted = true;
            server.PostClientMessage(WM_FTPSRV_DATA_FAILED, client);
        }
    }
}

void DataSide::UploadClosed(TFtpServer& server, TFtpCtrlSocket& client, uint16_t error) {
    TransferState& t = client.Transfer;
    GiveBackPassivePort(server, client);
    // A connection that ended cleanly before any byte came still stores an (empty) file.
    if (error == 0 && !client.TransferAborted && t.connected && IsUploadKind(t.kind) &&
        !client.HasOpenedFile && !client.DataStream && !client.FilePath.empty()) {
        try {
            OpenUploadFile(client);
        } catch (const std::exception& e) {
            client.TransferAborted = true;
            client.TransferError = e.what();
        }
    }
    client.DataSessionActive = false;
    client.PassiveStart = false;
    client.PassiveConnected = false;
    t.offset = 0;
    client.DataPort = "ftp-data";
    FreeEngineStream(client);
    server.TriggerStorSessionClosed(client, *client.DataSocket, error);

    // The reply follows the kind of upload that ran, whatever the client sent meanwhile.
    TFtpCommandKind kind = t.kind;
    t.kind = ckPort;
    t.connected = false;
    if (!IsUploadKind(kind)) return; // a connection that no upload command claimed
    if (client.TransferAborted)
        server.SendAnswer(client, "426 Connection closed; " + client.TransferError + ".");
    else if (error != 0)
        server.SendAnswer(client, "426 Connection closed; transfer aborted. Error #" + std::to_string(error));
    else if (kind == ckStou)
        server.SendAnswer(client, "250 '" + client.FileName + "': file created.");
    else
        server.SendAnswer(client, "226 File received ok");
}
