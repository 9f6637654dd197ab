/*
 * Sorts an address text into a kind by a chain of tests in which the first match decides. The text
 * is parsed, an IPv4 address in IPv6 form is unwrapped, and what no test claims is Public.
 */
#include "core/AddressKind.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace Reachability {

AddressKind Classify(const QString& text) {
    // Only the dotted form of four numbers: the short forms ("1.2.3" is 1.2.0.3) are no address
    // that a router or a page should answer with.
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    const QString trimmed = text.trimmed();
    QHostAddress address;
    if (!address.setAddress(trimmed)) return AddressKind::Invalid;
    // Text with a colon is IPv6 and skips the dotted test.
    if (!trimmed.contains(u':') && !dotted.match(trimmed).hasMatch()) return AddressKind::Invalid;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol) address = QHostAddress(v4);
    if (address.isLoopback() || address.isLinkLocal() || address.isMulticast() || address.isBroadcast() ||
        address.isNull() || address == QHostAddress::AnyIPv6)
        return AddressKind::Local;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 a = address.toIPv4Address();
        if ((a >> 24) == 0 || (a >> 28) == 0xF) return AddressKind::Local; // "this network", reserved
        if (address.isInSubnet(QHostAddress(QStringLiteral("100.64.0.0")), 10)) return AddressKind::Shared;
        for (const auto& [network, bits] :
             {std::pair{"10.0.0.0", 8}, {"172.16.0.0", 12}, {"192.168.0.0", 16}})
            if (address.isInSubnet(QHostAddress(QLatin1String(network)), bits)) return AddressKind::Private;
        return AddressKind::Public;
    }
    if (address.isUniqueLocalUnicast()) return AddressKind::Private;
    if (address.isSiteLocal()) return AddressKind::Local;
    return AddressKind::Public;
}

} // namespace Reachability
