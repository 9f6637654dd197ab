#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

// Brindle's main window, grabbed in the states the tutorial's pages describe. The running states
// use the real server on a free loopback port, and the busy log is written by real FTP sessions
// of curl against it. A call returns a null image when the window cannot be put in that state
// (the server does not start); the caller then draws the picture instead.

namespace MainWindowGrabs {

struct Shot {
    bool running = false;
    bool busy = false;      // after a friend's visit: a full activity log
    QString pointAt;        // the control the mouse pointer rests on, if any
    bool stepMarks = false; // the four steps marked with numbers
};

QImage grab(const Shot& shot, QSize outer);

// Stops the server and closes Brindle's windows; call before the application ends.
void finish();

} // namespace mainwindow
