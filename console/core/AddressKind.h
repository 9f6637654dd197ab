// What kind of address an IP address is, as far as a friend on the Internet is concerned.
#pragma once

#include <QString>

namespace Reachability {

enum class AddressKind { Private, Shared, Public, Local, Invalid };
// Private: 10/8, 172.16/12, 192.168/16 and IPv6's unique local fc00::/7; Shared: 100.64/10 (the
// providers' carrier-grade NAT range); Local: loopback, link-local, multicast, broadcast and the
// other addresses that never leave a network (0/8, 240/4, ::); Invalid: not an address. An
// IPv4 address written in IPv6 form is judged as the IPv4 address.
AddressKind Classify(const QString& address);

} // namespace Reachability
