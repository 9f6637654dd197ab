#include "ActivityLog.h"

#include <QMetaObject>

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
}

void ActivityLog::discardPending() {
    pending_.clear();
}

void ActivityLog::schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            scheduled_ = false;
            flush();
        },
        Qt::QueuedConnection);
}
