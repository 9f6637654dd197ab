#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

// Brindle's windows as drawings: the windows rebuilt here from their described layout, with
// the sizes, captions, colours and texts they have. Used while the real windows cannot be
// grabbed.

namespace mockups {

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

QImage aboutBox(QSize outer);
QImage folderDialog(QSize outer);
QImage accessRights(QSize outer);
QImage ipConfiguration(QSize outer);
QImage portConfiguration(QSize outer);

} // namespace mockups
