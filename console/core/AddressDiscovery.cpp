#include "core/AddressDiscovery.h"

#include <QHostInfo>
#include <QNetworkInterface>

namespace AddressDiscovery {

Sources ReadSources() {
    Sources sources;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        if (!iface.flags().testFlag(QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries())
            sources.interfaceAddresses.append(entry.ip());
    }
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    if (info.error() == QHostInfo::NoError) sources.lookupAddresses = info.addresses();
    return sources;
}

namespace {

bool isIPv4(const QHostAddress& address) {
    return address.protocol() == QAbstractSocket::IPv4Protocol;
}

void appendUnique(QStringList& list, const QHostAddress& address) {
    const QString text = address.toString();
    list.removeAll(text);
    list.append(text);
}

} // namespace

QStringList OrderedAddresses(const Sources& sources) {
    QStringList reachable;
    QStringList loopback;
    auto take = [&](const QHostAddress& address) {
        if (!isIPv4(address)) return;
        appendUnique(address.isLoopback() ? loopback : reachable, address);
    };
    // Interface addresses first; a lookup address met again moves to its place in the lookup's order.
    for (const QHostAddress& address : sources.interfaceAddresses)
        take(address);
    for (const QHostAddress& address : sources.lookupAddresses)
        take(address);
    return reachable.isEmpty() ? loopback : reachable;
}

QStringList LocalAddressList() {
    return OrderedAddresses(ReadSources());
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
