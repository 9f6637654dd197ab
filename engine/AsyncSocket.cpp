// TAsyncSocket's life: construction, the properties that change only while closed, state,
// closing and shutting down, the addresses of the open socket, and the default notification hooks.
// Opening (listen, accept, connect) is in AsyncSocketOpen.cpp, reading in AsyncSocketReceive.cpp,
// sending in AsyncSocketSend.cpp, the socket's watch in AsyncSocketReadiness.cpp, TLS in
// AsyncSocketTls.cpp.
#include "AsyncSocket.h"

#include "AsyncSocketDetail.h"
#include "ListenerPark.h"
#include "SocketTls.h"
#include "TlsClosing.h"

#include <QObject>
#include <QtGlobal>

#include <sys/socket.h>
#include <unistd.h>

TAsyncSocket::TAsyncSocket() : FContext(std::make_unique<QObject>()) {}

TAsyncSocket::TAsyncSocket(const std::string& name) : TAsyncSocket() {
    Name = name;
}

TAsyncSocket::~TAsyncSocket() {
    // Set before closing, so that no handler is called on a half-destroyed object and a listening
    // socket is closed rather than parked.
    FDestroying = true;
    InternalClose(false, false);
}

void TAsyncSocket::CheckClosed(const char* what) const {
    // Any state but ssClosed counts as open, including a connect still under way. The setters call
    // this before they assign, so a refused change leaves the old value.
    if (FState != ssClosed)
        throw ESocketException(std::string("Cannot change ") + what + " while the socket is open",
                               WSAEISCONN);
}

void TAsyncSocket::SetAddr(const std::string& value) {
    CheckClosed("Addr");
    FAddr = value;
}
void TAsyncSocket::SetPort(const std::string& value) {
    CheckClosed("Port");
    FPort = value;
}
void TAsyncSocket::SetProto(const std::string& value) {
    CheckClosed("Proto");
    // The comparison is exact, so "TCP" is refused as well.
    if (value != "tcp") throw ESocketException("Unsupported protocol '" + value + "'", WSAEPROTONOSUPPORT);
    FProto = value;
}
void TAsyncSocket::SetLocalAddr(const std::string& value) {
    CheckClosed("LocalAddr");
    FLocalAddr = value;
}
void TAsyncSocket::SetLocalPort(const std::string& value) {
    CheckClosed("LocalPort");
    FLocalPort = value;
}
void TAsyncSocket::SetLingerOnOff(TSocketLingerOnOff value) {
    CheckClosed("LingerOnOff");
    FLingerOnOff = value;
}
void TAsyncSocket::SetLingerTimeout(int value) {
    CheckClosed("LingerTimeout");
    FLingerTimeout = value;
}
void TAsyncSocket::SetComponentOptions(unsigned value) {
    CheckClosed("ComponentOptions");
    FComponentOptions = value;
}
void TAsyncSocket::SetListenBacklog(int value) {
    CheckClosed("ListenBacklog");
    FListenBacklog = value;
}

void TAsyncSocket::ChangeState(TSocketState newState) {
    TSocketState old = FState;
    FState = newState;
    // The new state is stored first, so the handler already sees it; setting the same state again
    // reports nothing.
    if (old != newState && !FDestroying && OnChangeState) OnChangeState(*this, old, newState);
}

