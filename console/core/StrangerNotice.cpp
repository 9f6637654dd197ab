#include "StrangerNotice.h"

#include "ActivityLog.h"
#include "LogLines.h"

StrangerNotice::StrangerNotice(ActivityLog& log, std::function<void(bool)> statusChanged)
    : log_(log), statusChanged_(std::move(statusChanged)) {
    period_.setSingleShot(true);
    connect(&period_, &QTimer::timeout, this, [this] { EndPeriod(); });
}

void StrangerNotice::TurnedAway(const QString& address, const QString& reply) {
    last_ = LogLines::Printable(address.toStdString());
    if (active_) {
        ++count_;
        return;
    }
    active_ = true;
    count_ = 0;
    log_.add(LogLines::TimeStamp() +
             QStringLiteral("! Strangers are being turned away (the first from %1: \"%2\"); "
                            "friends who log in are not")
                 .arg(last_, LogLines::Printable(reply.toStdString())));
    if (statusChanged_) statusChanged_(true);
    period_.start(periodMs_);
}

void StrangerNotice::EndPeriod() {
    period_.stop();
    if (!active_) return;
    if (count_ == 0) {
        active_ = false;
        if (statusChanged_) statusChanged_(false);
        return;
    }
    log_.add(LogLines::TimeStamp() +
             QStringLiteral("! %1 more strangers turned away in the last %2 seconds (the "
                            "last from %3)")
                 .arg(count_)
                 .arg((periodMs_ + 999) / 1000)
                 .arg(last_));
    count_ = 0;
    period_.start(periodMs_);
}
