// Feeds the activity log's lines into the log pane. A busy server hands over thousands of lines
// at a time; taking them into the pane's document costs a few microseconds a line, so they go in
// a few at a time whenever the event loop has nothing else to do (a client's next command is
// never held up by a long insert), and whatever is still waiting when the next hand-over comes
// goes in at once, so the pane is never more than one hand-over behind. Only the lines that end
// up in view are laid out, and the pane follows the end only when it showed the end before.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

class QPlainTextEdit;

class LogPane : public QObject {
public:
    // Lives as long as PANE (it is the feeder's parent).
    explicit LogPane(QPlainTextEdit* pane);

    // Adds LINES (oldest first) after everything handed over before, each as a line of its own.
    void append(const QStringList& lines);
    // Puts every waiting line into the pane now.
    void flush();
    // Drops the lines not yet in the pane (it is being emptied).
    void discardPending();

    qsizetype pendingCount() const { return pending_.size() - next_; }

private:
    void feed();
    void insert(qsizetype count);
    void finishBatch();

    QPlainTextEdit* pane_;
    QStringList pending_;
    qsizetype next_ = 0;
    bool followEnd_ = true;
    int startValue_ = 0;
    QTimer idle_;
};
