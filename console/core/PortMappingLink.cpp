#include "core/PortMappingLink.h"

#include "FtpServer.h"
#include "core/ActivityLog.h"
#include "core/LocalNetworks.h"
#include "core/LogLines.h"
#include "core/MappingLines.h"
#include "core/PinholeLines.h"
#include "core/ServerControl.h"

#include <QHostAddress>

PortMappingLink::PortMappingLink(TFtpServer& server, ServerControl& control, ActivityLog& log,
                                 PortMapper& mapper, Hooks hooks, QObject* parent)
    : QObject(parent), server_(server), log_(log), mapper_(mapper), hooks_(std::move(hooks)) {
    control.SetListeningHooks([this] { ServerListening(); }, [this] { ServerStopped(); });
    auto stamp = [] { return LogLines::TimeStamp(); };
    connect(&mapper_, &PortMapper::mapped, this,
            [this, stamp](const PortMapping& m) { log_.add(MappingLines::Made(stamp(), m)); });
    connect(&mapper_, &PortMapper::renewed, this,
            [this, stamp](const PortMapping& m) { log_.add(MappingLines::Renewed(stamp(), m)); });
    connect(&mapper_, &PortMapper::refused, this,
            [this, stamp](int port, RouterProtocol p, const QString& why) {
                log_.add(MappingLines::Refused(stamp(), port, p, why));
            });
    connect(&mapper_, &PortMapper::removed, this,
            [this, stamp](const PortMapping& m) { log_.add(MappingLines::Removed(stamp(), m)); });
    connect(&mapper_, &PortMapper::removeFailed, this,
            [this, stamp](const PortMapping& m, const QString& why) {
                log_.add(MappingLines::RemoveFailed(stamp(), m, why));
            });
    connect(&mapper_, &PortMapper::noRouter, this,
            [this, stamp](const QString& why) { log_.add(MappingLines::NoRouter(stamp(), why)); });
    connect(&mapper_, &PortMapper::addressRefused, this, [this, stamp](const QString& address) {
        log_.add(MappingLines::AddressNotPublic(stamp(), address));
    });
    connect(&mapper_, &PortMapper::finishedMapping, this,
            [this](const PortMapOutcome& o) { Apply(o, true); });
    connect(&mapper_, &PortMapper::updated, this, [this](const PortMapOutcome& o) { Apply(o, false); });
}

QList<int> PortMappingLink::PortsToForward() const {
    const QHostAddress listen(QString::fromStdString(server_.Addr));
    if (listen.isLoopback() || !server_.ServerSocket) return {};
    // The port is read from the listening socket itself; zero or text that is no number gives no
    // ports.
    const int control = std::atoi(server_.ServerSocket->GetXPort().c_str());
    if (control <= 0) return {};
    QList<int> ports{control};
    const int start = server_.PasvPortRangeStart(), size = server_.PasvPortRangeSize();
    // A start of 50000 and a size of 3 add 50000, 50001 and 50002; the loop ends at 65535, the
    // highest port. A control port inside the range is skipped, so it is not asked for twice.
    if (start > 0 && size > 0)
        for (int port = start; port < start + size && port <= 65535; ++port)
            if (port != control) ports.append(port);
    return ports;
}

void PortMappingLink::Finish() {
    if (!mapper_.Finish()) log_.add(MappingLines::LeftToExpire(LogLines::TimeStamp()));
}

void PortMappingLink::ServerListening() {
    if (hooks_.enabled && !hooks_.enabled()) return;
    const QList<int> ports = PortsToForward();
    if (ports.isEmpty()) return;
    server_.PasvAnnouncedPorts.clear();
    reachable_ = false;
    if (ports.size() == 1) log_.add(MappingLines::NoPassiveRange(LogLines::TimeStamp()));
    mapper_.MapPorts(ports);
}

void PortMappingLink::ServerStopped() {
    server_.PasvAnnouncedPorts.clear();
    server_.PasvDirectPeer = nullptr;
    server_.PasvConnectionMissed = nullptr;
    reachable_ = false;
    ipv6Line_.clear();
    if (hooks_.setStatusText) hooks_.setStatusText(QString());
    if (mapper_.Active()) mapper_.UnmapAll();
}

void PortMappingLink::Apply(const PortMapOutcome& outcome, bool first) {
    if (!server_.Active() || !server_.ServerSocket) return;
    const bool manual = hooks_.manualAddress && hooks_.manualAddress();
    const int control = std::atoi(server_.ServerSocket->GetXPort().c_str());
    // Only ports the router confirmed as ours are announced, and only to clients that come
    // through it.
    server_.PasvAnnouncedPorts.clear();
    for (const PortMapping& m : outcome.mapped)
        if (m.internalPort != control) server_.PasvAnnouncedPorts[m.internalPort] = m.externalPort;
    const LocalNetworks networks = LocalNetworks::Current();
    server_.PasvDirectPeer = [networks](const TFtpString& peer) {
        return networks.Direct(QString::fromStdString(peer));
    };
    // A friend's data connection that never arrived: the router may have lost the forwardings.
    server_.PasvConnectionMissed = [this, networks](const TFtpString& peer) {
        if (!networks.Direct(QString::fromStdString(peer))) mapper_.CheckNow();
    };
    if (!manual && !outcome.externalAddress.isEmpty()) {
        server_.PasvIpAddr = outcome.externalAddress.toStdString();
        if (hooks_.announceAddress) hooks_.announceAddress(outcome.externalAddress);
    }

    const QString stamp = LogLines::TimeStamp();
    // The IPv6 side: a line when what the router's firewall does for friends on IPv6 changed.
    const QString ipv6 = PinholeLines::Log(outcome.ipv6);
    if (first || ipv6 != ipv6Line_) {
        if (!ipv6.isEmpty()) log_.add(stamp + ipv6);
        ipv6Line_ = ipv6;
    }

    const bool wasReachable = reachable_;
    reachable_ = outcome.Complete();
    const int controlExternal = outcome.ExternalPortOf(control);
    if (reachable_) {
        if (first || !wasReachable)
            log_.add(MappingLines::Reachable(stamp, outcome.externalAddress, controlExternal));
        if (hooks_.setStatusText)
            hooks_.setStatusText(MappingLines::StatusText(outcome.externalAddress, controlExternal));
        return;
    }
    if (hooks_.setStatusText) hooks_.setStatusText(QString());
    // No router at all has its own line already; a single port has the missing range's line.
    if (outcome.protocol == RouterProtocol::None || outcome.wanted.size() <= 1) return;
    if (first || wasReachable) log_.add(MappingLines::NotReachable(stamp, outcome));
}
