#include "ui/WindowStateSaver.h"

#include "core/ProfileFile.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <limits>

namespace {
enum WindowState { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

// The available area of the screen nearest to `place` (the one it overlaps most, else the one
// whose area is closest to its middle).
QRect nearestScreenArea(const QRect& place) {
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

} // namespace

QRect WindowStateSaver::OnScreen(const QRect& place, const QMargins& frame) {
    const QRect area = nearestScreenArea(place);
    if (!area.isValid()) return place;
    // The whole window, frame included, fits into the area; a window larger than it shrinks.
    const QRect inner = area.marginsRemoved(frame);
    QRect fitted(place.topLeft(), place.size().boundedTo(inner.size()));
    fitted.moveLeft(
        std::clamp(fitted.left(), inner.left(), std::max(inner.left(), inner.right() - fitted.width() + 1)));
    fitted.moveTop(
        std::clamp(fitted.top(), inner.top(), std::max(inner.top(), inner.bottom() - fitted.height() + 1)));
    return fitted;
}

WindowStateSaver::WindowStateSaver(QWidget* window, QString fileName, QString section)
    : QObject(window), window_(window), fileName_(std::move(fileName)), section_(std::move(section)) {
    setObjectName(QStringLiteral("WindowStateSaver"));
    window_->installEventFilter(this);
}

bool WindowStateSaver::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Show && !restored_) {
        restored_ = true;
        restore();
    }
    return QObject::eventFilter(watched, event);
}

void WindowStateSaver::restore() {
    const ProfileFile file(fileName_);
    const QRect current = window_->geometry();
    const int left = file.readInteger(section_, QStringLiteral("Left"), current.x());
    const int top = file.readInteger(section_, QStringLiteral("Top"), current.y());
    const int width = file.readInteger(section_, QStringLiteral("Width"), current.width());
    const int height = file.readInteger(section_, QStringLiteral("Height"), current.height());
    if (width <= 0 || height <= 0) return;
    // The saved state is ignored: the window comes back in the normal state.
    window_->setWindowState(window_->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    // A place saved on a screen that is gone, or at another scale, may lie out of view.
    const QMargins frame(window_->geometry().left() - window_->frameGeometry().left(),
                         window_->geometry().top() - window_->frameGeometry().top(),
                         window_->frameGeometry().right() - window_->geometry().right(),
                         window_->frameGeometry().bottom() - window_->geometry().bottom());
    window_->setGeometry(OnScreen(QRect(left, top, width, height), frame));
}

void WindowStateSaver::save() {
    // A window not shown during this run keeps the place saved by an earlier one.
    if (!restored_) return;
    int state = wsNormal;
    QRect place = window_->geometry();
    if (window_->isMinimized() || window_->isMaximized()) {
        state = window_->isMinimized() ? wsMinimized : wsMaximized;
        if (window_->normalGeometry().isValid()) place = window_->normalGeometry();
    }
    ProfileFile file(fileName_);
    file.writeInteger(section_, QStringLiteral("Left"), place.x());
    file.writeInteger(section_, QStringLiteral("Top"), place.y());
    file.writeInteger(section_, QStringLiteral("Width"), place.width());
    file.writeInteger(section_, QStringLiteral("Height"), place.height());
    file.writeInteger(section_, QStringLiteral("State"), state);
}
