#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

// Drawings of windows that cannot be grabbed: the main window in a state the real one cannot be
// put in here.

namespace Mockups {

struct MainWindowState {
    QString folder;
    QString password;
    bool running = false;
    QString address = QStringLiteral("10.0.0.5");
    int users = 0;
    QStringList log;
};

// The main window "Corvale - Free Version" as a screenshot of the given outer size.
QImage mainWindow(const MainWindowState& state, QSize outer);
// Where the main window's control with this name lies in its picture, for pointers and marks.
QRect mainWindowControlRect(const QString& name, QSize outer);

} // namespace mockups
