// The activity log's lines about the router's port forwardings, each beginning with a time stamp
// (LogLines::TimeStamp()) and the event marker. Every text a router sent is printable already
// (RouterClient); the lines say what a friend will see.
#pragma once

#include "core/PortMapper.h"

#include <QString>

namespace MappingLines {

// "! Router forwards port 62151 (UPnP-IGD): external port 62151, lease 3600 s"
QString Made(const QString& stamp, const PortMapping& mapping);
// "! Router renewed the forwarding of port 62151 (NAT-PMP): lease 3600 s"
QString Renewed(const QString& stamp, const PortMapping& mapping);
// "! Router refused to forward port 62152 (UPnP-IGD): ConflictInMappingEntry (718)"
QString Refused(const QString& stamp, int port, RouterProtocol protocol, const QString& reason);
// "! Router no longer forwards port 62151 (UPnP-IGD)"
QString Removed(const QString& stamp, const PortMapping& mapping);
// "! Router did not remove the forwarding of port 62151 (UPnP-IGD): ..."
QString RemoveFailed(const QString& stamp, const PortMapping& mapping, const QString& reason);
// "! No router opened the FTP ports: friends on the Internet can connect only if you forward them
// on your router" (the router's own reason is told by the reachability check)
QString NoRouter(const QString& stamp, const QString& reason);
// "! Reachable through the router at 203.0.113.5 port 62151"
QString Reachable(const QString& stamp, const QString& address, int port);
// "! Web page through the router at https://203.0.113.5/" (the link a friend opens in a browser)
QString WebReachable(const QString& stamp, const QString& link);
// "! Not reachable through the router: ..." — what is not forwarded, what a friend will see and
// which ports to forward by hand; with the web page's port alone missing, "! Not reachable
// through the router for browsers: ..." (the ftp:// link works, the https:// link does not).
QString NotReachable(const QString& stamp, const PortMapOutcome& outcome);
// "! The router gives 10.0.0.1 as its external address, which is not a public address: ..."
QString AddressNotPublic(const QString& stamp, const QString& address);
// "! Passive ports are not forwarded: no passive port range is set, ..."
QString NoPassiveRange(const QString& stamp);
// "! The router did not answer in time: forwardings not removed end with their lease"
QString LeftToExpire(const QString& stamp);

// The status line's addition while the control port is forwarded:
// "reachable through the router at 203.0.113.5:62151" (an IPv6 address in brackets)
QString StatusText(const QString& address, int port);

// "https://203.0.113.5/", "https://203.0.113.5:62162/" (no port for 443; IPv6 in brackets)
QString WebLink(const QString& address, int port);

// "62151–62161" for a run of three or more ports, "2121, 2125" otherwise, mixed as
// "62151–62153, 62170"; every port once.
QString PortsText(QList<int> ports);

} // namespace MappingLines
