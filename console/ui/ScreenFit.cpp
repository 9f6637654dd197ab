#include "ui/ScreenFit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <limits>

namespace {

const QString kWatcherName = QStringLiteral("ScreenFit");

// The frame around `window`'s inner area, as the window manager draws it; empty while unknown
// (before the window is mapped and reparented into its frame).
QMargins knownFrame(const QWidget* window) {
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

// A frame for a window whose own is not known yet: that of another window of the program, which
// the same window manager drew, else a generous guess (a title bar and thin borders).
QMargins estimatedFrame(const QWidget* window) {
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && !other->isMinimized())
            if (const QMargins frame = knownFrame(other); frame.top() > 0) return frame;
    const int title = std::max(QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight),
                               window->fontMetrics().height() + 12);
    return QMargins(4, title + 4, 4, 4);
}

// Watches one window: fits it when it is shown and again while its frame arrives.
class Watcher : public QObject {
public:
    explicit Watcher(QWidget* window) : QObject(window), window_(window) {
        setObjectName(kWatcherName);
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return false;
        switch (event->type()) {
        case QEvent::Show:
            settling_ = true;
            settlingEvents_ = 0;
            // A dialog of a window (a message box, the folder chooser) opens over the middle of
            // that window, not wherever the window manager finds room.
            if (qobject_cast<QDialog*>(window_) && window_->parentWidget() &&
                !window_->testAttribute(Qt::WA_Moved)) {
                QRect place(QPoint(0, 0), window_->size());
                place.moveCenter(window_->parentWidget()->window()->geometry().center());
                window_->move(place.topLeft() - (window_->geometry().topLeft() - window_->pos()));
            }
            // A window that was never placed is placed by the window manager; it is fitted once
            // it has its place and frame.
            if (window_->testAttribute(Qt::WA_Moved)) ScreenFit::Fit(window_);
            break;
        case QEvent::Move:
        case QEvent::Resize: {
            // The window manager's own moves while it frames the window; the user's later ones
            // stay as they are. A window whose size or frame changes later (its layout grew, the
            // window manager drew the frame anew) is fitted again.
            const QMargins frame = knownFrame(window_);
            const bool reshaped = event->type() == QEvent::Resize || frame != lastFrame_;
            lastFrame_ = frame;
            if ((settling_ || reshaped) && !fitting_) {
                fitting_ = true;
                ScreenFit::Fit(window_);
                fitting_ = false;
                // The window manager may still adjust the place once or twice after it has
                // framed the window; the events after those are the user's.
                if (settling_ && knownFrame(window_).top() > 0 && ++settlingEvents_ >= kSettlingEvents)
                    settling_ = false;
            }
            break;
        }
        case QEvent::Hide:
            settling_ = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget* window_;
    static constexpr int kSettlingEvents = 4;
    bool settling_ = false;
    int settlingEvents_ = 0;
    QMargins lastFrame_;
    bool fitting_ = false;
};

} // namespace

namespace ScreenFit {

QRect Into(const QRect& frame, const QRect& area) {
    if (!area.isValid()) return frame;
    QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() - fitted.width() + 1));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() - fitted.height() + 1));
    return fitted;
}

QRect NearestArea(const QRect& place) {
    QRect best;
    qint64 bestOverlap = 0;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        const QRect overlap = area.intersected(place);
        const qint64 overlapSize = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        const QPoint middle = place.center();
        const qint64 dx = std::max({area.left() - middle.x(), 0, middle.x() - area.right()});
        const qint64 dy = std::max({area.top() - middle.y(), 0, middle.y() - area.bottom()});
        const qint64 distance = dx * dx + dy * dy;
        if (overlapSize > bestOverlap || (bestOverlap == 0 && overlapSize == 0 && distance < bestDistance)) {
            best = area;
            bestOverlap = overlapSize;
            bestDistance = distance;
        }
    }
    return best;
}

QRect Fitted(const QWidget* window, const QRect& place) {
    QMargins frame = knownFrame(window);
    if (frame.isNull() && !(window->windowFlags() & Qt::FramelessWindowHint)) frame = estimatedFrame(window);
    const QRect outer = place.marginsAdded(frame);
    const QRect fitted = Into(outer, NearestArea(outer));
    return fitted.marginsRemoved(frame);
}

void Fit(QWidget* window) {
    if (!window || !window->isWindow() || window->isMaximized() || window->isFullScreen() ||
        window->isMinimized())
        return;
    const QRect place = window->geometry();
    const QRect fitted = Fitted(window, place);
    if (fitted == place) return;
    if (fitted.size() == place.size())
        window->move(window->pos() + (fitted.topLeft() - place.topLeft()));
    else
        window->setGeometry(fitted);
}

void Keep(QWidget* window) {
    if (window && !window->findChild<QObject*>(kWatcherName, Qt::FindDirectChildrenOnly)) new Watcher(window);
}

} // namespace ScreenFit
