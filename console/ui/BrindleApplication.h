#pragma once

#include <QApplication>

// The application object. Besides the handlers' own guard (HandlerErrors::guarded), it reports
// any error that leaves an event handler of a window, so no error ends the program.
class BrindleApplication : public QApplication {
    Q_OBJECT
public:
    // Sets the application title "Corvale", the version and the program icon as well.
    BrindleApplication(int& argc, char** argv);

    static QString Title() { return QStringLiteral("Corvale"); }
    // The name of the installed menu entry (without ".desktop").
    static QString DesktopFileName() { return QStringLiteral("example.corvale.Brindle"); }

    bool notify(QObject* receiver, QEvent* event) override;
};
