// Collects the lines of the activity log and hands them on once per turn of the event loop, so
// that a server under load (thousands of lines a second) does not redraw its log pane, or write
// to its terminal, once per line. With a minimum interval, hand-overs are at least that far
// apart (a window's pane is then redrawn a few times a second however busy the server is; the
// first line after a quiet spell still goes on at the next turn). Lines keep their order;
// nothing is dropped.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class ActivityLog : public QObject {
public:
    // Receives the collected lines, oldest first.
    using Output = std::function<void(const QStringList& lines)>;

    explicit ActivityLog(Output output, QObject* parent = nullptr);
    ~ActivityLog() override;

    void add(const QString& line);
    void add(const QStringList& lines);

    // Hands on what is collected now (for instance before the program ends).
    void flush();
    // Drops what is collected and not yet handed on (the pane is being emptied).
    void discardPending();

    int pendingCount() const { return static_cast<int>(pending_.size()); }

    // Least time between two hand-overs, in milliseconds (0, the default: every turn).
    void setMinimumInterval(int ms) { minimumIntervalMs_ = ms; }

private:
    void schedule();

    Output output_;
    QStringList pending_;
    bool scheduled_ = false;
    int minimumIntervalMs_ = 0;
    QElapsedTimer sinceHandOver_;
};
