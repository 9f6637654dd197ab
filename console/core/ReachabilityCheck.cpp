#include "core/ReachabilityCheck.h"

#include "core/LogLines.h"
#include "core/MappingLines.h"
#include "core/PinholeLines.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace Reachability {

namespace {

QString KindText(AddressKind kind) {
    switch (kind) {
    case AddressKind::Private:
        return QStringLiteral("a private address, usable only inside its own network");
    case AddressKind::Shared:
        return QStringLiteral("an address of the range Internet providers use for carrier-grade NAT, "
                              "not reachable from the Internet");
    case AddressKind::Public:
        return QStringLiteral("a public address");
    case AddressKind::Local:
        return QStringLiteral("an address that never leaves this computer or its link");
    case AddressKind::Invalid:
        break;
    }
    return QStringLiteral("not an IP address");
}

QString PortList(const QList<PortMapping>& mappings) {
    QStringList ports;
    for (const PortMapping& m : mappings)
        ports << (m.externalPort == m.internalPort
                      ? QString::number(m.internalPort)
                      : QStringLiteral("%1 (as %2)").arg(m.internalPort).arg(m.externalPort));
    return ports.join(QStringLiteral(", "));
}

QStringList Details(const Facts& f) {
    QStringList lines;
    lines << QStringLiteral("This computer's address: %1, %2.")
                 .arg(f.localAddress, KindText(Classify(f.localAddress)));

    const PortMapOutcome& r = f.router;
    const QString routerName = RouterProtocolName(r.protocol);
    if (f.mappingSwitchedOff) {
        lines << QStringLiteral(
            "Router: automatic port forwarding is switched off, so the router was not asked; "
            "ports forwarded on the router by hand cannot be seen from here.");
    } else if (r.protocol == RouterProtocol::None) {
        lines << QStringLiteral("Router: no router answered UPnP-IGD or NAT-PMP (%1); ports forwarded on the "
                                "router by hand cannot be seen from here.")
                     .arg(r.routerError.isEmpty() ? QStringLiteral("not asked") : r.routerError);
    } else {
        if (!r.mapped.isEmpty())
            lines << QStringLiteral("Router: answered %1 and forwards port %2 to this computer.")
                         .arg(routerName, PortList(r.mapped));
        for (const auto& [port, why] : r.refused)
            lines << QStringLiteral("Router: answered %1 but refused to forward port %2 (%3).")
                         .arg(routerName)
                         .arg(port)
                         .arg(why);
    }

    if (!r.externalAddress.isEmpty())
        lines << QStringLiteral("The router's external address: %1, %2.")
                     .arg(r.externalAddress, KindText(Classify(r.externalAddress)));
    else if (!r.refusedAddress.isEmpty())
        lines << QStringLiteral("The router gives \"%1\" as its external address: %2.")
                     .arg(r.refusedAddress, KindText(Classify(r.refusedAddress)));
    else if (r.protocol != RouterProtocol::None)
        lines << QStringLiteral("The router did not tell its external address.");

    if (f.publicAddress.isEmpty()) {
        lines << QStringLiteral(
                     "The public address could not be read from %1 (%2), so it is not known whether "
                     "the connection sits behind carrier-grade NAT.")
                     .arg(f.reportPage, f.publicError);
    } else {
        lines << QStringLiteral("The public address that %1 sees: %2, %3.")
                     .arg(f.reportPage, f.publicAddress, KindText(Classify(f.publicAddress)));
        if (!r.externalAddress.isEmpty() && r.externalAddress != f.publicAddress)
            lines << QStringLiteral(
                "The router's external address differs from the public address: the Internet "
                "provider puts this connection behind its own NAT (carrier-grade NAT). Port "
                "forwarding cannot work there; the friend needs IPv6 or a relay.");
        else if (!r.externalAddress.isEmpty())
            lines << QStringLiteral(
                "The router's external address is the public address: the router is directly "
                "on the Internet.");
    }

    switch (f.control) {
    case Facts::Connect::NotTried:
        lines << (f.serverRunning
                      ? QStringLiteral("The control port was not tested: no external address is known.")
                      : QStringLiteral("The control port was not tested: the server is not running."));
        break;
    case Facts::Connect::Accepted:
        lines << QStringLiteral("The control port %1 accepted a connection at %2. This was tried from this "
                                "computer; a friend's own network could still block it.")
                     .arg(f.connectPort)
                     .arg(f.connectAddress);
        break;
    case Facts::Connect::Failed:
        lines << QStringLiteral(
                     "The control port %1 did not accept a connection at %2 (%3). Many routers refuse "
                     "connections from inside to their own external address, so this does not prove "
                     "that a friend cannot connect.")
                     .arg(f.connectPort)
                     .arg(f.connectAddress, f.connectError);
        break;
    }
    lines << PinholeLines::CheckLine(r.ipv6, f.mappingSwitchedOff);
    if (!f.certificate.isEmpty()) lines << f.certificate;
    return lines;
}

// The end of a next step that says what else may work: IPv6, and where the router lets friends on
// IPv6 in, at which address.
QString OrIpv6(const PinholeOutcome& ipv6) {
    if (ipv6.state == PinholeOutcome::State::Open || ipv6.state == PinholeOutcome::State::FirewallOff)
        return QStringLiteral(
                   ", or give your friend the IPv6 address %1 instead: the router lets friends on IPv6 "
                   "in.")
            .arg(ipv6.address);
    return QStringLiteral(", or use IPv6.");
}

bool SharedAddress(const QString& address) {
    const AddressKind kind = Classify(address);
    return kind == AddressKind::Shared || kind == AddressKind::Private;
}

} // namespace

