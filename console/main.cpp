// Brindle: shares one folder over FTP. Creates the eight windows once, the main window first,
// and runs the event loop until the program is told to end.
#include "core/NoMemoryAccess.h"
#include "ui/AppWindows.h"
#include "ui/BrindleApplication.h"
#include "ui/FtpServerForm.h"

int main(int argc, char** argv) {
    NoMemoryAccess::Apply(); // the password and its key stay out of core files and debuggers
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // the embedded web page
    BrindleApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false); // the main window alone ends the program

    AppWindowSet windows;
    Windows::FtpServerForm->show();
    return app.exec();
}
