#include "core/RouterClient.h"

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
