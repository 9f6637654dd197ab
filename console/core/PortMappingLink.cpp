/*
 * Turns the server's start and stop into requests to the port mapper, and the mapper's answers
 * into log lines and server settings. ServerListening() picks the ports and asks for them; single
 * results are logged as they arrive, and MappingFinished() then gives the server the external
 * address and the changed port numbers. ServerStopped() clears the changed numbers and the status
 * text before it asks for the removal.
 */
#include "core/PortMappingLink.h"

#include "FtpServer.h"
#include "core/ActivityLog.h"
#include "core/LogLines.h"
#include "core/MappingLines.h"
#include "core/ServerControl.h"

#include <QHostAddress>

PortMappingLink::PortMappingLink(TFtpServer& server, ServerControl& control, ActivityLog& log,
                                 PortMapper& mapper, Hooks hooks, QObject* parent)
    : QObject(parent), server_(server), log_(log), mapper_(mapper), hooks_(std::move(hooks)) {
    // Both hooks capture this object, so it must exist for as long as the control may call them.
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
    connect(&mapper_, &PortMapper::finishedMapping, this, &PortMappingLink::MappingFinished);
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

void PortMappingLink::ServerListening() {
    if (hooks_.enabled && !hooks_.enabled()) return;
    const QList<int> ports = PortsToForward();
    if (ports.isEmpty()) return;
    server_.PasvAnnouncedPorts.clear();
    // A single entry is the control port alone.
    if (ports.size() == 1) log_.add(MappingLines::NoPassiveRange(LogLines::TimeStamp()));
    mapper_.MapPorts(ports);
}

void PortMappingLink::ServerStopped() {
    server_.PasvAnnouncedPorts.clear();
    if (hooks_.setStatusText) hooks_.setStatusText(QString());
    if (mapper_.active()) mapper_.UnmapAll();
}

void PortMappingLink::MappingFinished(const PortMapOutcome& outcome) {
    // The outcome comes through the event queue, and the server may have stopped in the meantime.
    if (!server_.Active()) return;
    const bool manual = hooks_.manualAddress && hooks_.manualAddress();
    const int control = std::atoi(server_.ServerSocket->GetXPort().c_str());
    int controlExternal = 0;
    // Only passive ports whose number changed get an entry: 50001 forwarded as 61001 is entered,
    // 50002 kept as 50002 is not.
    for (const PortMapping& m : outcome.mapped) {
        if (m.internalPort == control)
            controlExternal = m.externalPort;
        else if (m.externalPort != m.internalPort)
            server_.PasvAnnouncedPorts[m.internalPort] = m.externalPort;
    }
    // An address chosen by hand stays in force, but the port numbers above apply either way.
    if (!manual && !outcome.externalAddress.isEmpty()) {
        server_.PasvIpAddr = outcome.externalAddress.toStdString();
        if (hooks_.announceAddress) hooks_.announceAddress(outcome.externalAddress);
    }
    if (controlExternal > 0 && !outcome.externalAddress.isEmpty()) {
        log_.add(MappingLines::Reachable(LogLines::TimeStamp(), outcome.externalAddress, controlExternal));
        if (hooks_.setStatusText)
            hooks_.setStatusText(MappingLines::StatusText(outcome.externalAddress, controlExternal));
    }
}
