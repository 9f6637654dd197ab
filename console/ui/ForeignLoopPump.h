// The program runs on Qt's own event loop. Some of the desktop's own dialogs (the GTK folder
// chooser) run GLib's main loop instead until they close, and that loop knows nothing of Qt's:
// the windows would stop drawing and the timers stop firing for as long as such a dialog is
// open. While a pump lives, that loop also hands Qt its pending events every few milliseconds.
// Where Qt itself runs on GLib's loop, a pump does nothing.
#pragma once

class ForeignLoopPump {
public:
    ForeignLoopPump();
    ~ForeignLoopPump();
    ForeignLoopPump(const ForeignLoopPump&) = delete;
    ForeignLoopPump& operator=(const ForeignLoopPump&) = delete;

private:
    unsigned FSourceId = 0; // the GLib source that runs Qt's events; 0 = none
};
