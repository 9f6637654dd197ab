// Brindle: shares one folder over FTP. Creates the eight windows once, the main window first,
// and runs the event loop until the program is told to end.
#include "ui/AppWindows.h"
#include "ui/BrindleApplication.h"
#include "ui/FtpServerForm.h"

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // the embedded web page
    BrindleApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false); // the main window alone ends the program

    AppWindowSet windows;
    Windows::FtpServerForm->show();
    return app.exec();
}
