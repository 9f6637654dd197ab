#include "core/PinholeLines.h"

#include "core/MappingLines.h"

namespace PinholeLines {

namespace {

QList<int> Ports(const QList<Pinhole>& pinholes) {
    QList<int> ports;
    for (const Pinhole& p : pinholes)
        ports.append(p.port);
    return ports;
}

QList<int> RefusedPorts(const PinholeOutcome& o) {
    QList<int> ports;
    for (const auto& [port, why] : o.refused)
        if (!ports.contains(port)) ports.append(port);
    return ports;
}

QString Reasons(const PinholeOutcome& o) {
    QStringList reasons;
    for (const auto& [port, why] : o.refused)
        if (!reasons.contains(why)) reasons.append(why);
    return reasons.join(QStringLiteral("; "));
}

QString PortWord(const QList<int>& ports) {
    return ports.size() == 1 ? QStringLiteral("port") : QStringLiteral("ports");
}

// "open ports 62151–62161 for 2001:db8::2 in the router's IPv6 firewall settings"
QString OpenByHand(const PinholeOutcome& o) {
    return QStringLiteral("open %1 %2 for %3 in the router's IPv6 firewall settings")
        .arg(PortWord(o.wanted), MappingLines::PortsText(o.wanted),
             o.address.isEmpty() ? QStringLiteral("this computer") : o.address);
}

} // namespace

QString Log(const PinholeOutcome& o) {
    using State = PinholeOutcome::State;
    switch (o.state) {
    case State::NotAsked:
    case State::NoAddress:
        return {};
    case State::NoService:
        return QStringLiteral("! The router opens no IPv6 pinholes (%1): whether friends on IPv6 can get in "
                              "depends on its firewall settings")
            .arg(o.detail);
    case State::FirewallOff:
        return QStringLiteral(
                   "! The router's IPv6 firewall is off: friends on IPv6 can connect to %1 directly")
            .arg(o.address);
    case State::NotAllowed:
        return QStringLiteral(
                   "! The router allows no IPv6 pinholes: friends on IPv6 cannot get in unless you "
                   "%1")
            .arg(OpenByHand(o));
    case State::Open:
        return QStringLiteral("! Router lets friends on IPv6 in at %1 %2 %3 (pinholes, lease %4 s)")
            .arg(o.address, PortWord(Ports(o.open)), MappingLines::PortsText(Ports(o.open)))
            .arg(o.open.value(0).leaseSeconds);
    case State::Refused:
        return QStringLiteral(
                   "! Router refused to open IPv6 %1 %2 (%3): friends on IPv6 cannot get in unless "
                   "you %4")
            .arg(PortWord(RefusedPorts(o)), MappingLines::PortsText(RefusedPorts(o)), Reasons(o),
                 OpenByHand(o));
    case State::NoAnswer:
        return QStringLiteral(
                   "! The router's IPv6 firewall did not answer (%1): it is not known whether friends "
                   "on IPv6 can get in")
            .arg(o.detail);
    }
    return {};
}

QString CheckLine(const PinholeOutcome& o, bool mappingSwitchedOff) {
    using State = PinholeOutcome::State;
    switch (o.state) {
    case State::NotAsked:
        return mappingSwitchedOff
                   ? QStringLiteral(
                         "IPv6: can't tell whether friends on IPv6 can get in: automatic port "
                         "forwarding is switched off, so the router's IPv6 firewall was not asked to "
                         "let them in, and many routers block incoming IPv6.")
                   : QStringLiteral(
                         "IPv6: can't tell whether friends on IPv6 can get in: no router answered, "
                         "and many routers block incoming IPv6.");
    case State::NoAddress:
        return QStringLiteral("IPv6: can't tell \u2014 %1, so friends can reach it over IPv4 only.")
            .arg(o.detail.isEmpty() ? QStringLiteral("this computer has no global IPv6 address") : o.detail);
    case State::NoService:
        return QStringLiteral(
                   "IPv6: can't tell whether friends on IPv6 can get in: %1, and many routers block "
                   "incoming IPv6. If your friend's IPv6 connection fails, %2.")
            .arg(o.detail, OpenByHand(o));
    case State::FirewallOff:
        return QStringLiteral(
                   "IPv6: yes \u2014 the router says its IPv6 firewall is off, so friends on IPv6 can "
                   "connect to %1 directly.")
            .arg(o.address);
    case State::NotAllowed:
        return QStringLiteral(
                   "IPv6: no \u2014 the router's IPv6 firewall allows no pinholes, so friends on IPv6 "
                   "cannot get in. Allow pinholes (UPnP IPv6 firewall control) in the router's "
                   "settings, or %1.")
            .arg(OpenByHand(o));
    case State::Open:
        return QStringLiteral(
                   "IPv6: yes \u2014 the router says it opened its IPv6 firewall for %1 %2 of %3, so "
                   "friends on IPv6 can connect there.")
            .arg(PortWord(Ports(o.open)), MappingLines::PortsText(Ports(o.open)), o.address);
    case State::Refused:
        return QStringLiteral(
                   "IPv6: no \u2014 the router refused to open its IPv6 firewall for %1 %2 (%3), so "
                   "friends on IPv6 cannot get in fully. In the router's settings, %4.")
            .arg(PortWord(RefusedPorts(o)), MappingLines::PortsText(RefusedPorts(o)), Reasons(o),
                 OpenByHand(o));
    case State::NoAnswer:
        return QStringLiteral(
                   "IPv6: can't tell whether friends on IPv6 can get in: the router's IPv6 firewall "
                   "did not answer (%1).")
            .arg(o.detail);
    }
    return {};
}

} // namespace PinholeLines