Findings Assess(const Facts& f) {
    Findings out;
    out.details = Details(f);
    const PortMapOutcome& r = f.router;
    const QString here = f.router.localAddress.isEmpty() ? f.localAddress : f.router.localAddress;
    const QString forward =
        QStringLiteral("Forward ports %1 to %2 in its settings")
            .arg(MappingLines::PortsText(f.ports.isEmpty() ? QList<int>{f.controlPort} : f.ports),
                 here.isEmpty() ? QStringLiteral("this computer") : here);
    auto say = [&out](Verdict verdict, const QString& answer, const QString& next) {
        out.verdict = verdict;
        out.answer = answer;
        out.nextStep = next;
        return out;
    };
    if (!f.serverRunning)
        return say(Verdict::No, QStringLiteral("No \u2014 the server is not running."),
                   QStringLiteral("Start the server, then check again."));
    if (f.ports.size() < 2)
        return say(
            Verdict::No,
            QStringLiteral("No \u2014 your friend can log in, but every listing and download fails: no "
                           "passive port range is set."),
            QStringLiteral("Set a passive port range, so that its ports can be forwarded too."));
    const bool behindProvider = (!f.publicAddress.isEmpty() && SharedAddress(f.publicAddress)) ||
                                (!r.externalAddress.isEmpty() && !f.publicAddress.isEmpty() &&
                                 r.externalAddress != f.publicAddress) ||
                                (!r.refusedAddress.isEmpty() && SharedAddress(r.refusedAddress));
    if (behindProvider)
        return say(
            Verdict::No,
            QStringLiteral("No \u2014 your Internet provider (or another router in front of yours) shares "
                           "one address among several homes, so no port can be forwarded to you."),
            QStringLiteral("Use IPv6, or ask your provider for a public IPv4 address."));
    if (f.mappingSwitchedOff || r.protocol == RouterProtocol::None) {
        if (Classify(f.localAddress) == AddressKind::Public && f.control == Facts::Connect::Accepted)
            return say(Verdict::Yes, QStringLiteral("Yes \u2014 your friend can connect"),
                       QStringLiteral("This computer is directly on the Internet: send the invitation."));
        return say(
            Verdict::CantTell,
            f.mappingSwitchedOff
                ? QStringLiteral("Can't tell \u2014 automatic port forwarding is switched off, and "
                                 "ports forwarded by hand cannot be seen from here.")
                : QStringLiteral("Can't tell \u2014 no router answered the request to forward the ports."),
            QStringLiteral("If you have not done so yet, %1 (or switch automatic forwarding on); then "
                           "your friend can connect.")
                .arg(forward.left(1).toLower() + forward.mid(1)));
    }
    if (r.externalAddress.isEmpty())
        return say(Verdict::CantTell,
                   QStringLiteral("Can't tell \u2014 the router does not tell a public address of its own."),
                   QStringLiteral("Ask your friend to try the link; if it fails, use IPv6."));
    if (r.Complete())
        return say(Verdict::Yes, QStringLiteral("Yes \u2014 your friend can connect"),
                   QStringLiteral("Send the invitation: it carries the address %1 and port %2.")
                       .arg(r.externalAddress)
                       .arg(r.ExternalPortOf(f.controlPort)));
    if (r.ExternalPortOf(f.controlPort) == 0 || r.mapped.isEmpty())
        return say(Verdict::No, QStringLiteral("No \u2014 your router refused to forward the ports."),
                   forward + OrIpv6(r.ipv6));
    return say(
        Verdict::No,
        QStringLiteral("No \u2014 your friend can log in, but the router refused to forward passive ports, "
                       "so listings and downloads fail."),
        forward + OrIpv6(r.ipv6));
}

