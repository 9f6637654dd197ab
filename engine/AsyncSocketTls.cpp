// TAsyncSocket's TLS: the server-side handshake on the event loop, and the socket's reads and
// writes through TLS once it has finished. The socket's other operations call SocketRecv and
// SocketSend, so every path (Send, SendDirect, Receive, SendFile) is encrypted alike.
#include "AsyncSocket.h"

#include "SocketErrors.h"
#include "SocketTls.h"
#include "TlsClosing.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <cerrno>
#ifndef __linux__
#error "not ported: sends files with sendfile"
#endif
#include <sys/sendfile.h>
#include <sys/socket.h>

namespace {

// StartTls stores the context, options and callback in FTls; BeginTlsHandshake creates the
// session, and AdvanceTlsHandshake drives it from socket notifications until it is established or
// FailTls aborts the connection. SocketRecv and SocketSend go through the session while there is
// one, and EndTls removes it. Timers and queued calls can outlive one TLS start, so each start
// takes a new number from gTlsSerial, and late calls holding another number do nothing.
unsigned gTlsSerial = 0;

// Rounds up, so a limit above zero never reads as 0: 200 ms gives "1 second", 1500 ms gives "2
// seconds".
std::string Seconds(int ms) {
    const int seconds = (ms + 999) / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

} // namespace

ssize_t TAsyncSocket::SocketRecv(void* buffer, size_t size, int flags) {
    if (FTls && FTls->session) {
        TlsSession& session = *FTls->session;
        const ssize_t n = (flags & MSG_PEEK) ? session.Peek(buffer, size) : session.Read(buffer, size);
        // TLS owes the peer a record first: come back once the socket can send.
        if (n < 0 && session.ReadWantsWrite()) WantWrite(true);
        return n;
    }
    return ::recv(FHSocket, buffer, size, flags);
}

ssize_t TAsyncSocket::SocketSend(const void* data, size_t size) {
    if (FTls && FTls->session) return FTls->session->Write(data, size);
    return ::send(FHSocket, data, size, MSG_NOSIGNAL);
}

// False from StartTls until the handshake is done: Send then only buffers, SendDirect returns 0
// and SendFile fails with EAGAIN, so no data slips in between the handshake's records.
bool TAsyncSocket::SendsNow() const {
    return !FTls || (FTls->session && FTls->session->Established());
}

int64_t TAsyncSocket::SendFile(int fileFd, size_t count) {
    if (FState != ssConnected || FHSocket < 0) {
        errno = ENOTCONN;
        return -1;
    }
    if (BufferedBytes() > 0 || !SendsNow()) {
        errno = EAGAIN;
        return -1;
    }
    if (FTls) return FTls->session->SendFile(fileFd, count);
    return ::sendfile(FHSocket, fileFd, nullptr, count);
}

void TAsyncSocket::StartTls(std::shared_ptr<TlsContext> context, const TlsStartOptions& options,
                            TTlsDoneEvent done) {
    if (FState != ssConnected || FHSocket < 0) throw ESocketException(WSAENOTCONN, "StartTls");
    if (FTls) throw ESocketException("TLS has already started on this connection", WSAEISCONN);
    FTls = std::make_unique<SocketTls>();
    FTls->context = std::move(context);
    FTls->options = options;
    FTls->done = std::move(done);
    FTls->serial = ++gTlsSerial;
    if (BufferedBytes() == 0) BeginTlsHandshake();
}

bool TAsyncSocket::TlsHandshaking() const {
    return FTls && !(FTls->session && FTls->session->Established());
}

bool TAsyncSocket::TlsActive() const {
    return FTls && FTls->session && FTls->session->Established();
}

const TlsSession* TAsyncSocket::Tls() const {
    return FTls ? FTls->session.get() : nullptr;
}

void TAsyncSocket::BeginTlsHandshake() {
    // FlushSendBuffer calls this whenever it has emptied its buffer, so a session already made
    // must be left alone.
    if (!FTls || FTls->session || FState != ssConnected) return;
    FTls->session = std::make_unique<TlsSession>(FTls->context, FHSocket, FTls->options.sessionScope);
    if (FTls->options.handshakeTimeoutMs > 0) {
        const unsigned serial = FTls->serial;
        const int ms = FTls->options.handshakeTimeoutMs;
        QTimer::singleShot(ms, FContext.get(), [this, serial, ms] {
            // The timer is not cancelled when the handshake ends; on firing it checks whether
            // there is still something to time out.
            if (!FTls || FTls->serial != serial || TlsActive() || FState != ssConnected) return;
            try {
                FailTls("TLS handshake not finished within " + Seconds(ms));
            } catch (const std::exception& e) {
                HandleBackgroundException(e);
            }
        });
    }
    AdvanceTlsHandshake();
}

// True means the handshake used up the notification, even when this very step completed it;
// OnWriteReady then leaves its own work for the next one.
bool TAsyncSocket::TlsTakesNotification() {
    if (!FTls || !FTls->session || FTls->session->Established()) return false;
    AdvanceTlsHandshake();
    return true;
}

void TAsyncSocket::AdvanceTlsHandshake() {
    TlsSession& session = *FTls->session;
    switch (session.Handshake()) {
    case TlsSession::Step::WantRead:
        WantRead(true);
        // An idle socket is nearly always writable, so watching for that here would spin the event
        // loop.
        WantWrite(false);
        return;
    case TlsSession::Step::WantWrite:
        WantWrite(true);
        return;
    case TlsSession::Step::Failed:
        FailTls(session.Error());
        return;
    case TlsSession::Step::Done:
        break;
    }
    if (session.AnswerOnly()) {
        // A validator came for the certificate and has seen it: the connection ends here, with
        // TLS's own end, and its owner never hears of it as established.
        FTls->done = nullptr;
        Close();
        return;
    }
    // Established: the owner's notifications as they were, and what waited goes out now.
    WantRead(!FReadPaused && !FReadShut);
    WantWrite(BufferedBytes() > 0 || FDataSentWanted);
    // A copy, because the callback may end TLS and destroy FTls while it runs.
    const TTlsDoneEvent done = FTls->done;
    if (done) done(*this, std::string());
    NotifyTlsPending();
}

void TAsyncSocket::FailTls(const std::string& error) {
    const TTlsDoneEvent done = FTls ? FTls->done : TTlsDoneEvent();
    // Taken out before the call, so the owner hears of a failure once even if the callback leads
    // back here.
    if (FTls) FTls->done = nullptr;
    // An empty text means success to the callback, hence the fallback.
    if (done) done(*this, error.empty() ? std::string("TLS handshake failed") : error);
    Abort();
}

// Bytes the session has already taken in no longer make the descriptor readable, so a read is
// queued for them. The pendingQueued flag keeps this to one queued call at a time.
void TAsyncSocket::NotifyTlsPending(bool writable) {
    if (!FTls || FTls->pendingQueued || !FTls->session || FState != ssConnected) return;
    const TlsSession& session = *FTls->session;
    if (!session.HasPending() && !session.ReadEnded() && !(writable && session.ReadWantsWrite())) return;
    if (FReadPaused || FReadShut) return;
    FTls->pendingQueued = true;
    const unsigned serial = FTls->serial;
    QMetaObject::invokeMethod(
        FContext.get(),
        [this, serial] {
            if (!FTls || FTls->serial != serial) return;
            // Cleared before reading, so that the read can lead to another queued call if data
            // remains.
            FTls->pendingQueued = false;
            if (FState != ssConnected || FReadPaused || FReadShut) return;
            OnReadReady();
        },
        Qt::QueuedConnection);
}

void TAsyncSocket::ShutdownSending() {
    if (FTls && FTls->session) FTls->session->Shutdown();
}

// True when a TlsClosing has taken over the session and still needs the descriptor for the
// close_notify; otherwise the session is destroyed here.
bool TAsyncSocket::EndTls(bool notifyPeer) {
    if (!FTls) return false;
    bool handedOn = false;
    if (notifyPeer && FTls->session && !FTls->session->Shutdown() && !FDestroying) {
        // The network takes nothing now: the close_notify goes out after what waits before it.
        std::erase_if(FTlsClosing, [](const std::unique_ptr<TlsClosing>& c) { return c->Closed(); });
        FTlsClosing.push_back(std::make_unique<TlsClosing>(FHSocket, std::move(FTls->session)));
        handedOn = true;
    }
    FTls.reset();
    return handedOn;
}
