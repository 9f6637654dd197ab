/*
 * Both loops alternate Qt event processing with a one-millisecond sleep, so server and test
 * sockets can take turns on one thread.
 */
#include "EventPump.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <poll.h>

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // done() is called once more here, so a condition with side effects must bear the extra
        // call.
        if (deadline.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        ::poll(nullptr, 0, 1); // let the kernel move loopback bytes
    }
    return true;
}

void PumpPending() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        ::poll(nullptr, 0, 1);
    }
}
