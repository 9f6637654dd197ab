// Which addresses the automatic certificate is ordered for: the public IPv4 address friends reach
// through the router and, beside it, this computer's global IPv6 address when the authority's
// validation can reach it there. IPv6 has no port translation, so the authority connects to port
// 80 (http-01) of the IPv6 address itself: the router's firewall must let it in (a pinhole, or no
// firewall) and this program must be able to listen on that port. Ordered without that, the
// validation would fail, and with it the whole order, the IPv4 address too.
#pragma once

#include "core/Ipv6Firewall.h"

#include <QString>

namespace CertificateAddresses {

// The port the IPv6 validation is answered on.
constexpr int kValidationPort = 80;

// The IPv6 address to order beside the IPv4 one, or empty; then `why` says why it is left out
// (empty when this computer has no IPv6 to speak of).
QString Ipv6ToOrder(const PinholeOutcome& ipv6, bool validationPortFree, QString& why);

// Whether this program can listen on kValidationPort now (ports below 1024 need administrator
// rights, and another program may hold it).
bool ValidationPortFree();

// "! Automatic certificate: not ordered for the IPv6 address 2001:db8::2 too: …" (no time stamp)
QString LeftOutLine(const QString& address, const QString& why);

} // namespace CertificateAddresses
