#include "ShareSession.h"

#include "ShareInvitation.h"
#include "ShareTerminal.h"
#include "TlsContext.h"
#include "core/AddressDiscovery.h"
#include "core/CertificateLine.h"
#include "core/CertificateStore.h"
#include "core/LogLines.h"
#include "core/SettingsLocation.h"
#include "core/WebAddresses.h"
#include "web/WebServer.h"

#include <QCoreApplication>
#include <QTimer>

#include <exception>

namespace {

// Lines reach the terminal at most this often: a busy server then writes a few times a second
// instead of once per command, and a person watching sees no delay.
constexpr int kTerminalLogIntervalMs = 50;
// The longest the check waits for a certificate round under way before it reports.
constexpr int kCertificateWaitMs = 60000;

TFtpServer& Configured(TFtpServer& server, const ShareOptions& options) {
    server.Addr = options.listenAddress.toStdString();
    server.Banner = "220 FTP Server ready";
    server.Limits.idleTimeoutMs = options.idleTimeoutSeconds * 1000;
    server.Limits.maxClientsPerAddress = options.maxPerAddress;
    // One address may also hold as many connections that are still logging in (0: no bound).
    server.Limits.maxNotLoggedInPerAddress = options.maxPerAddress;
    return server;
}

ConsoleSettings SettingsFor(const ShareOptions& options, const QString& folder, const QString& secret) {
    ConsoleSettings settings;
    settings.sharedFolder = [folder] { return folder; };
    settings.password = [secret] { return secret; };
    settings.allowCreateDirectories = [on = options.allowCreateDirectories] { return on; };
    settings.allowDeleteDirectories = [on = options.allowDeleteDirectories] { return on; };
    settings.allowUpload = [on = options.allowUpload] { return on; };
    settings.allowDeleteFiles = [on = options.allowDeleteFiles] { return on; };
    settings.allowRename = [on = options.allowRename] { return on; };
    settings.encryption.mode = [mode = options.encryption] { return mode; };
    settings.encryption.certificateFile = [file = options.tlsCertificate] { return file; };
    settings.encryption.keyFile = [file = options.tlsKey] { return file; };
    settings.encryption.requireSessionReuse = [on = options.requireTlsSessionReuse] { return on; };
    // A new self-signed certificate names the addresses friends may use: the one listened on, or
    // every address of the machine when listening on all of them.
    settings.encryption.names = [announced = options.announcedAddress, listen = options.listenAddress] {
        const bool everyAddress = listen == QLatin1String("0.0.0.0") || listen == QLatin1String("::");
        QStringList names = everyAddress ? AddressDiscovery::LocalAddressList() : QStringList{listen};
        if (!announced.isEmpty()) names.prepend(announced);
        return names << QStringLiteral("localhost");
    };
    return settings;
}

// The router's forwardings are checked every few minutes; BRINDLE_ROUTER_CHECK_SECONDS makes that
// more often (the tests of a router that restarts use it).
PortMapper::Timing MappingTiming() {
    PortMapper::Timing timing;
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("BRINDLE_ROUTER_CHECK_SECONDS", &ok);
    if (ok && seconds > 0) timing.checkSeconds = seconds;
    return timing;
}

// With the router forwarding ports and no passive range given, the window's scheme: the ten ports
// after the control port, so that the router can forward them too.
constexpr int kDefaultPassiveRangeSize = 10;

PortMappingLink::Hooks MappingHooksFor(const ShareOptions& options, const std::unique_ptr<WebServer>& web) {
    PortMappingLink::Hooks hooks;
    hooks.enabled = [on = options.portMapping] { return on; };
    hooks.manualAddress = [manual = !options.announcedAddress.isEmpty()] { return manual; };
    hooks.webPort = [&web] { return web && web->Active() ? web->Port() : 0; };
    return hooks;
}

CertificateAutomationSettings CertificateFor(const ShareOptions& options) {
    CertificateAutomationSettings settings;
    settings.switchedOn = [on = options.automaticCertificate] { return on; };
    settings.directoryUrl = [url = options.acmeDirectory] { return url; };
    settings.ownCertificate = [own = !options.tlsCertificate.isEmpty()] { return own; };
    settings.encryption = [mode = options.encryption] { return mode; };
    settings.typedAddress = [address = options.announcedAddress] { return address; };
    settings.portMapping = [on = options.portMapping] { return on; };
    if (!options.acmeCaFile.isEmpty())
        settings.authorityRoots = [roots = QSslCertificate::fromPath(options.acmeCaFile)] { return roots; };
    settings.folder = SettingsLocation::folder();
    return settings;
}

} // namespace