int ExitCode(Verdict verdict) {
    switch (verdict) {
    case Verdict::Yes:
        return 0;
    case Verdict::No:
        return 1;
    case Verdict::CantTell:
        break;
    }
    return 2;
}

QString PlainAddress(const QByteArray& page) {
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Fa-f.:]{2,45}$"));
    const QString text = QString::fromLatin1(page.trimmed());
    if (!plain.match(text).hasMatch() || Classify(text) == AddressKind::Invalid) return {};
    return QHostAddress(text).toString();
}

} // namespace Reachability

ReachabilityCheck::ReachabilityCheck(QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)) {}

void ReachabilityCheck::Run(Reachability::Facts known) {
    facts_ = std::move(known);
    pageDone_ = false;
    QNetworkRequest request{QUrl(facts_.reportPage)};
    request.setTransferTimeout(kPageTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    reply->setReadBufferSize(kMaxPageBytes + 1);
    auto* total = new QTimer(reply);
    total->setSingleShot(true);
    auto giveUp = [this, reply](const QString& why) {
        if (pageDone_) return;
        PageRead({}, why);
        reply->abort();
    };
    connect(total, &QTimer::timeout, this,
            [giveUp] { giveUp(QStringLiteral("no whole answer within %1 s").arg(kPageTimeoutMs / 1000)); });
    total->start(kPageTimeoutMs);
    auto tooLarge = [reply] {
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        return length > kMaxPageBytes || reply->bytesAvailable() > kMaxPageBytes;
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [giveUp, tooLarge] {
        if (tooLarge()) giveUp(QStringLiteral("its answer is larger than %1 bytes").arg(kMaxPageBytes));
    });
    connect(reply, &QNetworkReply::readyRead, this, [giveUp, tooLarge] {
        if (tooLarge()) giveUp(QStringLiteral("its answer is larger than %1 bytes").arg(kMaxPageBytes));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (pageDone_) return;
        if (reply->error() != QNetworkReply::NoError) {
            PageRead({}, LogLines::Printable(reply->errorString().left(200).toStdString()));
            return;
        }
        const QString address = Reachability::PlainAddress(reply->read(kMaxPageBytes + 1));
        PageRead(address, address.isEmpty() ? QStringLiteral("its answer is not an address") : QString());
    });
}

void ReachabilityCheck::PageRead(const QString& address, const QString& error) {
    pageDone_ = true;
    facts_.publicAddress = address;
    facts_.publicError = error;
    // Leave the reply's own signal handler before the next step.
    QTimer::singleShot(0, this, &ReachabilityCheck::TryControlPort);
}

void ReachabilityCheck::TryControlPort() {
    int port = facts_.controlPort;
    if (const int external = facts_.router.ExternalPortOf(facts_.controlPort); external > 0) port = external;
    const QString address =
        !facts_.router.externalAddress.isEmpty() ? facts_.router.externalAddress : facts_.publicAddress;
    if (!facts_.serverRunning || address.isEmpty() || port <= 0) {
        emit finished(Reachability::Assess(facts_));
        return;
    }
    facts_.connectAddress = address;
    facts_.connectPort = port;
    auto* socket = new QTcpSocket(this);
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    auto done = [this, socket](Reachability::Facts::Connect result, const QString& error) {
        if (facts_.control != Reachability::Facts::Connect::NotTried) return;
        facts_.control = result;
        facts_.connectError = error;
        socket->abort();
        socket->deleteLater();
        emit finished(Reachability::Assess(facts_));
    };
    connect(socket, &QTcpSocket::connected, this,
            [done] { done(Reachability::Facts::Connect::Accepted, {}); });
    connect(socket, &QTcpSocket::errorOccurred, this,
            [done, socket] { done(Reachability::Facts::Connect::Failed, socket->errorString()); });
    connect(timer, &QTimer::timeout, this, [done] {
        done(Reachability::Facts::Connect::Failed,
             QStringLiteral("no answer within %1 s").arg(kConnectTimeoutMs / 1000));
    });
    timer->start(kConnectTimeoutMs);
    socket->connectToHost(address, static_cast<quint16>(port));
}
