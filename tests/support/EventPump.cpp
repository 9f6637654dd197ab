#include "EventPump.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QSocketNotifier>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void PumpOnce() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Outside a running loop deleteLater() waits for this call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ::poll(nullptr, 0, 1); // let the kernel move loopback bytes
}

} // namespace

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return done();
        PumpOnce();
    }
    return true;
}

void PumpPending() {
    // A byte on a socket pair of our own, written now: once the event loop has reported it, it has
    // polled every socket that was ready before, and the round after handles what they posted.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) < 0) return;
    {
        QSocketNotifier sentinel(pair[0], QSocketNotifier::Read);
        bool reported = false;
        QObject::connect(&sentinel, &QSocketNotifier::activated, [&] {
            reported = true;
            sentinel.setEnabled(false);
        });
        if (::write(pair[1], "s", 1) == 1) PumpUntil([&] { return reported; });
        PumpOnce();
    }
    ::close(pair[0]);
    ::close(pair[1]);
}
