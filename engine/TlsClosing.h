// A TLS connection on its way out whose end of the stream (close_notify) could not go out at
// once because the network took no more: the descriptor and its session are kept until the
// close_notify has gone out after the bytes before it, the connection has failed, or a bounded
// time has passed, and then closed. Without it a receiver that has not yet read everything sees
// the stream end without TLS's own end, as an attacker's cut would look (Python's ftplib then
// fails the download). Runs on the thread of the socket that handed the connection on.
#pragma once

#include "SocketReadiness.h"

#include <QTimer>

#include <memory>

class TlsSession;

class TlsClosing final : private ReadinessTarget {
public:
    // How long the close_notify may wait for the receiver to make room.
    static constexpr int LimitMs = 30 * 1000;

    // Takes over fd and session, whose Shutdown() waits for room to send.
    TlsClosing(int fd, std::unique_ptr<TlsSession> session);
    ~TlsClosing(); // closes what is still open
    TlsClosing(const TlsClosing&) = delete;
    TlsClosing& operator=(const TlsClosing&) = delete;

    bool Closed() const { return fd_ < 0; }

private:
    void Readable() override;
    void Writable() override;
    void Finish();

    int fd_;
    std::unique_ptr<TlsSession> session_;
    uint32_t watch_ = SocketReadiness::kNoWatch;
    QTimer limit_;
};
