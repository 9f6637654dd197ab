#include "ui/WindowStateSaver.h"

#include "core/ProfileFile.h"
#include "ui/ScreenFit.h"

#include <QEvent>
#include <QWidget>

namespace {
enum WindowState { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };
} // namespace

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
    // Without a saved place the window stays where its own code or the window manager puts it.
    if (!file.valueExists(section_, QStringLiteral("Left")) &&
        !file.valueExists(section_, QStringLiteral("Top")))
        return;
    const QRect current = window_->geometry();
    const int left = file.readInteger(section_, QStringLiteral("Left"), current.x());
    const int top = file.readInteger(section_, QStringLiteral("Top"), current.y());
    const int width = file.readInteger(section_, QStringLiteral("Width"), current.width());
    const int height = file.readInteger(section_, QStringLiteral("Height"), current.height());
    if (width <= 0 || height <= 0) return;
    // The saved state is ignored: the window comes back in the normal state.
    window_->setWindowState(window_->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    // A place saved on a screen that is gone, or at another scale, may lie out of view.
    window_->setGeometry(ScreenFit::Fitted(window_, QRect(left, top, width, height)));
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