void TAsyncSocket::ApplyLinger(int fd) {
    if (FLingerOnOff == lsLingerNoSet) return;
    linger l{};
    // lsLingerNoSet has left the system's default alone above. Lingering on with a timeout of 0
    // makes a later close reset the connection.
    l.l_onoff = FLingerOnOff == lsLingerOn ? 1 : 0;
    l.l_linger = FLingerTimeout;
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

void TAsyncSocket::Close() {
    InternalClose(true, false);
}

void TAsyncSocket::Abort() {
    InternalClose(true, true);
}

void TAsyncSocket::InternalClose(bool fireClosed, bool abortive) {
    // Makes a second close harmless. FHSocket becomes -1 before any handler runs below, so a
    // handler that calls Close again returns here.
    if (FHSocket < 0) return;
    // Watching ends while the descriptor is still ours; once closed, its number can be given to
    // another socket.
    StopWatching();
    // Handed on, the descriptor is TlsClosing's: it closes it once the close_notify has gone out.
    if (!EndTls(!abortive)) {
        if (abortive) {
            // Lingering for zero seconds makes close discard unsent data and reset the connection
            // instead of ending it in order.
            linger l{1, 0};
            setsockopt(FHSocket, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        } else if (FState == ssConnected && !FReadShut) {
            // Unread input would make the close reset the connection and lose what we sent last.
            char scratch[4096];
            // Reads at most 256 times 4096 bytes, 1 MiB, so a peer that keeps sending cannot hold
            // up the close. MSG_DONTWAIT ends the loop as soon as nothing is waiting.
            for (int i = 0; i < 256 && ::recv(FHSocket, scratch, sizeof scratch, MSG_DONTWAIT) > 0; ++i) {
            }
        }
        // An orderly close hands such a listener to the park with its descriptor still open; every
        // other case here closes it.
        if (FState == ssListening && FListensOnChosenPort && FListenerPark && !abortive && !FDestroying)
            FListenerPark->Keep(FHSocket, FLocalName, FListenedBacklog);
        else
            ::close(FHSocket);
    }
    // Forgets what belonged to this connection, so unsent bytes, a pending error or a paused read
    // do not reach the next one.
    FHSocket = -1;
    FLocalNameKnown = false;
    FSendBuf.clear();
    FSendPos = 0;
    FPendingSendError = 0;
    FDataSentWanted = false;
    FReadShut = false;
    FReadPaused = false;
    FShutdownWhenSent = false;
    // The state is set directly here, since ChangeState and the closing event are meant for an
    // object that lives on.
    if (FDestroying) {
        FState = ssClosed;
        return;
    }
    ChangeState(ssClosed);
    // FClosedFired keeps the event from being raised twice when PeerClosed has already reported
    // the end.
    if (fireClosed && !FClosedFired) {
        FClosedFired = true;
        TriggerSessionClosed(0);
    }
}

// how follows the system's numbering: 0 ends receiving, 1 sending, 2 both. The descriptor stays
// open until a close.
void TAsyncSocket::Shutdown(int how) {
    if (FHSocket < 0) return;
    bool sendSide = how == 1 || how == 2;
    // With how 2 and 500 bytes still buffered, receiving ends now and sending only after those
    // bytes have left; an immediate SHUT_RDWR would lose them.
    if (sendSide && BufferedBytes() > 0) {
        FShutdownWhenSent = true; // the sending direction ends once our own buffer has gone out
        if (how == 2) ::shutdown(FHSocket, SHUT_RD);
    } else {
        // Must precede the system call, after which nothing more can be sent on this socket.
        if (sendSide) ShutdownSending();
        ::shutdown(FHSocket, how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR);
    }
    if (how == 0 || how == 2) {
        // Also tells InternalClose that there is no input to drain before closing.
        FReadShut = true;
        WantRead(false);
    }
}

namespace {

std::optional<SocketAddress> PeerName(int fd) {
    if (fd < 0) return std::nullopt;
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    // This fails on a socket without a peer, such as a listener; PeerAddr and PeerPort then give
    // empty text instead of throwing.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) < 0) return std::nullopt;
    return SocketAddress::FromSystem(sa);
}

} // namespace

std::string TAsyncSocket::PeerAddr() {
    auto peer = PeerName(FHSocket);
    return peer ? peer->Text() : "";
}

std::string TAsyncSocket::PeerPort() {
    auto peer = PeerName(FHSocket);
    return peer ? std::to_string(peer->Port()) : "";
}

bool TAsyncSocket::LocalName(SocketAddress& name) {
    if (FHSocket < 0) return false;
    // The system is asked once per opened socket and the answer is kept; InternalClose clears the
    // flag, as the next socket may have another address.
    if (!FLocalNameKnown) {
        sockaddr_storage sa{};
        socklen_t len = sizeof sa;
        if (getsockname(FHSocket, reinterpret_cast<sockaddr*>(&sa), &len) < 0) return false;
        FLocalName = SocketAddress::FromSystem(sa);
        // A connect still under way may yet be given its address.
        FLocalNameKnown = FState == ssConnected || FState == ssListening;
    }
    name = FLocalName;
    return true;
}

std::string TAsyncSocket::GetXAddr() {
    SocketAddress sa;
    return LocalName(sa) ? sa.Text() : "";
}

std::string TAsyncSocket::GetXPort() {
    SocketAddress sa;
    return LocalName(sa) ? std::to_string(sa.Port()) : "";
}

void TAsyncSocket::HandleBackgroundException(const std::exception& e) {
    // Stays true when no handler is set, so an exception from a notification then aborts the
    // connection.
    bool canClose = true;
    try {
        if (OnBgException)
            OnBgException(*this, e, canClose);
        else
            qWarning("Socket %s: error in a notification handler: %s", Name.c_str(), e.what());
    } catch (const std::exception& inner) {
        qWarning("Socket %s: error in the exception handler: %s", Name.c_str(), inner.what());
    } catch (...) {
        qWarning("Socket %s: unknown error in the exception handler", Name.c_str());
    }
    if (!canClose) return;
    // Aborting raises the state and closing events, whose handlers may throw again; catching that
    // here keeps it from reaching the caller.
    try {
        Abort();
    } catch (const std::exception& inner) {
        qWarning("Socket %s: error while aborting: %s", Name.c_str(), inner.what());
    } catch (...) {
        qWarning("Socket %s: unknown error while aborting", Name.c_str());
    }
}

void TAsyncSocket::PeerClosed(int code) {
    // Unlike Close, this raises the event before the descriptor goes, so the handler can still ask
    // for the addresses. If the handler closes the socket itself, the InternalClose below finds
    // nothing to do.
    if (!FClosedFired) {
        FClosedFired = true;
        TriggerSessionClosed(static_cast<uint16_t>(code));
    }
    InternalClose(false, false);
}

bool TAsyncSocket::TriggerDataAvailable(uint16_t errCode) {
    // False tells the caller that no handler was there to take the data.
    if (!OnDataAvailable) return false;
    OnDataAvailable(*this, errCode);
    return true;
}

void TAsyncSocket::TriggerSessionConnected(uint16_t errCode) {
    if (OnSessionConnected) OnSessionConnected(*this, errCode);
}

void TAsyncSocket::TriggerSessionClosed(uint16_t errCode) {
    if (OnSessionClosed) OnSessionClosed(*this, errCode);
}

void TAsyncSocket::TriggerDataSent(uint16_t errCode) {
    if (OnDataSent) OnDataSent(*this, errCode);
}

void TAsyncSocket::TriggerSessionAvailable(uint16_t errCode) {
    if (OnSessionAvailable) {
        // With a handler set, accepting the waiting connection is left to it.
        OnSessionAvailable(*this, errCode);
        return;
    }
    // Nobody takes the connection: refuse it instead of being told again and again.
    int fd = ::accept4(FHSocket, nullptr, nullptr, SOCK_CLOEXEC);
    // The client may have given up already, in which case accept4 gives no descriptor to close.
    if (fd >= 0) ::close(fd);
}
