// Opening a TAsyncSocket: port names, listening (with the listener park), accepting, adopting
// a handle and connecting.
#include "AsyncSocket.h"

#include "AsyncSocketDetail.h"
#include "ListenerPark.h"

#include <QMetaObject>
#include <QObject>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using AsyncSocketDetail::LastWsa;

namespace {

// Small writes go out at once: a reply that follows another one with no request in between would
// otherwise wait for the peer's delayed acknowledgement of the first (about 40 ms). Set on a
// listener, it holds for every connection accepted there (the system copies it to each).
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

// A bound, listening handle for the address; with bothFamilies an IPv4 wildcard address is
// served by one IPv6 socket that takes IPv4 connections too, when the system allows it.
int TAsyncSocket::OpenListener(const SocketAddress& address, bool bothFamilies) {
    if (bothFamilies) {
        int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            int one = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            SendWithoutDelay(fd);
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
    SendWithoutDelay(fd);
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
    try {
        StartWatching(true, false);
    } catch (...) {
        FHSocket = -1;
        ::close(fd);
        throw;
    }
    FClosedFired = false;
    FReadShut = false;
    FLocalName = sa;
    FLocalNameKnown = sa.Port() != 0 && !bothFamilies; // otherwise read from the system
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
    tAcceptedHandle = fd; // sends without delay, as its listener does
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
    try {
        StartWatching(true, false);
    } catch (...) {
        FHSocket = -1;
        ::close(handle); // adopted: the socket closes it
        throw;
    }
    FClosedFired = false;
    FReadShut = false;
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
        try {
            StartWatching(false, true); // writable once the connect has finished
        } catch (...) {
            FHSocket = -1;
            ::close(fd);
            throw;
        }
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
