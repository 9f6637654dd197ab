// Bounds what clients that have not logged in can make the activity log write: from one address,
// at most a number of lines a second. The lines beyond are not shown; at the end of the second one
// line says how many there were. Lines of logged-in clients always pass.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class ActivityLog;

class LogRateLimit : public QObject {
public:
    static constexpr int kDefaultLinesPerSecond = 30;

    explicit LogRateLimit(ActivityLog& log, int linesPerSecond = kDefaultLinesPerSecond);

    // Adds the lines of a client from `address`; counted against the address unless `loggedIn`.
    void add(const QString& address, bool loggedIn, const QStringList& lines);

    void setLinesPerSecond(int lines) { linesPerSecond_ = lines; }

    // Ends the current second now: writes the summary lines and starts counting afresh.
    void endSecond();

private:
    struct Second {
        int shown = 0;
        int dropped = 0;
    };

    ActivityLog& log_;
    int linesPerSecond_;
    QHash<QString, Second> seconds_; // by address, for the second that runs
    QTimer tick_;
};
