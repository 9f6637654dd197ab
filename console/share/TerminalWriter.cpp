#include "TerminalWriter.h"

#include "core/LogLines.h"

#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// One write that never waits: the descriptor is non-blocking only for this call, since its
// open file (a terminal) may be shared with the shell and other programs.
ssize_t WriteNow(int fd, const char* data, size_t length, int& error) {
    const int flags = ::fcntl(fd, F_GETFL);
    const bool set = flags >= 0 && (flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    ssize_t written;
    do {
        written = ::write(fd, data, length);
    } while (written < 0 && errno == EINTR);
    error = written < 0 ? errno : 0;
    if (set) ::fcntl(fd, F_SETFL, flags);
    return written;
}

} // namespace

TerminalWriter::TerminalWriter(int fd, size_t bound) : fd_(fd), bound_(bound) {}

TerminalWriter::~TerminalWriter() = default;

TerminalWriter& TerminalWriter::Standard() {
    static TerminalWriter writer(STDOUT_FILENO);
    return writer;
}

QString TerminalWriter::DroppedLine(int64_t count) {
    return LogLines::TimeStamp() + QStringLiteral("! ") + QString::number(count) +
           (count == 1 ? QStringLiteral(" log line") : QStringLiteral(" log lines")) +
           QStringLiteral(" not written: the terminal did not keep up");
}

void TerminalWriter::Write(const QStringList& lines) {
    if (gone_) return;
    for (const QString& line : lines) {
        QByteArray bytes = line.toUtf8();
        bytes += '\n';
        Keep(bytes);
    }
    Drain();
}

void TerminalWriter::Keep(const QByteArray& bytes) {
    if (Kept() + static_cast<size_t>(bytes.size()) > bound_) {
        ++dropped_;
        return;
    }
    if (dropped_ > 0) {
        // The count goes where the lines would have been (it may pass the bound by its length).
        kept_ += DroppedLine(dropped_).toStdString() + "\n";
        dropped_ = 0;
    }
    kept_.append(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void TerminalWriter::Drain() {
    while (Kept() > 0) {
        int error = 0;
        const ssize_t written = WriteNow(fd_, kept_.data() + sent_, Kept(), error);
        if (written > 0) {
            sent_ += static_cast<size_t>(written);
            continue;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            WatchForRoom(true);
            return;
        }
        // The reader has gone (EPIPE) or the descriptor fails: nothing more can be written.
        gone_ = true;
        kept_.clear();
        sent_ = 0;
        WatchForRoom(false);
        return;
    }
    kept_.clear();
    sent_ = 0;
    WatchForRoom(false);
    // Room again after a drop: the count is written even when no other line follows.
    if (dropped_ > 0 && !gone_) {
        const int64_t count = dropped_;
        dropped_ = 0;
        kept_ = DroppedLine(count).toStdString() + "\n";
        Drain();
    }
}

void TerminalWriter::WatchForRoom(bool on) {
    if (finished_) return; // no notifier outlives the event loop
    if (!on) {
        if (room_) room_->setEnabled(false);
        return;
    }
    if (!room_) {
        room_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
        QObject::connect(room_.get(), &QSocketNotifier::activated, [this] { Drain(); });
    }
    room_->setEnabled(true);
}

void TerminalWriter::Finish(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    Drain();
    while (!gone_ && Kept() > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) break;
        pollfd watch{fd_, POLLOUT, 0};
        if (::poll(&watch, 1, static_cast<int>(left)) <= 0) break;
        Drain();
    }
    room_.reset();
    finished_ = true;
}
