/*
 * Builds the texts about router forwardings from mappings and outcomes, keeping no state and
 * writing nothing itself. The event lines put the caller's stamp in front of a filled template,
 * and share the lease and port list wording. NotReachable() does the most: it goes through an
 * outcome's obstacles in a fixed order and reports the first that applies. Links and bracketed
 * hosts are left to InvitationLink, so they are formed the same way as in invitations.
 */
#include "core/MappingLines.h"

#include "core/InvitationLink.h"

#include <algorithm>

namespace MappingLines {

namespace {

QString lease(int seconds) {
    // Zero and negative values both read as "no lease time"; 3600 gives "lease 3600 s".
    return seconds > 0 ? QStringLiteral("lease %1 s").arg(seconds) : QStringLiteral("no lease time");
}

} // namespace

QString Made(const QString& stamp, const PortMapping& m) {
    // The arg() calls bind tighter than the plus, so they fill the template only and a percent
    // sign in the stamp is left alone.
    return stamp + QStringLiteral("! Router forwards port %1 (%2): external port %3, %4")
                       .arg(m.internalPort)
                       .arg(RouterProtocolName(m.protocol))
                       .arg(m.externalPort)
                       .arg(lease(m.leaseSeconds));
}

QString Renewed(const QString& stamp, const PortMapping& m) {
    return stamp + QStringLiteral("! Router renewed the forwarding of port %1 (%2): %3")
                       .arg(m.internalPort)
                       .arg(RouterProtocolName(m.protocol), lease(m.leaseSeconds));
}

QString Refused(const QString& stamp, int port, RouterProtocol protocol, const QString& reason) {
    // The reason goes in with the last arg() call, together with the protocol name. Text from the
    // router that happens to contain "%1" is therefore not taken for a placeholder, which a
    // further chained arg() would do.
    return stamp + QStringLiteral("! Router refused to forward port %1 (%2): %3")
                       .arg(port)
                       .arg(RouterProtocolName(protocol), reason);
}

QString Removed(const QString& stamp, const PortMapping& m) {
    return stamp + QStringLiteral("! Router no longer forwards port %1 (%2)")
                       .arg(m.internalPort)
                       .arg(RouterProtocolName(m.protocol));
}

QString RemoveFailed(const QString& stamp, const PortMapping& m, const QString& reason) {
    return stamp + QStringLiteral("! Router did not remove the forwarding of port %1 (%2): %3")
                       .arg(m.internalPort)
                       .arg(RouterProtocolName(m.protocol), reason);
}

QString NoRouter(const QString& stamp, const QString& /*reason: in the reachability check*/) {
    return stamp +
           QStringLiteral("! No router opened the FTP ports: friends on the Internet can connect only "
                          "if you forward them on your router");
}

QString Reachable(const QString& stamp, const QString& address, int port) {
    return stamp + QStringLiteral("! Reachable through the router at %1 port %2").arg(address).arg(port);
}

QString WebReachable(const QString& stamp, const QString& link) {
    return stamp + QStringLiteral("! Web page through the router at ") + link;
}

QString NoPassiveRange(const QString& stamp) {
    return stamp +
           QStringLiteral("! Passive ports are not forwarded: no passive port range is set, so a friend "
                          "from the Internet can log in but every listing and download fails");
}

QString NotReachable(const QString& stamp, const PortMapOutcome& o) {
    // Names all wanted ports, not only the missing ones, so the advice is a complete list for
    // setting up the router by hand. Without a known local address it says "this computer".
    const QString forward =
        QStringLiteral("Forward ports %1 to %2 in the router's settings.")
            .arg(PortsText(o.wanted),
                 o.localAddress.isEmpty() ? QStringLiteral("this computer") : o.localAddress);
    // The order of the checks matters, since only one line is returned: without an external
    // address no forwarded port helps, and without the control port nobody can log in, so these
    // come before the web page and the passive ports.
    if (o.externalAddress.isEmpty())
        return stamp +
               QStringLiteral("! Not reachable through the router: it gives no public address, so a friend "
                              "from the Internet cannot connect");
    // The first wanted port is taken as the control port, so callers must keep it at the front.
    // value(0) yields 0 for an empty list instead of reading past its end.
    const int control = o.wanted.value(0);
    if (o.ExternalPortOf(control) == 0)
        return stamp +
               QStringLiteral("! Not reachable through the router: it does not forward port %1, so a friend "
                              "cannot connect. %2")
                   .arg(control)
                   .arg(forward);
    // Control is forwarded from here on. The browser line is chosen only when FTP is complete;
    // otherwise the passive ports are reported, even if the web port is missing too.
    if (o.FtpComplete() && o.webPort > 0 && o.ExternalPortOf(o.webPort) == 0)
        return stamp +
               QStringLiteral("! Not reachable through the router for browsers: it does not forward the web "
                              "page's port %1, so the ftp:// link works in a friend's FTP program but the "
                              "https:// link does not open in a browser. Forward port %1 (as port 443 if "
                              "you can) to %2 in the router's settings.")
                   .arg(o.webPort)
                   .arg(o.localAddress.isEmpty() ? QStringLiteral("this computer") : o.localAddress);
    // The web port is left out because its absence does not affect listings or downloads over FTP.
    QList<int> missing;
    for (int port : o.wanted)
        if (port != o.webPort && o.ExternalPortOf(port) == 0) missing.append(port);
    return stamp +
           QStringLiteral("! Not reachable through the router: it does not forward passive port%1 %2, so a "
                          "friend can log in but listings and downloads fail. %3")
               .arg(missing.size() == 1 ? QString() : QStringLiteral("s"), PortsText(missing), forward);
}

QString AddressNotPublic(const QString& stamp, const QString& address) {
    return stamp +
           QStringLiteral("! The router gives \"%1\" as its external address, which is not a public "
                          "address: friends on the Internet cannot reach this computer through it (the "
                          "provider or another router in front of it shares the address)")
               .arg(address);
}

QString LeftToExpire(const QString& stamp) {
    return stamp +
           QStringLiteral("! The router did not answer in time: forwardings not removed end with their "
                          "lease");
}

// Takes the list by value, so sorting and removing duplicates leaves the caller's order alone;
// NotReachable() relies on that order for the control port. Sorting must come first, as
// std::unique drops only neighbouring duplicates. An empty list gives empty text.
QString PortsText(QList<int> ports) {
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    // Runs of three or more as "first–last" (the passive range), the rest one by one.
    QStringList words;
    for (qsizetype i = 0; i < ports.size();) {
        // `end` moves to the last port of the unbroken run that starts at `i`. For 62151, 62152,
        // 62153, 62170 it stops at index 2, giving "62151–62153", and the next round starts at
        // index 3 and gives "62170".
        qsizetype end = i;
        while (end + 1 < ports.size() && ports[end + 1] == ports[end] + 1)
            ++end;
        // A difference of 2 means three ports; a pair such as 2121, 2122 has a difference of 1 and
        // is written out.
        if (end - i >= 2) {
            words << QStringLiteral("%1\u2013%2").arg(ports[i]).arg(ports[end]);
        } else {
            for (qsizetype k = i; k <= end; ++k)
                words << QString::number(ports[k]);
        }
        i = end + 1;
    }
    return words.join(QStringLiteral(", "));
}

QString WebLink(const QString& address, int port) {
    InvitationFields fields;
    fields.hostAddress = address;
    fields.webPortText = QString::number(port);
    return InvitationLink::WebLink(fields);
}

QString StatusText(const QString& address, int port) {
    return QStringLiteral("reachable through the router at %1:%2")
        .arg(InvitationLink::HostPart(address))
        .arg(port);
}

} // namespace MappingLines
