#include "ui/RedrawThrottle.h"

#include <QWidget>

RedrawThrottle::RedrawThrottle(QWidget* widget, int intervalMs)
    : QObject(widget), widget_(widget), intervalMs_(intervalMs) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &RedrawThrottle::release);
}

void RedrawThrottle::aboutToChange() {
    if (holding_) return;
    const qint64 elapsed = sinceDrawn_.isValid() ? sinceDrawn_.elapsed() : intervalMs_;
    if (elapsed >= intervalMs_) {
        // After a quiet spell the change is drawn as usual.
        sinceDrawn_.start();
        return;
    }
    holding_ = true;
    // A widget of fixed size does not make its layout run again when its content changes.
    minimumSize_ = widget_->minimumSize();
    maximumSize_ = widget_->maximumSize();
    widget_->setFixedSize(widget_->size());
    widget_->setUpdatesEnabled(false);
    timer_.start(static_cast<int>(intervalMs_ - elapsed));
}

void RedrawThrottle::release() {
    if (!holding_) return;
    timer_.stop();
    holding_ = false;
    widget_->setMinimumSize(minimumSize_);
    widget_->setMaximumSize(maximumSize_);
    widget_->setUpdatesEnabled(true); // draws the widget as it is now
    sinceDrawn_.start();
}
