// "Can my friend reach me?": gathers what this computer can find out about its reachability from
// the Internet and reports it in plain words, one line per finding. Each line says what it could
// verify and what it could not.
#pragma once

#include "core/PortMapper.h"

#include <QObject>
#include <QStringList>

class QNetworkAccessManager;

namespace Reachability {

enum class AddressKind { Private, Shared, Public, Local, Invalid };
// Private: 10/8, 172.16/12, 192.168/16; Shared: 100.64/10 (the providers' carrier-grade NAT range);
// Local: loopback, link-local and other addresses that never leave a network.
AddressKind Classify(const QString& address);

struct Facts {
    QString localAddress;       // the address the server is given as its own
    bool serverRunning = false; // the listener is open
    int controlPort = 0;        // the port it listens on
    bool mappingSwitchedOff = false;
    PortMapOutcome router; // what the router answered (protocol None: nobody answered)
    QString reportPage;    // the page that tells the public address
    QString publicAddress; // what that page answered; empty when it could not be read
    QString publicError;   // why not
    enum class Connect { NotTried, Accepted, Failed } control = Connect::NotTried;
    QString connectAddress; // where the control port was tried
    int connectPort = 0;
    QString connectError;
    QString certificate; // which certificate is in force and what a friend's program shows (a line)
};

// The report, one line per finding.
QStringList Report(const Facts& facts);

} // namespace Reachability

// Runs the check: reads the public address from the report page, then tries to connect to the
// control port at the router's external address (or the public address). Every wait is bounded.
class ReachabilityCheck : public QObject {
    Q_OBJECT
public:
    explicit ReachabilityCheck(QObject* parent = nullptr);

    // Starts the check with what is known already (local address, server state, router outcome).
    void Run(Reachability::Facts known);

    static constexpr int kPageTimeoutMs = 10000;
    static constexpr int kConnectTimeoutMs = 5000;

signals:
    void finished(const QStringList& report);

private:
    void TryControlPort();

    QNetworkAccessManager* network_;
    Reachability::Facts facts_;
};
