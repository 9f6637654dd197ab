// Where this computer's IPv6 traffic to the Internet goes: the default route's gateway (the
// router, usually at a link-local address) and the global address this computer has on that
// interface, the one friends on IPv6 reach it at.
#pragma once

#include <QByteArray>
#include <QNetworkAddressEntry>
#include <QString>
#include <optional>

struct Ipv6Gateway {
    QString address;       // e.g. "fe80::1"
    QString interfaceName; // e.g. "eth0"
};

// The default route of lowest metric in the kernel's IPv6 routing table (the text of
// /proc/net/ipv6_route) that goes through a gateway; none when there is no such route.
std::optional<Ipv6Gateway> ParseDefaultIpv6Route(const QByteArray& table);

// ParseDefaultIpv6Route() of this computer's table (read with a bound on its size).
std::optional<Ipv6Gateway> DefaultIpv6Gateway();

// The first of `entries` that friends can be invited to over IPv6 (AddressDiscovery's rule: a
// global unicast address, neither temporary nor deprecated); empty when there is none.
QString GlobalIpv6Address(const QList<QNetworkAddressEntry>& entries);

// GlobalIpv6Address() of the addresses of interface `name`.
QString GlobalIpv6AddressOn(const QString& interfaceName);
