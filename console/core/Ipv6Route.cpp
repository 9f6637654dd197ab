#include "core/Ipv6Route.h"

#include "core/AddressDiscovery.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>

namespace {

// The table has a line per route; a few hundred routes are a large one.
constexpr qint64 kMaxTableBytes = 256 * 1024;
// The route's flags: it goes through a gateway.
constexpr quint32 kRouteThroughGateway = 0x0002;

QString AddressFromHex(const QByteArray& hex) {
    if (hex.size() != 32) return {};
    const QByteArray bytes = QByteArray::fromHex(hex);
    if (bytes.size() != 16) return {};
    Q_IPV6ADDR raw;
    for (int i = 0; i < 16; ++i)
        raw[i] = static_cast<quint8>(bytes[i]);
    return QHostAddress(raw).toString();
}

} // namespace

std::optional<Ipv6Gateway> ParseDefaultIpv6Route(const QByteArray& table) {
    std::optional<Ipv6Gateway> best;
    quint32 bestMetric = 0;
    for (const QByteArray& line : table.split('\n')) {
        // destination, its prefix length, source, its prefix length, next hop, metric, references,
        // use, flags, device
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() != 10) continue;
        if (fields[0] != QByteArray(32, '0') || fields[1] != "00") continue;
        bool ok = false;
        const quint32 flags = fields[8].toUInt(&ok, 16);
        if (!ok || !(flags & kRouteThroughGateway)) continue;
        const quint32 metric = fields[5].toUInt(&ok, 16);
        if (!ok) continue;
        const QString gateway = AddressFromHex(fields[4]);
        const QHostAddress parsed(gateway);
        if (gateway.isEmpty() || parsed.isNull() || parsed == QHostAddress::AnyIPv6 || parsed.isLoopback())
            continue;
        const QString device = QString::fromLatin1(fields[9]);
        if (device.isEmpty() || device == QLatin1String("lo")) continue;
        if (!best || metric < bestMetric) {
            best = Ipv6Gateway{gateway, device};
            bestMetric = metric;
        }
    }
    return best;
}

std::optional<Ipv6Gateway> DefaultIpv6Gateway() {
    QFile file(QStringLiteral("/proc/net/ipv6_route"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return ParseDefaultIpv6Route(file.read(kMaxTableBytes));
}

QString GlobalIpv6Address(const QList<QNetworkAddressEntry>& entries) {
    for (const QNetworkAddressEntry& entry : entries)
        if (AddressDiscovery::IsOfferedIpv6(entry)) return entry.ip().toString();
    return {};
}

QString GlobalIpv6AddressOn(const QString& interfaceName) {
    const QNetworkInterface iface = QNetworkInterface::interfaceFromName(interfaceName);
    if (!iface.isValid() || !iface.flags().testFlag(QNetworkInterface::IsUp)) return {};
    return GlobalIpv6Address(iface.addressEntries());
}
