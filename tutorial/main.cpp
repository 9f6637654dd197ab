// walkthrough: the Corvale file-sharing tutorial.
#include "Tutorial.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // Must come before the window, since widgets need an application object. exec() returns once
    // the last window has closed.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvale Tutorial"));
    QApplication::setDesktopFileName(QStringLiteral("example.corvale.Brindle.Walkthrough"));
    TTutorial tutorial;
    tutorial.showMaximized();
    return QApplication::exec();
}
