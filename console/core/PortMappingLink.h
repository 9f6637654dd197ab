// Joins the router's port forwarding to the server: when the server starts listening, the control
// port and the passive range are forwarded; when it stops, the forwardings are removed. What the
// router reports is logged, and the router's external address and ports become what passive replies
// (and, through announceAddress, the invitation) give to friends, unless the user chose an address
// by hand.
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

    PortMapper& mapper() { return mapper_; }

private:
    void ServerListening();
    void ServerStopped();
    void MappingFinished(const PortMapOutcome& outcome);

    TFtpServer& server_;
    ActivityLog& log_;
    PortMapper& mapper_;
    Hooks hooks_;
};
