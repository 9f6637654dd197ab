// Joins the router's port forwarding to the server: when the server starts listening, the control
// port, the passive range and the web page's port (as external port 443 where the router gives
// it) are forwarded; when it stops, the forwardings are removed. What the router did is logged,
// and "Reachable" only when every port is forwarded to us behind a public address; otherwise a
// line says what is not forwarded and what a friend will see (with the web page's port alone
// missing: the ftp:// link works, the https:// link does not). The router's
// external address and ports become what passive replies give to clients that come through the
// router (and, through announceAddress, the invitation), unless the user chose an address by
// hand; clients on the local network get this computer's own address and ports.
#pragma once

#include "core/LocalNetworks.h"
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
        // The port the web page for browsers listens on (0 or unset: none), read once the start
        // has finished, so that a web page started just after the FTP listener is forwarded too.
        std::function<int()> webPort;
        // The web page's link as a friend outside opens it, once the router forwards its port
        // ("https://203.0.113.5/"); an empty text when it is not forwarded.
        std::function<void(const QString&)> announceWebLink;
    };

    PortMappingLink(TFtpServer& server, ServerControl& control, ActivityLog& log, PortMapper& mapper,
                    Hooks hooks, QObject* parent = nullptr);

    // The ports to forward: the control port the listener has, then the passive range when one is
    // in force, then the web page's port when it listens. None when the server listens on a
    // loopback address only.
    QList<int> PortsToForward() const;
    // The web page's port (0: none).
    int WebPort() const;
    // "203.0.113.5:443": the router's external address and the web page's external port, for a
    // client from `peer` that comes through the router while the web page's port is forwarded;
    // empty otherwise (a client on this network reaches this computer's own address and port).
    QString WebReachedAt(const QString& peer) const;
    // The server has just started and the router is asked on the next turn of the event loop.
    bool Pending() const { return pending_; }

    PortMapper& Mapper() { return mapper_; }

    // Removes the forwardings at the program's end, waiting for the router a bounded time; says in
    // the log when it gave up.
    void Finish();

private:
    void ServerListening();
    void StartForwarding(int start);
    void ServerStopped();
    void Apply(const PortMapOutcome& outcome, bool first);

    TFtpServer& server_;
    ActivityLog& log_;
    PortMapper& mapper_;
    Hooks hooks_;
    bool reachable_ = false;
    bool pending_ = false;
    int starts_ = 0;       // counts starts and stops: a forwarding asked for by an earlier start is dropped
    QString webLink_;      // the web page's link through the router, as last told
    QString webReachedAt_; // its "address:port", empty while the web page's port is not forwarded
    LocalNetworks networks_;
    QString ipv6Line_; // the last line logged about friends on IPv6
};
