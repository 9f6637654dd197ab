#include "AsyncSocket.h"

#include "ListenerPark.h"
#include "SocketErrors.h"
#include "SocketTls.h"

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int LastWsa() {
    return WinsockErrorFromErrno(errno);
}

// Small writes go out at once: a reply that follows another one with no request in between would
// otherwise wait for the peer's delayed acknowledgement of the first (about 40 ms).
void SendWithoutDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

SocketAddress MakeSockAddr(const std::string& addr, const std::string& port, const std::string& proto,
                           const char* function) {
    int p = TAsyncSocket::ResolvePort(port, proto);
    if (p < 0)
        throw ESocketException("Error in function " + std::string(function) + ": invalid port '" + port + "'",
                               WSAEINVAL);
    auto sa = SocketAddress::Resolve(addr.empty() ? "0.0.0.0" : addr, static_cast<uint16_t>(p));
    if (!sa) throw ESocketException(WSAHOST_NOT_FOUND, function);
    return *sa;
}

// Whether an IPv6 socket takes IPv4 connections too, whatever the system's default.
void SetIpv6Only(int fd, bool only) {
    int value = only ? 1 : 0;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &value, sizeof value);
}

bool IsWildcard(const std::string& addr) {
    return addr.empty() || addr == "0.0.0.0" || addr == "::";
}

// The handle Accept() gave out last: non-blocking, closed on exec, without lingering (as every
// new connection is). SetHSocket adopts it without asking the system for what it already has.
thread_local int tAcceptedHandle = -1;

struct ServiceRow {
    const char* name;
    int port;
};

const ServiceRow kServices[] = {
    {"ftp-data", 20}, {"ftp", 21}, {"ssh", 22}, {"telnet", 23}, {"smtp", 25}, {"http", 80}, {"https", 443},
};

} // namespace

int TAsyncSocket::ResolvePort(const std::string& port, const std::string& proto) {
    if (port.empty()) return -1;
    bool digits = true;
    for (char c : port)
        if (c < '0' || c > '9') digits = false;
    if (digits) {
        if (port.size() > 5) return -1;
        int value = std::stoi(port);
        return value <= 65535 ? value : -1;
    }
    for (const auto& row : kServices)
        if (port == row.name) return row.port;
    if (servent* se = getservbyname(port.c_str(), proto.c_str()))
        return ntohs(static_cast<uint16_t>(se->s_port));
    return -1;
}

TAsyncSocket::TAsyncSocket() : FContext(std::make_unique<QObject>()) {}

TAsyncSocket::TAsyncSocket(const std::string& name) : TAsyncSocket() {
    Name = name;
}

TAsyncSocket::~TAsyncSocket() {
    FDestroying = true;
    InternalClose(false, false);
    FGraveyard.clear();
}

void TAsyncSocket::CheckClosed(const char* what) const {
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
    if (old != newState && !FDestroying && OnChangeState) OnChangeState(*this, old, newState);
}

