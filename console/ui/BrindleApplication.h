#pragma once

#include <QApplication>

// The application object. Besides the handlers' own guard (HandlerErrors::guarded), it reports
// any error that leaves an event handler of a window, so no error ends the program.
class BrindleApplication : public QApplication {
    Q_OBJECT
public:
    // Sets the application title "Corvale" as well.
    BrindleApplication(int& argc, char** argv);

    static QString Title() { return QStringLiteral("Corvale"); }

    bool notify(QObject* receiver, QEvent* event) override;
};
