/*
 * Carries SIGINT and SIGTERM from the signal handler into the event loop through a pipe. The
 * handler writes the signal number as one byte, and the notifier then calls readPipe, which emits
 * stopRequested where ordinary Qt code may run.
 */
#include "StopSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// At file scope because a signal handler receives no object pointer.
int pipeFds[2] = {-1, -1};

extern "C" void onStopSignal(int signalNumber) {
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // write is one of the few calls allowed inside a signal handler.
    [[maybe_unused]] ssize_t written = ::write(pipeFds[1], &byte, 1);
}

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    // If this fails, no handler is installed, the signals keep their earlier effect and ok()
    // returns false.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::readPipe);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

StopSignals::~StopSignals() {
    // The default handling comes back before the pipe is closed, so the handler cannot write to a
    // closed descriptor.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    delete notifier_;
    notifier_ = nullptr;
    for (int& fd : pipeFds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void StopSignals::readPipe() {
    unsigned char byte = 0;
    int last = 0;
    // Empties the non-blocking pipe until read finds nothing, so several waiting signals cause one
    // stopRequested with the last number.
    while (::read(pipeFds[0], &byte, 1) == 1)
        last = byte;
    if (last != 0) emit stopRequested(last);
}
