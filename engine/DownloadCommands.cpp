// Downloads: RETR, REST, the sending start-up shared with the listings, and the download handler
// set of the data socket.
//
// Data moves in many blocks per notification, up to a bound so that other clients get their
// turn. A file the engine opened itself goes to the network with the system's zero-copy send; a
// block on that path is what one such send moved. Other streams are read into the data path's own
// buffer. Either way OnRetrDataSent fires after each block has been handed to the network and
// before the next one is read.
#include "DataSide.h"
#include "FileSystem.h"
#include "FtpServer.h"
#include "SocketErrors.h"

#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <utility>

namespace {

// One notification moves at most this much before it lets the event loop run again.
constexpr int64_t BytesPerTurn = 16 << 20;
// The largest single zero-copy send. Small sends measured faster than large ones, with less
// processor time per byte (1 GiB over loopback: 64 KiB sends 1.25-1.74 times the rate of 4 MiB
// sends in interleaved rounds): a send holds the socket for its whole length, and what the
// receiver answers meanwhile waits until it ends.
constexpr size_t ZeroCopyChunk = 64 << 10;
// Block size for the engine's own streams (a listing, or a file without a plain handle).
constexpr size_t EngineBlockSize = 256 << 10;

// Reads a REST argument: blanks before it, an optional sign, then decimal digits, or hexadecimal
// digits after one of the prefixes $, x, X, 0x, 0X; nothing after it.
std::optional<int64_t> ReadRestOffset(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size()) return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        if (value >
            (static_cast<uint64_t>(INT64_MAX) - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base))
            return std::nullopt;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

} // namespace

void TFtpServer::CommandREST(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    Client.LastCommand = ckRest;
    auto offset = ReadRestOffset(Params);
    if (!offset) {
        Client.RestartPos = 0;
        Answer = "501 Syntax error in parameter: '" + Params + "' is not a valid integer value.";
    } else if (*offset < 0) {
        Client.RestartPos = 0;
        Answer = "501 Required byte offset parameter bad or missing.";
    } else {
        Client.RestartPos = *offset;
        Answer = "350 REST supported. Ready to resume at byte offset " + std::to_string(*offset) + ".";
    }
}

void TFtpServer::CommandRETR(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    try {
        Client.LastCommand = ckRetr;
        DataSide::FreeEngineStream(Client);
        Client.FileName = Params;
        std::replace(Client.FileName.begin(), Client.FileName.end(), '/', '\\');
        Client.FilePath = Client.ArgumentPath;
        Client.Transfer.offset = Client.RestartPos;
        Answer = "150 Opening data connection for " + Params + ".";
        bool delayed = false;
        if (OnGetProcessing) OnGetProcessing(*this, Client, delayed);
        if (!delayed) {
            DataSide::OpenDownloadAhead(Client);
            Client.Transfer.startPosted = true;
            PostBeginRetr(Client);
        }
    } catch (const std::exception& e) {
        Answer = std::string("501 Cannot RETR. ") + e.what();
    }
}

void DataSide::OpenDownloadAhead(TFtpCtrlSocket& client) {
    TransferState& t = client.Transfer;
    if (!client.PassiveMode || !client.PassiveConnected || client.FilePath.empty()) return;
    // A file that cannot be opened now is opened again when the transfer starts, which then
    // reports why, after the 150 as ever.
    t.openedAhead = FileSystem::OpenForReading(client.FilePath, &t.openedAheadSize, client.HomeDir);
}

void TFtpServer::StartSending(TFtpCtrlSocket& Client) {
    Client.Transfer.startPosted = false;
    Client.Transfer.downloadClaimed = true;
    Client.TransferAborted = false;
    Client.EndOfData = false;
    Client.TransferError = "Transfer Ok";
    DataSide::StartTransfer(*this, Client, DataSide::HandlerSet::Download, true, true);
}

// ---------------------------------------------------------------------------------------------
// Download handler set

