// A plain non-blocking connection for attacks a well-behaved client cannot make: sending without
// ever reading, holding a connection open in silence, coming from another loopback address.
#pragma once

#include "FtpTestClient.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class RawConnection {
public:
    // Connects to 127.0.0.1:port from `source` (host order, 127.0.0.1 by default). A receive
    // buffer size above 0 is set before connecting, so that the system takes little for us.
    explicit RawConnection(quint16 port, uint32_t source = INADDR_LOOPBACK, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(source);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd_, reinterpret_cast<sockaddr*>(&target), sizeof target);
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    int fd() const { return fd_; }

    // Bytes the system took now (0 when it takes none).
    size_t TrySend(const QByteArray& bytes) {
        const ssize_t n = ::send(fd_, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
    // Sends everything, turning the event loop while the system takes nothing; false on time-out.
    bool Send(const QByteArray& bytes) {
        qsizetype sent = 0;
        return WaitUntil([&] {
            sent += static_cast<qsizetype>(TrySend(bytes.mid(sent)));
            return sent == bytes.size();
        });
    }
    // Reads what has come; true once the server has closed the connection.
    bool Read() {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n > 0) {
                received.append(buf, static_cast<qsizetype>(n));
                continue;
            }
            if (n == 0) closed = true;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN) closed = true;
            return closed;
        }
    }
    // Waits until `text` has come; false on time-out.
    bool WaitFor(const QByteArray& text, int timeoutMs = 10000) {
        return WaitUntil(
                   [&] {
                       Read();
                       return received.contains(text) || closed;
                   },
                   timeoutMs) &&
               received.contains(text);
    }
    // Waits until the server closes the connection.
    bool WaitClosed(int timeoutMs = 10000) {
        return WaitUntil([&] { return Read(); }, timeoutMs);
    }

    QByteArray received;
    bool closed = false;

private:
    int fd_ = -1;
};
