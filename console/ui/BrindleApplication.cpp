#include "ui/BrindleApplication.h"

#include "ui/HandlerErrors.h"

namespace {

// The program runs on Qt's own event loop rather than GLib's: GLib's wakes itself with a system
// call each time a socket starts or stops being watched and each time an event is posted, a
// dozen times for each file a client downloads. The one thing that needs GLib's loop, the
// desktop's own folder dialog, brings it along (FolderDialog, ForeignLoopPump). Chosen before
// the application object exists, which is when Qt picks its loop.
int& onQtEventLoop(int& argc) {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    return argc;
}

} // namespace

BrindleApplication::BrindleApplication(int& argc, char** argv) : QApplication(onQtEventLoop(argc), argv) {
    // The title names the taskbar button and the tray icon's tip. (Not the display name, which
    // some platforms append to every window caption.)
    setApplicationName(Title());
}

bool BrindleApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    HandlerErrors::guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
