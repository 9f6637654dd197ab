#include "core/ReachabilityCheck.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTimer>

namespace Reachability {

AddressKind Classify(const QString& text) {
    QHostAddress address;
    if (!address.setAddress(text.trimmed())) return AddressKind::Invalid;
    if (address.isLoopback() || address.isLinkLocal() || address.isMulticast()) return AddressKind::Local;
    if (address.isInSubnet(QHostAddress(QStringLiteral("100.64.0.0")), 10)) return AddressKind::Shared;
    for (const auto& [network, bits] : {std::pair{"10.0.0.0", 8}, {"172.16.0.0", 12}, {"192.168.0.0", 16}})
        if (address.isInSubnet(QHostAddress(QLatin1String(network)), bits)) return AddressKind::Private;
    if (address.isUniqueLocalUnicast()) return AddressKind::Private;
    return AddressKind::Public;
}

namespace {

QString kindText(AddressKind kind) {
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

QString portList(const QList<PortMapping>& mappings) {
    QStringList ports;
    for (const PortMapping& m : mappings)
        ports << (m.externalPort == m.internalPort
                      ? QString::number(m.internalPort)
                      : QStringLiteral("%1 (as %2)").arg(m.internalPort).arg(m.externalPort));
    return ports.join(QStringLiteral(", "));
}

} // namespace

QStringList Report(const Facts& f) {
    QStringList lines;
    lines << QStringLiteral("This computer's address: %1, %2.")
                 .arg(f.localAddress, kindText(Classify(f.localAddress)));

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
                         .arg(routerName, portList(r.mapped));
        for (const auto& [port, why] : r.refused)
            lines << QStringLiteral("Router: answered %1 but refused to forward port %2 (%3).")
                         .arg(routerName)
                         .arg(port)
                         .arg(why);
    }

    if (!r.externalAddress.isEmpty())
        lines << QStringLiteral("The router's external address: %1, %2.")
                     .arg(r.externalAddress, kindText(Classify(r.externalAddress)));
    else if (r.protocol != RouterProtocol::None)
        lines << QStringLiteral("The router did not tell its external address.");

    if (f.publicAddress.isEmpty()) {
        lines << QStringLiteral(
                     "The public address could not be read from %1 (%2), so it is not known whether "
                     "the connection sits behind carrier-grade NAT.")
                     .arg(f.reportPage, f.publicError);
    } else {
        lines << QStringLiteral("The public address that %1 sees: %2, %3.")
                     .arg(f.reportPage, f.publicAddress, kindText(Classify(f.publicAddress)));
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
    if (!f.certificate.isEmpty()) lines << f.certificate;
    return lines;
}

} // namespace Reachability

ReachabilityCheck::ReachabilityCheck(QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)) {}

void ReachabilityCheck::Run(Reachability::Facts known) {
    facts_ = std::move(known);
    QNetworkRequest request{QUrl(facts_.reportPage)};
    request.setTransferTimeout(kPageTimeoutMs);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            facts_.publicError = reply->errorString();
        } else {
            const QString answer = QString::fromUtf8(reply->read(4096)).trimmed();
            if (Reachability::Classify(answer) == Reachability::AddressKind::Invalid)
                facts_.publicError = QStringLiteral("its answer is not an address");
            else
                facts_.publicAddress = answer;
        }
        TryControlPort();
    });
}

void ReachabilityCheck::TryControlPort() {
    const QList<PortMapping>& mapped = facts_.router.mapped;
    int port = facts_.controlPort;
    for (const PortMapping& m : mapped)
        if (m.internalPort == facts_.controlPort) port = m.externalPort;
    const QString address =
        !facts_.router.externalAddress.isEmpty() ? facts_.router.externalAddress : facts_.publicAddress;
    if (!facts_.serverRunning || address.isEmpty() || port <= 0) {
        emit finished(Reachability::Report(facts_));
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
        emit finished(Reachability::Report(facts_));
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
