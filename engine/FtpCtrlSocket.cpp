#include "FtpCtrlSocket.h"

#include "PathRules.h"
#include "ResolvedPath.h"

#include <QIODevice>
#include <cstring>
#include <unistd.h>

TFtpCtrlSocket::TFtpCtrlSocket() : DataSocket(std::make_unique<TAsyncSocket>("DataSocket")) {
    Directory = HomeDir;
    SetRcvSize(2048);
    SetReadsInEveryNotification(true); // the line reader always reads what has come
    SetDataSentOnlyAfterWaiting(true); // only a close after QUIT waits for replies to go out
}

TFtpCtrlSocket::~TFtpCtrlSocket() {
    BeginDestroy(); // no events from here on
    LineBufferCount = 0;
    SetRcvSize(0);
    DataSocket.reset();
    if (HasOpenedFile) {
        delete DataStream;
        DataStream = nullptr;
        HasOpenedFile = false;
    }
    if (Transfer.downloadFile >= 0) ::close(Transfer.downloadFile);
    if (Transfer.openedAhead >= 0) ::close(Transfer.openedAhead);
}

void TFtpCtrlSocket::SetRcvSize(int newSize) {
    if (LineBufferCount != 0) throw EFtpCtrlSocketException("Data in buffer, can't change size");
    // Seven bytes is what CutLines copies for its internal line: "OVER", CR, LF and the zero byte.
    // Size 0 is allowed and releases the buffer.
    if (newSize != 0 && newSize < 7)
        throw EFtpCtrlSocketException("Receive buffer size must be at least 7 bytes");
    if (FRcvSize < 0) FRcvSize = 0;
    if (newSize == FRcvSize) return;
    LineBuffer.clear();
    LineBuffer.shrink_to_fit();
    FRcvSize = newSize;
    if (FRcvSize > 0) LineBuffer.assign(static_cast<size_t>(FRcvSize), 0);
}

void TFtpCtrlSocket::SetHSocket(int handle) {
    TAsyncSocket::SetHSocket(handle);
    FPeerAddr = TAsyncSocket::PeerAddr();
}

std::string TFtpCtrlSocket::PeerAddr() {
    return FPeerAddr;
}

void TFtpCtrlSocket::TriggerSessionConnected(uint16_t errCode) {
    FPeerAddr = TAsyncSocket::PeerAddr();
    TAsyncSocket::TriggerSessionConnected(errCode);
}

void TFtpCtrlSocket::FireCommand(char* CmdBuf, int CmdLen) {
    if (OnCommand) OnCommand(*this, CmdBuf, CmdLen);
}

void TFtpCtrlSocket::BeginSession() {
    SessionStart = QDateTime::currentDateTimeUtc();
    Guard.sessionStart = Guard.lastCommand = ClientGuard::Clock::now();
    LastCommandTime = QDateTime();
    CommandCount = 0;
    FtpState = ftpcWaitingUserCode;
    SendReplyLine(Banner);
}

void TFtpCtrlSocket::SendReplyLine(const TFtpString& Text) {
    SendStr(Text + "\r\n");
}

void TFtpCtrlSocket::SetDirectory(const TFtpString& NewDir) {
    Directory = FtpPath::ApplyDirectory(Directory, NewDir);
}

bool TFtpCtrlSocket::IsInsideHomeDir(const TFtpString& Path) const {
    // As text, and where the system would lead the path through symbolic links.
    return FtpPath::IsInsideHomeDir(Path, HomeDir) && ResolvedPath::StaysInside(Path, HomeDir);
}

bool TFtpCtrlSocket::TriggerDataAvailable(uint16_t) {
    if (FRcvSize < 7) return false; // no line buffer (being destroyed): let the socket drop the bytes
    if (CommandsHeld()) {
        SetReadPaused(true);
        return true;
    }
    // One byte stays free for the closing zero: with a size of 2048 and 100 bytes held, at most
    // 1947 are requested.
    int len = Receive(LineBuffer.data() + LineBufferCount, FRcvSize - LineBufferCount - 1);
    if (len <= 0) return true;
    LineBufferCount += len;
    LineBuffer[static_cast<size_t>(LineBufferCount)] = 0;
    CutLines();
    return true;
}

void TFtpCtrlSocket::TriggerDataSent(uint16_t errCode) {
    TAsyncSocket::TriggerDataSent(errCode);
    if (Guard.readingPaused && AllSent() && State() == ssConnected) {
        Guard.readingPaused = false;
        ResumeCommands();
    }
}

void TFtpCtrlSocket::ResumeCommands() {
    if (CommandsHeld() || State() != ssConnected || FRcvSize < 7) return;
    // Reading is switched on before the lines are cut, since CutLines may have to pause it again.
    // Lines already buffered need this call because they may be followed by no new data.
    SetReadPaused(false);
    CutLines();
}

void TFtpCtrlSocket::CutLines() {
    char* buf = LineBuffer.data();
    while (LineBufferCount > 0) {
        if (State() != ssConnected) return;
        if (CommandsHeld()) {
            SetReadPaused(true);
            return;
        }
        char* lf = static_cast<char*>(std::memchr(buf, '\n', static_cast<size_t>(LineBufferCount)));
        int i;
        if (buf[0] == '\x16' && !TlsActive() && FRcvSize > 11) {
            // A TLS handshake record where a command should begin: the client speaks TLS at once
            // (implicit TLS). Drop it and run the internal TLSHELLO line.
            std::memcpy(buf, "TLSHELLO\r\n", 11);
            LineBufferCount = 10;
            i = 9;
        } else if (!lf) {
            if (LineBufferCount < FRcvSize - 1) return; // wait for the rest of the line
            // The buffer is full without a line end: drop it and run the internal OVER line.
            std::memcpy(buf, "OVER\r\n", 7);
            LineBufferCount = 6;
            i = 5;
        } else {
            i = static_cast<int>(lf - buf);
        }
        buf[i] = 0;
        LastCommandTime = QDateTime::currentDateTimeUtc();
        Guard.lastCommand = ClientGuard::Clock::now();
        ++CommandCount;
        if (i > 1 && buf[i - 1] == '\r') {
            buf[i - 1] = 0;
            FireCommand(buf, i - 1);
            buf[i - 1] = '\r';
        } else {
            FireCommand(buf, i);
        }
        buf[i] = '\n';
        if (StartTlsAfterReply) {
            LineBufferCount = 0;
            buf[0] = 0;
            const std::function<void()> start = std::move(StartTlsAfterReply);
            StartTlsAfterReply = nullptr;
            start();
            return;
        }
        if (MaxHeldReplyBytes > 0 && BufferedBytes() > MaxHeldReplyBytes && !Guard.readingPaused) {
            Guard.readingPaused = true;
            Guard.pausedSince = ClientGuard::Clock::now();
        }
        if (i >= LineBufferCount - 1) {
            LineBufferCount = 0;
            buf[0] = 0;
            return;
        }
        std::memmove(buf, buf + i + 1, static_cast<size_t>(LineBufferCount - i)); // with its zero byte
        LineBufferCount -= i + 1;
    }
}