ShareSession::ShareSession(const ShareOptions& options, const QString& folder, const QString& secret)
    : options_(options), folder_(folder),
      core_(Configured(server_, options), SettingsFor(options, folder, secret), StartSettings{}, StatusView{},
            ShareTerminal::WriteLines),
      mapper_(MappingTiming()),
      mapping_(server_, core_.control(), core_.log(), mapper_, MappingHooksFor(options, web_)),
      certificate_(CertificateFor(options_), mapper_, core_.encryption(), core_.log()) {
    // tls-alpn-01 through the web page's own forwarding of 443, where it has one.
    certificate_.SetWebListener(
        [this]() -> std::shared_ptr<TlsContext> { return web_ && web_->Active() ? web_->Tls : nullptr; });
    // A new certificate is in force for the web page too, and the invitation follows it.
    QObject::connect(&certificate_.automatic(), &AutomaticCertificate::certificateChanged, &check_, [this] {
        if (web_ && web_->Tls && core_.encryption().inForce().credential)
            web_->Tls->SetCredential(core_.encryption().inForce().credential);
        WriteInvitation();
    });
    // Friends' address and port: the router's, or the address given with the router's port.
    QObject::connect(&mapper_, &PortMapper::finishedMapping, &check_, [this](const PortMapOutcome& outcome) {
        const int external = outcome.ExternalPortOf(port_.toInt());
        if (external <= 0) return;
        invitationAddress_ =
            !options_.announcedAddress.isEmpty() ? options_.announcedAddress : outcome.externalAddress;
        invitationPort_ = external;
        // The web page's port as the router forwards it (443: no port in the link), else its own.
        const int webExternal = outcome.webPort > 0 ? outcome.ExternalPortOf(outcome.webPort) : 0;
        invitationWebPort_ = webExternal > 0 ? webExternal : outcome.webPort;
        WriteInvitation();
    });
    core_.BindAll();
    core_.log().setMinimumInterval(kTerminalLogIntervalMs);
}

ShareSession::~ShareSession() = default;

QString ShareSession::StartWeb(const QString& listening) {
    if (options_.webPort < 0) return {};
    // The certificate of FTP over TLS (--tls-cert, else the automatic or the self-signed one of
    // the settings folder); with encryption off for FTP the web page still takes it from the store.
    CertificateStore::InForce certificate = core_.encryption().inForce();
    if (!certificate.credential) {
        QStringList names = AddressDiscovery::LocalAddressList();
        if (!options_.announcedAddress.isEmpty()) names.prepend(options_.announcedAddress);
        names << QStringLiteral("localhost");
        certificate = core_.encryption().store().Choose(options_.tlsCertificate, options_.tlsKey, names);
    }
    if (!certificate.credential) {
        core_.control().StopServer();
        core_.log().flush();
        return QStringLiteral("no certificate for the web page: %1").arg(certificate.problem);
    }
    web_ = std::make_unique<WebServer>(core_, server_.Limits);
    web_->Tls = std::make_shared<TlsContext>(certificate.credential);
    web_->Tls->SetAlpnProtocols({"http/1.1"});
    web_->ReachedAt = [this](const std::string& peer) {
        return mapping_.WebReachedAt(QString::fromStdString(peer)).toStdString();
    };
    try {
        web_->Start(options_.listenAddress.toStdString(), options_.webPort);
    } catch (const std::exception& error) {
        core_.control().StopServer();
        core_.log().flush();
        return QStringLiteral("cannot listen on %1 port %2 for web browsers: %3")
            .arg(options_.listenAddress)
            .arg(options_.webPort)
            .arg(QString::fromLocal8Bit(error.what()));
    }
    ShareTerminal::WriteLines(
        {QStringLiteral("Web page for browsers on %1 port %2").arg(listening).arg(web_->Port()),
         QStringLiteral("Web page certificate %1 (SHA-256)")
             .arg(QString::fromStdString(certificate.credential->Fingerprint()))});
    return {};
}

