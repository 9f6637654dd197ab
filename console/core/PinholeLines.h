// What the log and the reachability check say about friends on IPv6: whether the router's
// firewall lets them in (pinholes opened, or the firewall off), why not and what to do, or why it
// cannot be known from here. Every router text in an outcome is printable already.
#pragma once

#include "core/Ipv6Firewall.h"

#include <QString>

namespace PinholeLines {

// The log line for what the router's firewall did, without the time stamp, e.g. "! Router lets
// friends on IPv6 in at 2001:db8::2 ports 62151–62161 (pinholes, lease 3600 s)"; empty when there
// is nothing to say (forwarding not asked).
QString Log(const PinholeOutcome& outcome);

// The check's detail line, beginning "IPv6: ".
QString CheckLine(const PinholeOutcome& outcome, bool mappingSwitchedOff);

} // namespace PinholeLines