void TAsyncSocket::ApplyLinger(int fd) {
    if (FLingerOnOff == lsLingerNoSet) return;
    linger l{};
    l.l_onoff = FLingerOnOff == lsLingerOn ? 1 : 0;
    l.l_linger = FLingerTimeout;
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

void TAsyncSocket::CreateNotifiers(bool forListen) {
    FReadPaused = false;
    FReadNotifier = std::make_unique<QSocketNotifier>(FHSocket, QSocketNotifier::Read);
    QObject::connect(FReadNotifier.get(), &QSocketNotifier::activated, FContext.get(),
                     [this] { OnReadReady(); });
    if (forListen) return;
    FWriteNotifier = std::make_unique<QSocketNotifier>(FHSocket, QSocketNotifier::Write);
    FWriteNotifier->setEnabled(false);
    QObject::connect(FWriteNotifier.get(), &QSocketNotifier::activated, FContext.get(),
                     [this] { OnWriteReady(); });
}

void TAsyncSocket::DeleteNotifiers() {
    for (auto* n : {&FReadNotifier, &FWriteNotifier}) {
        if (!*n) continue;
        (*n)->setEnabled(false);
        if (FInNotify > 0)
            FGraveyard.push_back(std::move(*n)); // still inside one of its notifications
        else
            n->reset();
    }
}

// A bound, listening handle for the address; with bothFamilies an IPv4 wildcard address is
// served by one IPv6 socket that takes IPv4 connections too, when the system allows it.
int TAsyncSocket::OpenListener(const SocketAddress& address, bool bothFamilies) {
    if (bothFamilies) {
        int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            int one = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            SetIpv6Only(fd, false);
            const SocketAddress any = SocketAddress::Any(AF_INET6, address.Port());
            if (::bind(fd, any.Raw(), any.RawSize()) == 0 && ::listen(fd, FListenBacklog) == 0) return fd;
            // No IPv6 here (or the port is held): IPv4 alone, which reports its own failure.
            ::close(fd);
        }
    }
    int fd = ::socket(address.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw ESocketException(LastWsa(), "Socket");
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (address.IsIpv6()) SetIpv6Only(fd, true);
    if (::bind(fd, address.Raw(), address.RawSize()) < 0) {
        int err = LastWsa();
        ::close(fd);
        throw ESocketException(err, "Bind");
    }
    if (::listen(fd, FListenBacklog) < 0) {
        int err = LastWsa();
        ::close(fd);
        throw ESocketException(err, "Listen");
    }
    return fd;
}

void TAsyncSocket::Listen() {
    if (FState != ssClosed) throw ESocketException(WSAEISCONN, "Listen");
    SocketAddress sa = MakeSockAddr(FAddr, FPort, FProto, "Listen");
    const bool bothFamilies = (FComponentOptions & soBothFamilies) != 0 && !sa.IsIpv6() && sa.IsAny();
    int fd = FListenerPark && sa.Port() != 0 && !bothFamilies ? FListenerPark->Take(sa, FListenBacklog) : -1;
    if (fd < 0) fd = OpenListener(sa, bothFamilies);
    FListenedBacklog = FListenBacklog;
    FListensOnChosenPort = sa.Port() != 0 && !bothFamilies;
    FHSocket = fd;
    FClosedFired = false;
    FReadShut = false;
    FLocalName = sa;
    FLocalNameKnown = sa.Port() != 0 && !bothFamilies; // otherwise read from the system
    CreateNotifiers(true);
    ChangeState(ssListening);
}

int TAsyncSocket::Accept() {
    std::string ignored;
    return Accept(ignored);
}

int TAsyncSocket::Accept(std::string& fromAddr) {
    if (FState != ssListening) throw ESocketException(WSAEINVAL, "Accept");
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    int fd = ::accept4(FHSocket, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) throw ESocketException(LastWsa(), "Accept");
    SendWithoutDelay(fd);
    tAcceptedHandle = fd;
    fromAddr = SocketAddress::FromSystem(sa).Text();
    return fd;
}

void TAsyncSocket::Refuse(int handle) {
    if (handle >= 0) ::close(handle);
}

void TAsyncSocket::SetHSocket(int handle) {
    if (handle < 0) {
        Close();
        return;
    }
    if (FState != ssClosed) throw ESocketException(WSAEISCONN, "SetHSocket");
    const bool justAccepted = handle == tAcceptedHandle;
    tAcceptedHandle = -1;
    if (!justAccepted) {
        int flags = fcntl(handle, F_GETFL, 0);
        fcntl(handle, F_SETFL, flags | O_NONBLOCK);
        fcntl(handle, F_SETFD, FD_CLOEXEC);
    }
    if (!justAccepted || FLingerOnOff == lsLingerOn) ApplyLinger(handle);
    FHSocket = handle;
    FClosedFired = false;
    FReadShut = false;
    CreateNotifiers(false);
    ChangeState(ssConnected);
}

void TAsyncSocket::Connect() {
    if (FState != ssClosed) throw ESocketException(WSAEISCONN, "Connect");
    if (FAddr.empty()) throw ESocketException(WSAEDESTADDRREQ, "Connect");
    SocketAddress sa = MakeSockAddr(FAddr, FPort, FProto, "Connect");
    if (sa.IsAny() || sa.Port() == 0) throw ESocketException(WSAEADDRNOTAVAIL, "Connect");
    int fd = ::socket(sa.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw ESocketException(LastWsa(), "Socket");
    ApplyLinger(fd);
    SendWithoutDelay(fd);
    bool bindAddr = !IsWildcard(FLocalAddr);
    bool bindPort = !FLocalPort.empty() && FLocalPort != "0";
    if (bindAddr || bindPort) {
        try {
            const std::string any = sa.IsIpv6() ? "::" : "0.0.0.0";
            SocketAddress local =
                MakeSockAddr(bindAddr ? FLocalAddr : any, bindPort ? FLocalPort : "0", FProto, "Bind");
            int one = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (::bind(fd, local.Raw(), local.RawSize()) < 0) throw ESocketException(LastWsa(), "Bind");
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
    int rc = ::connect(fd, sa.Raw(), sa.RawSize());
    int err = rc < 0 ? errno : 0;
    FHSocket = fd;
    FClosedFired = false;
    FReadShut = false;
    if (rc == 0 || err == EINPROGRESS) {
        CreateNotifiers(false);
        FReadNotifier->setEnabled(false);
        FWriteNotifier->setEnabled(true); // writable once the connect has finished
        ChangeState(ssConnecting);
    } else {
        ChangeState(ssConnecting);
        PostConnectFailure(WinsockErrorFromErrno(err));
    }
}

void TAsyncSocket::PostConnectFailure(int code) {
    QMetaObject::invokeMethod(
        FContext.get(),
        [this, code] {
            Guarded([&] {
                if (FState != ssConnecting) return;
                TriggerSessionConnected(static_cast<uint16_t>(code));
                Close();
            });
        },
        Qt::QueuedConnection);
}

void TAsyncSocket::Close() {
    InternalClose(true, false);
}

void TAsyncSocket::Abort() {
    InternalClose(true, true);
}

void TAsyncSocket::InternalClose(bool fireClosed, bool abortive) {
    if (FHSocket < 0) return;
    DeleteNotifiers();
    EndTls(!abortive);
    if (abortive) {
        linger l{1, 0};
        setsockopt(FHSocket, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    } else if (FState == ssConnected && !FReadShut) {
        // Unread input would make the close reset the connection and lose what we sent last.
        char scratch[4096];
        for (int i = 0; i < 256 && ::recv(FHSocket, scratch, sizeof scratch, MSG_DONTWAIT) > 0; ++i) {
        }
    }
    if (FState == ssListening && FListensOnChosenPort && FListenerPark && !abortive && !FDestroying)
        FListenerPark->Keep(FHSocket, FLocalName, FListenedBacklog);
    else
        ::close(FHSocket);
    FHSocket = -1;
    FLocalNameKnown = false;
    FSendBuf.clear();
    FSendPos = 0;
    FPendingSendError = 0;
    FDataSentWanted = false;
    FReadShut = false;
    FReadPaused = false;
    FShutdownWhenSent = false;
    if (FDestroying) {
        FState = ssClosed;
        return;
    }
    ChangeState(ssClosed);
    if (fireClosed && !FClosedFired) {
        FClosedFired = true;
        TriggerSessionClosed(0);
    }
}

void TAsyncSocket::Shutdown(int how) {
    if (FHSocket < 0) return;
    bool sendSide = how == 1 || how == 2;
    if (sendSide && BufferedBytes() > 0) {
        FShutdownWhenSent = true; // the sending direction ends once our own buffer has gone out
        if (how == 2) ::shutdown(FHSocket, SHUT_RD);
    } else {
        if (sendSide) ShutdownSending();
        ::shutdown(FHSocket, how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR);
    }
    if (how == 0 || how == 2) {
        FReadShut = true;
        if (FReadNotifier) FReadNotifier->setEnabled(false);
    }
}

void TAsyncSocket::SetReadPaused(bool paused) {
    FReadPaused = paused;
    if (!FReadNotifier) return;
    const bool open = FState == ssConnected || FState == ssListening;
    FReadNotifier->setEnabled(!paused && open && !FReadShut);
    if (!paused) NotifyTlsPending();
}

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
    if (BufferedBytes() == 0 && FPendingSendError == 0 && SendsNow()) {
        ssize_t n = SocketSend(p, static_cast<size_t>(len));
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                FLastError = FPendingSendError = LastWsa();
                FDataSentWanted = true;
                if (FWriteNotifier) FWriteNotifier->setEnabled(true);
                return -1;
            }
        } else {
            sent = static_cast<int>(n);
        }
    }
    if (sent < len)
        FSendBuf.append(p + sent, static_cast<size_t>(len - sent));
    else if (FDataSentOnlyAfterWaiting)
        return len;
    FDataSentWanted = true;
    if (FWriteNotifier) FWriteNotifier->setEnabled(true);
    return len;
}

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
    if (FWriteNotifier && FState == ssConnected) FWriteNotifier->setEnabled(true);
}

bool TAsyncSocket::AllSent() const {
    return BufferedBytes() == 0;
}

int64_t TAsyncSocket::BufferedBytes() const {
    return static_cast<int64_t>(FSendBuf.size() - FSendPos);
}

int TAsyncSocket::Receive(void* buffer, int bufferSize) {
    if (FHSocket < 0 || bufferSize <= 0) return -1;
    ssize_t n = SocketRecv(buffer, static_cast<size_t>(bufferSize), 0);
    FReceivedInNotify = true;
    if (FReadNotifier && !FReadShut && !FReadPaused && FState == ssConnected) FReadNotifier->setEnabled(true);
    NoteReadEnd(n);
    NotifyTlsPending();
    if (n < 0) {
        FLastError = LastWsa();
        return -1;
    }
    return static_cast<int>(n);
}

void TAsyncSocket::NoteReadEnd(ssize_t n) {
    if (n == 0) {
        FEndReceived = true;
        FEndError = 0;
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        FEndReceived = true;
        FEndError = LastWsa();
    }
}

namespace {

std::optional<SocketAddress> PeerName(int fd) {
    if (fd < 0) return std::nullopt;
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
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

template <class F> void TAsyncSocket::Guarded(F&& f) {
    ++FInNotify;
    try {
        f();
    } catch (const std::exception& e) {
        HandleBackgroundException(e);
    } catch (...) {
        HandleBackgroundException(std::runtime_error("unknown exception"));
    }
    --FInNotify;
    if (FInNotify == 0) FGraveyard.clear();
}

void TAsyncSocket::HandleBackgroundException(const std::exception& e) {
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
    try {
        Abort();
    } catch (const std::exception& inner) {
        qWarning("Socket %s: error while aborting: %s", Name.c_str(), inner.what());
    } catch (...) {
        qWarning("Socket %s: unknown error while aborting", Name.c_str());
    }
}

void TAsyncSocket::PeerClosed(int code) {
    if (!FClosedFired) {
        FClosedFired = true;
        TriggerSessionClosed(static_cast<uint16_t>(code));
    }
    InternalClose(false, false);
}

void TAsyncSocket::OnReadReady() {
    Guarded([&] {
        if (FState == ssListening) {
            TriggerSessionAvailable(0);
            return;
        }
        if (FState != ssConnected || FHSocket < 0) return;
        if (TlsTakesNotification()) return;
        if (FReadsInEveryNotification) {
            ReadWithoutLookingAhead();
            return;
        }
        char c;
        ssize_t n = SocketRecv(&c, 1, MSG_PEEK);
        if (n > 0) {
            FReceivedInNotify = false;
            bool handled = TriggerDataAvailable(0);
            if (FState != ssConnected || FHSocket < 0) return;
            if (!handled) {
                char scratch[4096];
                while (SocketRecv(scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
                }
            } else if (!FReceivedInNotify && FReadNotifier) {
                FReadNotifier->setEnabled(false); // wait until the owner reads
            }
            NotifyTlsPending();
        } else if (n == 0) {
            PeerClosed(0);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            PeerClosed(LastWsa());
        }
    });
}

void TAsyncSocket::ReadWithoutLookingAhead() {
    FReceivedInNotify = false;
    FEndReceived = false;
    const bool handled = TriggerDataAvailable(0);
    if (FState != ssConnected || FHSocket < 0) return;
    if (!handled) {
        char scratch[4096];
        ssize_t n;
        while ((n = SocketRecv(scratch, sizeof scratch, MSG_DONTWAIT)) > 0) {
        }
        NoteReadEnd(n);
    }
    NotifyTlsPending();
    if (FEndReceived) {
        PeerClosed(FEndError);
    } else if (handled && !FReceivedInNotify && FReadNotifier) {
        FReadNotifier->setEnabled(false); // wait until the owner reads
    }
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
            ShutdownSending();
            ::shutdown(FHSocket, SHUT_WR);
        }
        BeginTlsHandshake(); // when StartTls waited for these bytes
    } else if (FSendPos > (1u << 20)) {
        FSendBuf.erase(0, FSendPos);
        FSendPos = 0;
    }
}

void TAsyncSocket::OnWriteReady() {
    Guarded([&] {
        if (FState == ssConnecting) {
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(FHSocket, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) {
                FWriteNotifier->setEnabled(false);
                TriggerSessionConnected(static_cast<uint16_t>(WinsockErrorFromErrno(err)));
                Close();
                return;
            }
            FWriteNotifier->setEnabled(BufferedBytes() > 0 || FDataSentWanted);
            FReadNotifier->setEnabled(true);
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
            if (FWriteNotifier) FWriteNotifier->setEnabled(false);
            TriggerDataSent(static_cast<uint16_t>(err));
            return;
        }
        if (BufferedBytes() > 0) return;
        if (FDataSentWanted) {
            FDataSentWanted = false;
            TriggerDataSent(0);
        }
        // A sender that moves data itself asks again from its handler (RequestDataSent): the
        // notifier then stays armed instead of being switched off and on once per block.
        if (FWriteNotifier && FState == ssConnected && !FDataSentWanted && BufferedBytes() == 0)
            FWriteNotifier->setEnabled(false);
    });
}

bool TAsyncSocket::TriggerDataAvailable(uint16_t errCode) {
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
        OnSessionAvailable(*this, errCode);
        return;
    }
    // Nobody takes the connection: refuse it instead of being told again and again.
    int fd = ::accept4(FHSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) ::close(fd);
}