QString ShareSession::Start() {
    ServerParameters parameters;
    parameters.port = QString::number(options_.port);
    parameters.pasvPortRangeStart = options_.pasvStart;
    parameters.pasvPortRangeSize = options_.pasvSize;
    const bool defaultRange = options_.portMapping && options_.pasvSize == 0 && options_.port > 0 &&
                              options_.port + kDefaultPassiveRangeSize <= 65535;
    if (defaultRange) {
        parameters.pasvPortRangeStart = options_.port + 1;
        parameters.pasvPortRangeSize = kDefaultPassiveRangeSize;
    }
    parameters.pasvIpAddr = options_.announcedAddress;
    parameters.maxClients = options_.maxClients;
    try {
        core_.control().StartWith(parameters);
    } catch (const std::exception& error) {
        core_.log().flush();
        return QStringLiteral("cannot listen on %1 port %2: %3")
            .arg(options_.listenAddress)
            .arg(options_.port)
            .arg(QString::fromLocal8Bit(error.what()));
    }
    core_.log().flush();
    port_ = server_.ServerSocket ? QString::fromStdString(server_.ServerSocket->GetXPort()) : QString();
    // On 0.0.0.0 the listener takes IPv6 too where the system has it: its own address is then "::".
    const bool bothFamilies = server_.ServerSocket && server_.ServerSocket->GetXAddr() == "::" &&
                              options_.listenAddress == QLatin1String("0.0.0.0");
    const QString listening = bothFamilies ? QStringLiteral("0.0.0.0 and ::") : options_.listenAddress;
    // The encryption lines come first: scripts read the Sharing line as the last of the start.
    QStringList lines{QStringLiteral("Encryption: ") + core_.encryption().statusLine()};
    if (const QString fingerprint = core_.encryption().fingerprintLine(); !fingerprint.isEmpty())
        lines << QStringLiteral("Certificate ") + fingerprint;
    lines << QStringLiteral("Sharing %1 on %2 port %3").arg(folder_, listening, port_);
    ShareTerminal::WriteLines(lines);
    if (defaultRange)
        ShareTerminal::WriteLines(
            {QStringLiteral("Passive ports %1\u2013%2, the ten after the port, so that the "
                            "router can forward them too (--pasv-start and --pasv-size "
                            "choose others)")
                 .arg(parameters.pasvPortRangeStart)
                 .arg(parameters.pasvPortRangeStart + kDefaultPassiveRangeSize - 1)});
    if (!options_.portMapping && !options_.announcedAddress.isEmpty()) {
        invitationAddress_ = options_.announcedAddress;
        invitationPort_ = port_.toInt();
        WriteInvitation();
    }
    return StartWeb(listening);
}

void ShareSession::WriteInvitation() {
    const QStringList lines = ShareInvitation::Lines(invitationAddress_, invitationPort_,
                                                     core_.encryption().invitationNote(), invitationWebPort_);
    if (!lines.isEmpty()) ShareTerminal::WriteLines(lines);
}

Reachability::Facts ShareSession::CheckFacts(const PortMapOutcome& outcome) {
    Reachability::Facts facts;
    facts.router = outcome;
    facts.localAddress = options_.listenAddress != QLatin1String("0.0.0.0") ? options_.listenAddress
                         : !outcome.localAddress.isEmpty()
                             ? outcome.localAddress
                             : AddressDiscovery::FirstIpv4(AddressDiscovery::LocalAddressList());
    facts.serverRunning = server_.Active();
    facts.controlPort = port_.toInt();
    facts.ports = mapping_.PortsToForward();
    facts.webPort = mapping_.WebPort();
    if (facts.ports.isEmpty() && facts.controlPort > 0) {
        // Not forwarded (switched off, or a loopback listener): the ports a friend needs all the same.
        facts.ports = {facts.controlPort};
        for (int i = 0; i < server_.PasvPortRangeSize(); ++i)
            facts.ports.append(server_.PasvPortRangeStart() + i);
        if (facts.webPort > 0) facts.ports.append(facts.webPort);
    }
    facts.mappingSwitchedOff = !options_.portMapping;
    facts.reportPage =
        options_.reportPage.isEmpty() ? WebAddresses::AddressReportPage() : options_.reportPage;
    facts.certificate = CertificateLine::Text(core_.encryption().inForce(), certificate_.automatic(),
                                              options_.automaticCertificate, options_.encryption);
    return facts;
}

void ShareSession::RunCheck(std::function<void(int exitCode)> done) {
    QObject::connect(&check_, &ReachabilityCheck::finished, &check_,
                     [this, done = std::move(done)](const Reachability::Findings& findings) {
                         core_.log().flush();
                         // The answer first, then what to do, then the details.
                         ShareTerminal::WriteLines({findings.answer, findings.nextStep, QString()});
                         ShareTerminal::WriteLines(findings.details);
                         done(Reachability::ExitCode(findings.verdict));
                     });
    // A certificate round that the router's answer starts is waited for (a while at most), so
    // the report says which certificate a friend will see.
    auto run = [this](const PortMapOutcome& outcome) {
        AutomaticCertificate& automatic = certificate_.automatic();
        if (!automatic.obtaining()) return check_.Run(CheckFacts(outcome));
        auto once = std::make_shared<bool>(false);
        auto runOnce = [this, outcome, once] {
            if (*once) return;
            *once = true;
            check_.Run(CheckFacts(outcome));
        };
        QObject::connect(&automatic, &AutomaticCertificate::settled, &check_, runOnce);
        QTimer::singleShot(kCertificateWaitMs, &check_, runOnce);
    };
    if (options_.portMapping && !mapping_.PortsToForward().isEmpty())
        QObject::connect(&mapper_, &PortMapper::finishedMapping, &check_, run);
    else
        run({});
}

void ShareSession::Stop() {
    if (web_) web_->Stop();
    certificate_.Stop();
    core_.control().StopServer();
    mapping_.Finish();
    QCoreApplication::processEvents();
    core_.log().flush();
}
