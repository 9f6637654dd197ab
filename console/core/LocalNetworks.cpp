#include "core/LocalNetworks.h"

#include <QNetworkInterface>

LocalNetworks LocalNetworks::Current() {
    LocalNetworks networks;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!(interface.flags() & QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && entry.prefixLength() >= 0)
                networks.Add(entry.ip(), entry.prefixLength());
    }
    return networks;
}

bool LocalNetworks::Direct(const QString& peer) const {
    QHostAddress address;
    if (!address.setAddress(peer)) return false;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (address.protocol() == QAbstractSocket::IPv6Protocol && !mapped) return true;
    if (mapped) address = QHostAddress(v4);
    if (address.isLoopback() || address.isLinkLocal()) return true;
    for (const auto& [network, bits] : networks_)
        if (address.isInSubnet(network, bits)) return true;
    return false;
}
