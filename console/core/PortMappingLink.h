// Joins the router's port forwarding to the server: when the server starts listening, the control
// port and the passive range are forwarded; when it stops, the forwardings are removed. What the
// router did is logged, and "Reachable" only when every port is forwarded to us behind a public
// address; otherwise a line says what is not forwarded and what a friend will see. The router's
// external address and ports become what passive replies give to clients that come through the
// router (and, through announceAddress, the invitation), unless the user chose an address by
// hand; clients on the local network get this computer's own address and ports.
#pragma once

#include "core/PortMapper.h"

#include <QObject>
#include <functional>

class TFtpServer;
class ServerControl;
class ActivityLog;

class PortMappingLink : public QObject {
public:
    struct Hooks {
        std::function<bool()> enabled;       // the setting "forward ports automatically"; unset: on
        std::function<bool()> manualAddress; // the user typed the address friends get; unset: no
        std::function<void(const QString&)> announceAddress; // the router's external address
        std::function<void(const QString&)> setStatusText;   // empty: not reachable through a mapping
    };

    PortMappingLink(TFtpServer& server, ServerControl& control, ActivityLog& log, PortMapper& mapper,
                    Hooks hooks, QObject* parent = nullptr);

    // The ports to forward: the control port the listener has, then the passive range when one is
    // in force. None when the server listens on a loopback address only.
    QList<int> PortsToForward() const;

    PortMapper& Mapper() { return mapper_; }

    // Removes the forwardings at the program's end, waiting for the router a bounded time; says in
    // the log when it gave up.
    void Finish();

private:
    void ServerListening();
    void ServerStopped();
    void Apply(const PortMapOutcome& outcome, bool first);

    TFtpServer& server_;
    ActivityLog& log_;
    PortMapper& mapper_;
    Hooks hooks_;
    bool reachable_ = false;
    QString ipv6Line_; // the last line logged about friends on IPv6
};