void DataSide::DownloadConnected(TFtpServer& server, TFtpCtrlSocket& client, uint16_t error) {
    TAsyncSocket& data = *client.DataSocket;
    client.DataSessionActive = error == 0;
    client.PassiveMode = false;
    try {
        server.TriggerRetrSessionConnected(client, data, error);
        if (error != 0)
            throw FtpServerException("Client data socket connection error: " + std::to_string(error));
        if (!client.HasOpenedFile && !client.FilePath.empty() && !client.DataStream) {
            int64_t size = client.Transfer.openedAheadSize;
            int fd = std::exchange(client.Transfer.openedAhead, -1);
            if (fd < 0) fd = FileSystem::OpenForReading(client.FilePath, &size, client.HomeDir);
            if (fd < 0)
                throw FtpServerException("Cannot open file " + client.FilePath +
                                         FileSystem::OpenFailureReason(errno));
            const int64_t offset = client.Transfer.offset;
            if (offset > 0 && !FileSystem::SeekTo(fd, offset)) {
                FileSystem::CloseFile(fd);
                throw FtpServerException("Cannot open file " + client.FilePath);
            }
            // Kept as a bare descriptor: sent with the zero-copy send, read only where that fails.
            client.HasOpenedFile = true;
            client.Transfer.downloadFile = fd;
            client.Transfer.fileHandle = fd;
            if (size >= 0) client.Transfer.expectedBytes = std::max<int64_t>(0, size - offset);
        }
    } catch (const std::exception& e) {
        client.TransferAborted = true;
        client.TransferError = e.what();
        server.PostClientMessage(WM_FTPSRV_DATA_FAILED, client);
        return;
    }
    client.ByteCount = 0;
    try {
        PumpDownload(server, client);
    } catch (const std::exception& e) {
        FailDownload(server, client, e.what(), true);
    }
}

void DataSide::DownloadDataSent(TFtpServer& server, TFtpCtrlSocket& client, uint16_t error) {
    if (client.TransferAborted) return;
    try {
        if (error != 0) {
            server.TriggerRetrDataSent(client, *client.DataSocket, error);
            throw FtpServerException("Send: error #" + std::to_string(error));
        }
        PumpDownload(server, client);
    } catch (const std::exception& e) {
        FailDownload(server, client, e.what(), true);
    }
}

void DataSide::FailDownload(TFtpServer& server, TFtpCtrlSocket& client, const std::string& message,
                            bool replyNow) {
    client.TransferError = message;
    client.TransferAborted = true;
    if (replyNow) server.SendAnswer(client, "426 Connection closed; " + message + ".");
    server.PostClientMessage(WM_FTPSRV_DATA_FAILED, client);
}

// Moves blocks until the network takes no more, the stream ends or this turn's share is used.
void DataSide::PumpDownload(TFtpServer& server, TFtpCtrlSocket& client) {
    TAsyncSocket& data = *client.DataSocket;
    TransferState& t = client.Transfer;
    int64_t moved = 0;
    for (;;) {
        if (client.TransferAborted || data.State() != ssConnected) return;
        if (t.sendPos < t.sendEnd) {
            // The rest of a block read earlier.
            int n = data.SendDirect(t.buffer.data() + t.sendPos,
                                    static_cast<int>(std::min<size_t>(t.sendEnd - t.sendPos, INT_MAX)));
            if (n < 0) throw FtpServerException("Send: error #" + std::to_string(data.LastError()));
            t.sendPos += static_cast<size_t>(n);
            moved += n;
            if (t.sendPos < t.sendEnd) {
                data.RequestDataSent();
                return;
            }
            t.sendPos = t.sendEnd = 0;
            server.TriggerRetrDataSent(client, data, 0);
            continue;
        }
        if (moved >= BytesPerTurn) {
            data.RequestDataSent(); // come back on a later turn
            return;
        }
        int64_t block = MoveDownloadBlock(client);
        if (block == -2) {
            data.RequestDataSent(); // the network takes nothing now
            return;
        }
        if (block < 0) {
            // The file ended before the size it had when it was opened (cut short meanwhile, or
            // a read failed): the client did not get the file, so this is no success.
            if (client.HasOpenedFile && t.expectedBytes >= 0 && client.ByteCount < t.expectedBytes) {
                FailDownload(server, client, "Cannot read file " + client.FilePath, false);
                return;
            }
            // End of the stream or no stream: the transfer is complete.
            if (!client.EndOfData) {
                client.EndOfData = true;
                EndDownload(server, client);
            }
            return;
        }
        if (t.sendPos == t.sendEnd) {
            // Moved by the zero-copy send: the block is already with the network.
            moved += block;
            server.TriggerRetrDataSent(client, data, 0);
        }
    }
}

// Every byte has been handed to the network: the connection closes now, and its close sends the
// closing reply right behind the data, so that the client finds both when it next looks. Only
// the reply of the command that started the transfer, still to be sent, must come first.
void DataSide::EndDownload(TFtpServer& server, TFtpCtrlSocket& client) {
    if (client.Transfer.replyDue) {
        server.PostClientMessage(WM_FTPSRV_DATA_DONE, client);
        return;
    }
    GiveBackPassivePort(server, client);
    client.DataSocket->Close();
}

