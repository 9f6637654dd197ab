// brindle-share: shares one folder over FTP from a terminal, with the policy and the log of the
// Brindle window program. Log lines go to standard output; errors go to standard error with
// exit code 2.
#include "DescriptorLimit.h"
#include "FtpServer.h"
#include "PasswordInput.h"
#include "ShareOptions.h"
#include "StopSignals.h"
#include "core/AddressDiscovery.h"
#include "core/ConsoleCore.h"
#include "core/NoMemoryAccess.h"
#include "core/PortMappingLink.h"
#include "core/QtEventLoop.h"
#include "core/ReachabilityCheck.h"
#include "core/WebAddresses.h"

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
    DescriptorLimit::RaiseToHard();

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
    server.Limits.idleTimeoutMs = options.idleTimeoutSeconds * 1000;
    server.Limits.maxClientsPerAddress = options.maxPerAddress;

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

    PortMapper mapper;
    PortMappingLink::Hooks mappingHooks;
    mappingHooks.enabled = [&options] { return options.portMapping; };
    mappingHooks.manualAddress = [&options] { return !options.announcedAddress.isEmpty(); };
    PortMappingLink mapping(server, core.control(), core.log(), mapper, mappingHooks);
    // Removes the forwardings before the program ends and writes their log lines.
    auto finishMapping = [&] {
        mapper.Finish();
        QCoreApplication::processEvents();
        core.log().flush();
    };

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
    // On 0.0.0.0 the listener takes IPv6 too where the system has it: its own address is then "::".
    const bool bothFamilies = server.ServerSocket && server.ServerSocket->GetXAddr() == "::" &&
                              options.listenAddress == QLatin1String("0.0.0.0");
    const QString listening = bothFamilies ? QStringLiteral("0.0.0.0 and ::") : options.listenAddress;
    writeLines({QStringLiteral("Sharing %1 on %2 port %3").arg(folder, listening, port)});

    // --check: once the router has answered (or was not asked), report and end.
    ReachabilityCheck check;
    if (options.check) {
        auto runCheck = [&](const PortMapOutcome& outcome) {
            Reachability::Facts facts;
            facts.router = outcome;
            facts.localAddress = options.listenAddress != QLatin1String("0.0.0.0") ? options.listenAddress
                                 : !outcome.localAddress.isEmpty()
                                     ? outcome.localAddress
                                     : AddressDiscovery::FirstIPv4(AddressDiscovery::LocalAddressList());
            facts.serverRunning = server.Active();
            facts.controlPort = port.toInt();
            facts.mappingSwitchedOff = !options.portMapping;
            facts.reportPage =
                options.reportPage.isEmpty() ? WebAddresses::AddressReportPage() : options.reportPage;
            check.Run(facts);
        };
        QObject::connect(&check, &ReachabilityCheck::finished, &app, [&](const QStringList& report) {
            core.log().flush();
            writeLines(report);
            app.quit();
        });
        if (options.portMapping && !mapping.PortsToForward().isEmpty())
            QObject::connect(&mapper, &PortMapper::finishedMapping, &app, runCheck);
        else
            runCheck({});
    }

    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, [&](int) {
        core.control().StopServer();
        finishMapping();
        app.quit();
    });
    const int result = app.exec();
    core.control().StopServer();
    finishMapping();
    return result;
}
