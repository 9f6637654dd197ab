// IPv6 pinholes through a UPnP-IGD v2 router's WANIPv6FirewallControl service. The service is
// asked over IPv6, at the default IPv6 gateway, from this computer's global address: a router lets
// a computer open pinholes for its own address only, and the gateway is the router that filters
// what comes in. Its description is fetched anew from the gateway (at the UPnP device's port and
// path) and must offer the service on the gateway itself. The SOAP answers are read by the pure
// functions below; every text is made printable and cut short.
#pragma once

#include "core/Ipv6Firewall.h"
#include "core/UpnpDescription.h"

#include <memory>
#include <optional>

class RouterCancel;

namespace UpnpPinholes {

inline const QString kFirewallService =
    QStringLiteral("urn:schemas-upnp-org:service:WANIPv6FirewallControl:1");
// The protocol number of TCP, as the service names protocols.
constexpr int kTcp = 6;
// The longest lease the service takes (one day).
constexpr int kMaxLeaseSeconds = 86400;

// A pinhole's UniqueID: decimal digits only, 0–65535.
std::optional<int> ParseUniqueId(const QString& text);
// A UPnP boolean: 0/1, false/true, no/yes.
std::optional<bool> ParseBoolean(const QString& text);

// What GetFirewallStatus, AddPinhole and UpdatePinhole answered.
FirewallStatus ReadFirewallStatus(const UpnpAnswer& answer);
PinholeResult ReadAddPinhole(const UpnpAnswer& answer);
PinholeResult ReadUpdatePinhole(const UpnpAnswer& answer);

// The arguments of AddPinhole: from anywhere, to `port` of `address`, TCP, for `leaseSeconds`
// (held to 1 s–1 day).
QList<QPair<QString, QString>> AddPinholeArguments(const QString& address, int port, int leaseSeconds);

// The reason of a failed answer as a log line shows it (printable, cut short).
QString ErrorText(const UpnpAnswer& answer);

// Where a router's firewall is asked: the IPv6 gateway's own description at the place of the
// device's description (`location`, found over IPv4). Null, with the state (NoAddress or
// NoService) and what is missing in `detail`, when there is nothing to ask.
std::unique_ptr<Ipv6Firewall> Find(const QUrl& location, const RouterCancel* cancel,
                                   PinholeOutcome::State& why, QString& detail);

} // namespace UpnpPinholes