// Starts the next block: gives its size (counted in ByteCount), -1 at the end of the data, or -2
// when the network takes nothing now. A zero-copy block is sent at once; a read block waits in
// the buffer between sendPos and sendEnd.
int64_t DataSide::MoveDownloadBlock(TFtpCtrlSocket& client) {
    TransferState& t = client.Transfer;
    TAsyncSocket& data = *client.DataSocket;
    // The engine's own file ends at the size it had when it was opened: no call is spent on
    // finding its end.
    int64_t left = INT64_MAX;
    if (client.HasOpenedFile && t.downloadFile >= 0 && t.expectedBytes >= 0) {
        left = t.expectedBytes - client.ByteCount;
        if (left <= 0) return -1;
    }
    if (t.fileHandle >= 0 && client.HasOpenedFile) {
        const int64_t n =
            data.SendFile(t.fileHandle, static_cast<size_t>(std::min<int64_t>(ZeroCopyChunk, left)));
        if (n > 0) {
            client.ByteCount += n;
            return n;
        }
        if (n == 0) return -1;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -2;
        if (errno == EINVAL || errno == ENOSYS) {
            t.fileHandle = -1; // no zero-copy for this file or connection (TLS): read it instead
        } else if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) {
            throw FtpServerException("Send: error #" + std::to_string(WinsockErrorFromErrno(errno)));
        } else {
            return -1; // a failed read ends the file
        }
    }
    if (client.HasOpenedFile && t.downloadFile >= 0) {
        // The engine's own file where the zero-copy send cannot be used (TLS without the kernel's).
        const auto size = static_cast<size_t>(std::min<int64_t>(EngineBlockSize, left));
        if (t.buffer.size() < size) t.buffer.resize(EngineBlockSize);
        const int64_t n = FileSystem::ReadSome(t.downloadFile, t.buffer.data(), size);
        if (n <= 0) return -1;
        client.ByteCount += n;
        t.sendPos = 0;
        t.sendEnd = static_cast<size_t>(n);
        return n;
    }
    if (!client.DataStream) return -1;
    // An owner's stream is read in blocks of RcvSize bytes; the engine's own in larger ones.
    size_t size = client.HasOpenedFile ? EngineBlockSize : static_cast<size_t>(std::max(1, client.RcvSize()));
    if (t.buffer.size() < size) t.buffer.resize(size);
    qint64 n = client.DataStream->read(t.buffer.data(), static_cast<qint64>(size));
    if (n <= 0) return -1;
    client.ByteCount += n;
    t.sendPos = 0;
    t.sendEnd = static_cast<size_t>(n);
    return n;
}

void DataSide::DownloadClosed(TFtpServer& server, TFtpCtrlSocket& client, uint16_t error) {
    GiveBackPassivePort(server, client);
    client.DataSessionActive = false;
    client.PassiveStart = false;
    client.PassiveConnected = false;
    client.Transfer.offset = 0;
    client.DataPort = "ftp-data";
    FreeEngineStream(client);
    // A passive connection that came in after a refused download or listing carried nothing:
    // its end is not a transfer's end, and a reply would put the client one reply out of step.
    if (std::exchange(client.Transfer.downloadClaimed, false)) {
        if (client.TransferAborted)
            server.SendAnswer(client, "501 Cannot RETR. " + client.TransferError);
        else if (error != 0)
            server.SendAnswer(client, "501 Cannot RETR. Error #" + std::to_string(error));
        else
            server.SendAnswer(client, "226 File sent ok");
    }
    server.TriggerRetrSessionClosed(client, *client.DataSocket, error);
}

void DataSide::FreeEngineStream(TFtpCtrlSocket& client) {
    if (client.HasOpenedFile) {
        delete client.DataStream;
        client.DataStream = nullptr;
        client.HasOpenedFile = false;
    }
    TransferState& t = client.Transfer;
    if (t.downloadFile >= 0) FileSystem::CloseFile(t.downloadFile);
    if (t.openedAhead >= 0) FileSystem::CloseFile(t.openedAhead);
    t.downloadFile = t.openedAhead = -1;
    t.openedAheadSize = -1;
    t.fileHandle = -1;
    t.expectedBytes = -1;
    t.sendPos = t.sendEnd = 0;
    std::vector<char>().swap(t.buffer);
}
