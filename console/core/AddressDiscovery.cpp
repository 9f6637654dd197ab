#include "core/AddressDiscovery.h"

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QNetworkInterface>

namespace AddressDiscovery {

Sources ReadSources() {
    Sources sources;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        if (!iface.flags().testFlag(QNetworkInterface::IsUp)) continue;
        sources.interfaceEntries.append(iface.addressEntries());
    }
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    if (info.error() == QHostInfo::NoError) sources.lookupAddresses = info.addresses();
    return sources;
}

namespace {

bool isIpv4(const QHostAddress& address) {
    return address.protocol() == QAbstractSocket::IPv4Protocol;
}

// A global IPv6 address a friend on the Internet can reach, kept as long as this computer has it:
// no loopback, link-local, multicast, unique-local (fc00::/7) or site-local address, no IPv4 address
// in IPv6 form, no temporary (privacy) address, and none the system has deprecated.
bool isOfferedIpv6Entry(const QNetworkAddressEntry& entry) {
    const QHostAddress address = entry.ip();
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return false;
    if (!address.isGlobal() || address.isUniqueLocalUnicast() || address.isSiteLocal()) return false;
    bool mapped = false;
    address.toIPv4Address(&mapped);
    if (mapped) return false;
    // Temporary addresses are the ones the system keeps out of name resolution.
    if (entry.dnsEligibility() == QNetworkAddressEntry::DnsIneligible) return false;
    return !(entry.isLifetimeKnown() && entry.preferredLifetime().hasExpired());
}

void appendUnique(QStringList& list, const QHostAddress& address) {
    const QString text = address.toString();
    list.removeAll(text);
    list.append(text);
}

} // namespace

QStringList OrderedAddresses(const Sources& sources) {
    QStringList global6;
    QStringList reachable;
    QStringList loopback;
    auto take = [&](const QHostAddress& address) {
        if (!isIpv4(address)) return;
        appendUnique(address.isLoopback() ? loopback : reachable, address);
    };
    // Interface addresses first; a lookup address met again moves to its place in the lookup's order.
    for (const QNetworkAddressEntry& entry : sources.interfaceEntries) {
        if (isOfferedIpv6Entry(entry))
            appendUnique(global6, entry.ip());
        else
            take(entry.ip());
    }
    for (const QHostAddress& address : sources.lookupAddresses)
        take(address);
    const QStringList all = global6 + reachable;
    return all.isEmpty() ? loopback : all;
}

bool IsOfferedIpv6(const QNetworkAddressEntry& entry) {
    return isOfferedIpv6Entry(entry);
}

QStringList LocalAddressList() {
    return OrderedAddresses(ReadSources());
}

QString FirstIpv4(const QStringList& addressList) {
    for (const QString& text : addressList)
        if (isIpv4(QHostAddress(text))) return text;
    return addressList.value(0);
}

QString ChosenAddress(const QStringList& addressList, int ipSelect, const QString& manualAddress,
                      const QString& currentLabel) {
    if (ipSelect != 0) return manualAddress;
    if (addressList.isEmpty()) return currentLabel;
    return addressList.last();
}

QString LastListedAddress(const QString& addressListText) {
    const QStringList lines = addressListText.split(QLatin1Char('\n'));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QString line = *it;
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (!line.isEmpty()) return line;
    }
    return {};
}

} // namespace AddressDiscovery
