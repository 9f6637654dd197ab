// Tells the sharer, without flooding the log, that strangers are being turned away: connections
// that had not logged in closed to make room for newcomers, and passwords answered without being
// compared because of the budget of wrong passwords. The first one writes a line at once; while
// more come, one line a minute counts them; after a quiet minute the notice ends. The status (the
// window's user count) says so while the notice lasts.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class ActivityLog;

class StrangerNotice : public QObject {
public:
    static constexpr int kDefaultPeriodMs = 60 * 1000;
    // The words the status adds while strangers are turned away.
    static inline const QString kStatusText = QStringLiteral("strangers turned away");

    StrangerNotice(ActivityLog& log, std::function<void(bool active)> statusChanged);

    // One stranger turned away: its address and the reply it got.
    void TurnedAway(const QString& address, const QString& reply);
    bool Active() const { return active_; }
    void setPeriodMs(int ms) { periodMs_ = ms; }
    // Ends the current period now (tests).
    void EndPeriod();

private:
    ActivityLog& log_;
    std::function<void(bool)> statusChanged_;
    QTimer period_;
    int periodMs_ = kDefaultPeriodMs;
    bool active_ = false;
    int count_ = 0;
    QString last_;
};
