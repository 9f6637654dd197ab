#include "ui/BrindleApplication.h"

#include "ui/HandlerErrors.h"

BrindleApplication::BrindleApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The title names the taskbar button and the tray icon's tip. (Not the display name, which
    // some platforms append to every window caption.)
    setApplicationName(Title());
}

bool BrindleApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    HandlerErrors::guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
