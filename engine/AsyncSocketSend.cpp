// Sending through a TAsyncSocket: the socket's own send buffer, direct sends, and the write
// notification (which also finishes a connect).
#include "AsyncSocket.h"

#include "AsyncSocketDetail.h"

#include <sys/socket.h>

using AsyncSocketDetail::LastWsa;

// Bytes go straight to SocketSend while nothing waits; what the system does not take lands in
// FSendBuf, which OnWriteReady empties through FlushSendBuffer. FSendPos marks how much of that
// buffer has gone out. A hard error from Send or a flush is parked in FPendingSendError and
// reported later through TriggerDataSent, the same event that says everything is sent.
// FDataSentWanted records that this event is still owed.
int TAsyncSocket::SendStr(const std::string& text) {
    if (text.empty()) return 0;
    return Send(text.data(), static_cast<int>(text.size()));
}

int TAsyncSocket::Send(const void* data, int len) {
    if (FState != ssConnected || FHSocket < 0) {
        FLastError = WSAENOTCONN;
        return -1;
    }
    if (len <= 0) return 0;
    const char* p = static_cast<const char*>(data);
    int sent = 0;
    // With bytes still waiting, a direct send would let the new data overtake them.
    if (BufferedBytes() == 0 && FPendingSendError == 0 && SendsNow()) {
        ssize_t n = SocketSend(p, static_cast<size_t>(len));
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                FLastError = FPendingSendError = LastWsa();
                FDataSentWanted = true;
                WantWrite(true);
                return -1;
            }
        } else {
            sent = static_cast<int>(n);
        }
    }
    // The unsent rest is queued and the whole length still reported: of 1000 bytes with 600 taken,
    // 400 go to the buffer and the result is 1000.
    if (sent < len)
        FSendBuf.append(p + sent, static_cast<size_t>(len - sent));
    else if (FDataSentOnlyAfterWaiting)
        return len;
    // Asked for even when everything went out, so the event comes from OnWriteReady and not from
    // inside Send.
    FDataSentWanted = true;
    WantWrite(true);
    return len;
}

// Buffers nothing: 0 means try later, a short count leaves the rest with the caller.
// RequestDataSent asks for the next notification.
int TAsyncSocket::SendDirect(const void* data, int len) {
    if (FState != ssConnected || FHSocket < 0) {
        FLastError = WSAENOTCONN;
        return -1;
    }
    if (BufferedBytes() > 0 || len <= 0 || !SendsNow()) return 0;
    ssize_t n = SocketSend(data, static_cast<size_t>(len));
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        FLastError = LastWsa();
        return -1;
    }
    return static_cast<int>(n);
}

void TAsyncSocket::RequestDataSent() {
    FDataSentWanted = true;
    if (FState == ssConnected) WantWrite(true);
}

bool TAsyncSocket::AllSent() const {
    return BufferedBytes() == 0;
}

int64_t TAsyncSocket::BufferedBytes() const {
    return static_cast<int64_t>(FSendBuf.size() - FSendPos);
}

void TAsyncSocket::FlushSendBuffer() {
    if (!SendsNow()) return;
    while (FSendPos < FSendBuf.size()) {
        ssize_t n = SocketSend(FSendBuf.data() + FSendPos, FSendBuf.size() - FSendPos);
        if (n > 0) {
            FSendPos += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            break;
        } else {
            // The stream is broken at this point, so the rest is dropped; OnWriteReady reports the
            // error.
            FLastError = FPendingSendError = LastWsa();
            FSendBuf.clear();
            FSendPos = 0;
            return;
        }
    }
    if (FSendPos == FSendBuf.size()) {
        FSendBuf.clear();
        FSendPos = 0;
        if (FShutdownWhenSent) {
            FShutdownWhenSent = false;
            // The end of TLS must precede SHUT_WR, after which the socket sends nothing more.
            ShutdownSending();
            ::shutdown(FHSocket, SHUT_WR);
        }
        BeginTlsHandshake(); // when StartTls waited for these bytes
    } else if (FSendPos > (1u << 20)) {
        // Erasing moves the unsent tail, so it waits until more than 1 MiB (1048576 bytes) has
        // gone out.
        FSendBuf.erase(0, FSendPos);
        FSendPos = 0;
    }
}

void TAsyncSocket::OnWriteReady() {
    Guarded([&] {
        if (FState == ssConnecting) {
            int err = 0;
            socklen_t len = sizeof err;
            // A non-blocking connect ends by becoming writable, failed or not; SO_ERROR tells
            // which.
            getsockopt(FHSocket, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) {
                WantWrite(false);
                TriggerSessionConnected(static_cast<uint16_t>(WinsockErrorFromErrno(err)));
                Close();
                return;
            }
            WantWrite(BufferedBytes() > 0 || FDataSentWanted);
            WantRead(true);
            ChangeState(ssConnected);
            TriggerSessionConnected(0);
            return;
        }
        if (FState != ssConnected || FHSocket < 0) return;
        if (TlsTakesNotification()) return;
        NotifyTlsPending(true); // a read that had to wait until the socket could send
        FlushSendBuffer();
        if (FPendingSendError != 0) {
            int err = FPendingSendError;
            FPendingSendError = 0;
            FDataSentWanted = false;
            WantWrite(false);
            TriggerDataSent(static_cast<uint16_t>(err));
            return;
        }
        if (BufferedBytes() > 0) return;
        if (FDataSentWanted) {
            // Cleared first: the handler may set it again, and the last check must see that.
            FDataSentWanted = false;
            TriggerDataSent(0);
        }
        // A sender that moves data itself asks again from its handler (RequestDataSent): the
        // socket then stays watched for writing instead of being switched off and on once per block.
        if (FState == ssConnected && !FDataSentWanted && BufferedBytes() == 0) WantWrite(false);
    });
}
