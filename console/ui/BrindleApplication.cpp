#include "ui/BrindleApplication.h"

#include "BrindleVersion.h"
#include "core/QtEventLoop.h"
#include "ui/HandlerErrors.h"
#include "ui/ProgramIcon.h"

namespace {

// The one thing of the window that needs GLib's loop, the desktop's own folder dialog, brings
// it along (FolderDialog, ForeignLoopPump).
int& onQtEventLoop(int& argc) {
    QtEventLoop::Choose();
    return argc;
}

} // namespace

BrindleApplication::BrindleApplication(int& argc, char** argv) : QApplication(onQtEventLoop(argc), argv) {
    // The title names the taskbar button and the tray icon's tip. (Not the display name, which
    // some platforms append to every window caption.)
    setApplicationName(Title());
    setApplicationVersion(QStringLiteral(BRINDLE_VERSION));
    // Every window, the taskbar button and the tray show the program's own icon; the desktop file
    // name ties the windows to the menu entry on Wayland.
    setWindowIcon(ProgramIcon::Icon());
    setDesktopFileName(DesktopFileName());
}

bool BrindleApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    HandlerErrors::guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
