// brindle-share: shares one folder over FTP from a terminal, with the policy and the log of the
// Brindle window program. Log lines go to standard output; errors go to standard error with
// exit code 2.
#include "DescriptorLimit.h"
#include "PasswordInput.h"
#include "ShareOptions.h"
#include "ShareSession.h"
#include "ShareTerminal.h"
#include "SharedFolderCheck.h"
#include "StopSignals.h"
#include "core/NoMemoryAccess.h"
#include "core/QtEventLoop.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

using ShareTerminal::Fail;

int main(int argc, char* argv[]) {
    NoMemoryAccess::Apply(); // the password and its key stay out of core files and debuggers
    QtEventLoop::Choose();   // nothing here needs GLib's loop
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brindle-share"));
    std::signal(SIGPIPE, SIG_IGN);
    DescriptorLimit::RaiseToHard();

    const ShareOptionsResult parsed = ParseShareOptions(QCoreApplication::arguments());
    if (!parsed.error.isEmpty()) return Fail(parsed.error + QStringLiteral(" (see --help)"));
    if (!parsed.options) {
        std::fputs(parsed.output.toLocal8Bit().constData(), stdout);
        return 0;
    }
    const ShareOptions options = *parsed.options;
    const SharedFolderCheck folder = CheckSharedFolder(options.folder);
    if (!folder.error.isEmpty()) return Fail(folder.error);
    const PasswordResult password = ReadPassword(options.passwordFile);
    if (!password.password) return Fail(password.error);

    ShareSession session(options, folder.path, *password.password);
    if (const QString error = session.Start(); !error.isEmpty()) return Fail(error);
    if (options.check) session.RunCheck([&app](int exitCode) { app.exit(exitCode); });

    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, [&](int) {
        session.Stop();
        app.quit();
    });
    const int result = app.exec();
    session.Stop();
    ShareTerminal::Finish();
    return result;
}
