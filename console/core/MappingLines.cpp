#include "core/MappingLines.h"

#include "core/InvitationLink.h"

namespace MappingLines {

namespace {

QString lease(int seconds) {
    return seconds > 0 ? QStringLiteral("lease %1 s").arg(seconds) : QStringLiteral("no lease time");
}

} // namespace

QString Made(const QString& stamp, const PortMapping& m) {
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

QString NoPassiveRange(const QString& stamp) {
    return stamp + QStringLiteral("! Passive ports are not forwarded: no passive port range is set");
}

QString StatusText(const QString& address, int port) {
    return QStringLiteral("reachable through the router at %1:%2")
        .arg(InvitationLink::HostPart(address))
        .arg(port);
}

} // namespace MappingLines
