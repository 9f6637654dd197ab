/*
 * Decides whether this computer's IPv6 address may join the certificate order, from the router's
 * answer about its firewall, the address itself and a trial listen on the validation port. A
 * refusal comes back as an empty address with a reason, which LeftOutLine turns into a log line.
 */
#include "core/CertificateAddresses.h"

#include "core/AddressKind.h"

#include <QHostAddress>
#include <QTcpServer>

namespace CertificateAddresses {

QString Ipv6ToOrder(const PinholeOutcome& ipv6, bool validationPortFree, QString& why) {
    using State = PinholeOutcome::State;
    // The caller logs a line whenever this is not empty, so a computer without IPv6 has to leave
    // it empty.
    why.clear();
    switch (ipv6.state) {
    case State::NotAsked:
    case State::NoAddress:
        return {};
    case State::NoService:
        why = QStringLiteral("the router opens no IPv6 pinholes, so the certificate authority's check of the "
                             "address may not get in");
        return {};
    case State::NotAllowed:
    case State::Refused:
    case State::NoAnswer:
        why =
            QStringLiteral("the router's IPv6 firewall does not let connections from the Internet in, so the "
                           "certificate authority could not check the address");
        return {};
    case State::Open:
    case State::FirewallOff:
        break;
    }
    // Text that is no address has no IPv6 protocol and is refused here. fe80::1 fails too: its
    // first three bits are 111, where 2000::/3 needs 001.
    const QHostAddress address(ipv6.address);
    // Global unicast: 2000::/3, and none of the ranges that never reach the Internet.
    if (address.protocol() != QAbstractSocket::IPv6Protocol ||
        !address.isInSubnet(QHostAddress(QStringLiteral("2000::")), 3) ||
        Reachability::Classify(ipv6.address) != Reachability::AddressKind::Public) {
        why = QStringLiteral("it is not a global address");
        return {};
    }
    if (!validationPortFree) {
        why = QStringLiteral(
                  "the certificate authority checks an IPv6 address at port %1 of this computer itself "
                  "(IPv6 has no port translation), and this program cannot listen on that port (ports "
                  "below 1024 need administrator rights, or another program holds it)")
                  .arg(kValidationPort);
        return {};
    }
    return address.toString();
}

bool ValidationPortFree() {
    QTcpServer probe;
    // Listening is the test itself; the port is given up at once, so the answer holds only for
    // this moment.
    const bool free = probe.listen(QHostAddress::Any, kValidationPort);
    probe.close();
    return free;
}

QString LeftOutLine(const QString& address, const QString& why) {
    return QStringLiteral("! Automatic certificate: not ordered for the IPv6 address %1 too: %2")
        .arg(address.isEmpty() ? QStringLiteral("of this computer") : address, why);
}

} // namespace CertificateAddresses
