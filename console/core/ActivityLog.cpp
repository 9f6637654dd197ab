#include "ActivityLog.h"

#include <QTimer>

#include <algorithm>

ActivityLog::ActivityLog(Output output, QObject* parent) : QObject(parent), output_(std::move(output)) {}

ActivityLog::~ActivityLog() = default;

void ActivityLog::add(const QString& line) {
    pending_.append(line);
    schedule();
}

void ActivityLog::add(const QStringList& lines) {
    pending_.append(lines);
    schedule();
}

void ActivityLog::flush() {
    if (pending_.isEmpty()) return;
    QStringList lines;
    lines.swap(pending_);
    if (output_) output_(lines);
    // Measured from the end of the hand-over: a slow one (a large redraw) still leaves the
    // interval free for the server.
    sinceHandOver_.start();
}

void ActivityLog::discardPending() {
    pending_.clear();
}

void ActivityLog::schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    qint64 wait = 0;
    if (minimumIntervalMs_ > 0 && sinceHandOver_.isValid())
        wait = std::max<qint64>(0, minimumIntervalMs_ - sinceHandOver_.elapsed());
    // A zero wait runs at the next turn of the event loop.
    QTimer::singleShot(std::chrono::milliseconds(wait), this, [this] {
        scheduled_ = false;
        flush();
    });
}
