// Holds back the redraw of a widget that changes faster than anyone can read it (a user count
// under a stream of logins): the first change after a quiet spell is drawn at once, further
// changes within the interval are drawn together when it ends. The widget's state (a label's
// text) changes at once; only drawing it, and laying out its neighbours again, waits.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSize>
#include <QTimer>

class QWidget;

class RedrawThrottle : public QObject {
public:
    // Lives as long as WIDGET (it is the throttle's parent).
    RedrawThrottle(QWidget* widget, int intervalMs);

    // Call right before changing the widget.
    void aboutToChange();

    // Draws what is held back now (the interval starts again).
    void release();

    bool holding() const { return holding_; }

private:
    QWidget* widget_;
    int intervalMs_;
    QTimer timer_;
    QElapsedTimer sinceDrawn_;
    bool holding_ = false;
    QSize minimumSize_;
    QSize maximumSize_;
};
