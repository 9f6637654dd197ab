// brindle-share: shares one folder over FTP from a terminal, with the policy and the log of the
// Brindle window program. Log lines go to standard output; errors go to standard error with
// exit code 2.
#include "FtpServer.h"
#include "PasswordInput.h"
#include "ShareOptions.h"
#include "StopSignals.h"
#include "core/ConsoleCore.h"
#include "core/NoMemoryAccess.h"
#include "core/QtEventLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <exception>

namespace {

constexpr int kUsageError = 2;
// Lines reach the terminal at most this often: a busy server then writes a few times a second
// instead of once per command, and a person watching sees no delay.
constexpr int kTerminalLogIntervalMs = 50;

int fail(const QString& message) {
    std::fprintf(stderr, "brindle-share: %s\n", message.toLocal8Bit().constData());
    return kUsageError;
}

void writeLines(const QStringList& lines) {
    for (const QString& line : lines) {
        const QByteArray bytes = line.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    NoMemoryAccess::Apply(); // the password and its key stay out of core files and debuggers
    QtEventLoop::Choose();   // nothing here needs GLib's loop
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brindle-share"));
    std::signal(SIGPIPE, SIG_IGN);

    const ShareOptionsResult parsed = ParseShareOptions(QCoreApplication::arguments());
    if (!parsed.error.isEmpty()) return fail(parsed.error + QStringLiteral(" (see --help)"));
    if (!parsed.options) {
        std::fputs(parsed.output.toLocal8Bit().constData(), stdout);
        return 0;
    }
    const ShareOptions options = *parsed.options;

    const QFileInfo folderInfo(options.folder);
    if (!folderInfo.exists()) return fail(QStringLiteral("the folder %1 does not exist").arg(options.folder));
    if (!folderInfo.isDir()) return fail(QStringLiteral("%1 is not a folder").arg(options.folder));
    const QString folder = QDir::cleanPath(folderInfo.absoluteFilePath());
    if (AccessPolicy::SharedFolderFromText(folder).empty())
        return fail(QStringLiteral("%1 cannot be shared").arg(folder));

    const PasswordResult password = ReadPassword(options.passwordFile);
    if (!password.password) return fail(password.error);
    const QString secret = *password.password;

    TFtpServer server;
    server.Addr = options.listenAddress.toStdString();
    server.Banner = "220 FTP Server ready";

    ConsoleSettings settings;
    settings.sharedFolder = [folder] { return folder; };
    settings.password = [secret] { return secret; };
    settings.allowCreateDirectories = [&options] { return options.allowCreateDirectories; };
    settings.allowDeleteDirectories = [&options] { return options.allowDeleteDirectories; };
    settings.allowUpload = [&options] { return options.allowUpload; };
    settings.allowDeleteFiles = [&options] { return options.allowDeleteFiles; };
    settings.allowRename = [&options] { return options.allowRename; };

    ConsoleCore core(server, settings, StartSettings{}, StatusView{}, writeLines);
    core.BindAll();
    core.log().setMinimumInterval(kTerminalLogIntervalMs);

    ServerParameters parameters;
    parameters.port = QString::number(options.port);
    parameters.pasvPortRangeStart = options.pasvStart;
    parameters.pasvPortRangeSize = options.pasvSize;
    parameters.pasvIpAddr = options.announcedAddress;
    parameters.maxClients = options.maxClients;
    try {
        core.control().StartWith(parameters);
    } catch (const std::exception& error) {
        core.log().flush();
        return fail(QStringLiteral("cannot listen on %1 port %2: %3")
                        .arg(options.listenAddress)
                        .arg(options.port)
                        .arg(QString::fromLocal8Bit(error.what())));
    }
    core.log().flush();
    const QString port =
        server.ServerSocket ? QString::fromStdString(server.ServerSocket->GetXPort()) : QString();
    writeLines({QStringLiteral("Sharing %1 on %2 port %3").arg(folder, options.listenAddress, port)});

    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, [&](int) {
        core.control().StopServer();
        core.log().flush();
        app.quit();
    });
    const int result = app.exec();
    core.control().StopServer();
    core.log().flush();
    return result;
}
