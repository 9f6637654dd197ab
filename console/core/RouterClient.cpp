#include "core/RouterClient.h"

#include "core/Ipv6Route.h"
#include "core/RouterCancel.h"

QString RouterProtocolName(RouterProtocol protocol) {
    switch (protocol) {
    case RouterProtocol::Upnp:
        return QStringLiteral("UPnP-IGD");
    case RouterProtocol::NatPmp:
        return QStringLiteral("NAT-PMP");
    case RouterProtocol::None:
        break;
    }
    return QStringLiteral("none");
}

std::unique_ptr<RouterClient> FindRouter(const RouterSearch& search, QString& error) {
    QString upnpWhy;
    if (auto router = FindUpnpRouter(search, upnpWhy)) return router;
    if (search.cancel && search.cancel->Cancelled()) {
        error = upnpWhy;
        return nullptr;
    }
    QString natpmpWhy;
    if (auto router = FindNatPmpRouter(search, natpmpWhy)) return router;
    error = upnpWhy + QStringLiteral("; ") + natpmpWhy;
    return nullptr;
}

QPair<PinholeOutcome::State, QString> RouterClient::FirewallMissing() const {
    const auto gateway = DefaultIpv6Gateway();
    if (!gateway)
        return {PinholeOutcome::State::NoAddress,
                QStringLiteral("this computer has no IPv6 route to the Internet")};
    if (GlobalIpv6AddressOn(gateway->interfaceName).isEmpty())
        return {PinholeOutcome::State::NoAddress, QStringLiteral("this computer has no global IPv6 address")};
    return {PinholeOutcome::State::NoService,
            QStringLiteral("the router was found through %1, which cannot open IPv6 "
                           "pinholes")
                .arg(RouterProtocolName(Protocol()))};
}
