/*
 * Plays the client's side of a data connection over non-blocking IPv4 sockets, whichever end does
 * the connecting. ConnectPassive and AcceptActive both leave the connected socket in FFd, which
 * the transfer methods then share; the listener lives separately in FListenFd, so ListenActive has
 * to run before AcceptActive. Waits are conditions handed to PumpUntil, each tried without
 * blocking until it holds or the time is up.
 */
#include "DataPeer.h"

#include "PassivePorts.h"

#include "EventPump.h"
#include "SocketWrites.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

DataPeer::~DataPeer() {
    Close();
    if (FListenFd >= 0) ::close(FListenFd);
}

bool DataPeer::ConnectPassive(const std::string& reply227, int timeoutMs) {
    const auto target = ReadPasvReply(reply227);
    if (!target) return false;
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (RcvBuf > 0) setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &RcvBuf, sizeof RcvBuf);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(target->port));
    sa.sin_addr.s_addr = htonl(target->address);
    if (::connect(FFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 && errno != EINPROGRESS) return false;
    return PumpUntil(
        [&] {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            // The connect is usually still in progress here; getpeername fails until the handshake
            // is done, so its success marks the connection. A refused one just runs into the
            // timeout.
            return getpeername(FFd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
        },
        timeoutMs);
}

std::string DataPeer::ListenActive() {
    FListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // An accepted socket takes its receive buffer from the listener.
    if (RcvBuf > 0) setsockopt(FListenFd, SOL_SOCKET, SO_RCVBUF, &RcvBuf, sizeof RcvBuf);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // The port stays 0, so bind picks a free one, and getsockname reads it back into sa. Port
    // 50000 would be given as 195,80, since 195 * 256 + 80 = 50000.
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(FListenFd, 4);
    socklen_t len = sizeof sa;
    getsockname(FListenFd, reinterpret_cast<sockaddr*>(&sa), &len);
    int port = ntohs(sa.sin_port);
    return "127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256);
}

bool DataPeer::AcceptActive(int timeoutMs) {
    return PumpUntil(
        [&] {
            FFd = ::accept4(FListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            return FFd >= 0;
        },
        timeoutMs);
}

bool DataPeer::Open(bool passive, const std::string& reply227, int timeoutMs) {
    return passive ? ConnectPassive(reply227, timeoutMs) : AcceptActive(timeoutMs);
}

std::string DataPeer::ReadAll(int timeoutMs, bool* closed) {
    std::string data;
    bool ended = PumpUntil(
        [&] {
            char buf[1 << 16];
            for (;;) {
                ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
                if (n > 0) {
                    data.append(buf, static_cast<size_t>(n));
                    continue;
                }
                // An orderly close (0) and a hard error such as a reset both end the read; an
                // empty socket only means waiting on.
                return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            }
        },
        timeoutMs);
    if (closed) *closed = ended;
    return data;
}

std::string DataPeer::ReadSome(size_t max, int timeoutMs) {
    std::string data;
    PumpUntil(
        [&] {
            char buf[1 << 16];
            while (data.size() < max) {
                // The cap leaves bytes beyond max in the socket for a later read.
                ssize_t n = ::recv(FFd, buf, std::min(sizeof buf, max - data.size()), 0);
                if (n <= 0) return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                data.append(buf, static_cast<size_t>(n));
            }
            return true;
        },
        timeoutMs);
    return data;
}

bool DataPeer::SendAll(const std::string& bytes, int timeoutMs) {
    // Without the leading :: the name would find this method, not the free function.
    return ::SendAll(FFd, bytes, timeoutMs);
}

void DataPeer::Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

void DataPeer::Reset() {
    ResetAndClose(FFd);
}

int DataPeer::ServerPort() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (FFd < 0 || getpeername(FFd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return -1;
    return ntohs(sa.sin_port);
}
