#include "LogRateLimit.h"

#include "ActivityLog.h"
#include "LogLines.h"

#include <algorithm>

LogRateLimit::LogRateLimit(ActivityLog& log, int linesPerSecond)
    : log_(log), linesPerSecond_(linesPerSecond) {
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, [this] { endSecond(); });
}

void LogRateLimit::add(const QString& address, bool loggedIn, const QStringList& lines) {
    if (loggedIn || linesPerSecond_ <= 0) {
        log_.add(lines);
        return;
    }
    Second& second = seconds_[address];
    if (!tick_.isActive()) tick_.start();
    const int room = std::max(0, linesPerSecond_ - second.shown);
    if (room >= lines.size()) {
        second.shown += static_cast<int>(lines.size());
        log_.add(lines);
        return;
    }
    second.shown = linesPerSecond_;
    if (room > 0) log_.add(lines.mid(0, room));
    second.dropped += static_cast<int>(lines.size()) - room;
}

void LogRateLimit::endSecond() {
    for (auto it = seconds_.cbegin(); it != seconds_.cend(); ++it)
        if (it.value().dropped > 0)
            log_.add(LogLines::NotShown(LogLines::TimeStamp(), it.key(), it.value().dropped));
    seconds_.clear();
    tick_.stop();
}
