#include "TlsClosing.h"

#include "TlsSession.h"

#include <exception>
#include <sys/socket.h>
#include <unistd.h>

TlsClosing::TlsClosing(int fd, std::unique_ptr<TlsSession> session) : fd_(fd), session_(std::move(session)) {
    try {
        watch_ = SocketReadiness::Watch(fd_, *this);
    } catch (const std::exception&) {
        Finish(); // no way to wait: the close_notify is given up
        return;
    }
    SocketReadiness::Want(watch_, false, true);
    limit_.setSingleShot(true);
    QObject::connect(&limit_, &QTimer::timeout, [this] { Finish(); });
    limit_.start(LimitMs);
}

TlsClosing::~TlsClosing() {
    Finish();
}

void TlsClosing::Readable() {}

void TlsClosing::Writable() {
    // Also told when the connection has failed: Shutdown then gives up and the descriptor closes.
    if (!Closed() && session_->Shutdown()) Finish();
}

void TlsClosing::Finish() {
    if (Closed()) return;
    limit_.stop();
    SocketReadiness::Unwatch(watch_);
    watch_ = SocketReadiness::kNoWatch;
    // Unread input would make the close reset the connection and lose what went out last.
    char scratch[4096];
    for (int i = 0; i < 256 && ::recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT) > 0; ++i) {
    }
    session_.reset();
    ::close(fd_);
    fd_ = -1;
}
