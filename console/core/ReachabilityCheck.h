// "Can my friend reach me?": gathers what this computer can find out about its reachability from
// the Internet and answers the question first, in plain words ("Yes", "No" or "Can't tell"), then
// says what to do next, then gives the details, one line per finding, each saying what it could
// verify and what it could not.
#pragma once

#include "core/AddressKind.h"
#include "core/PortMapper.h"

#include <QObject>
#include <QStringList>

class QNetworkAccessManager;

namespace Reachability {

struct Facts {
    QString localAddress;       // the address the server is given as its own
    bool serverRunning = false; // the listener is open
    int controlPort = 0;        // the port it listens on
    QList<int> ports; // the ports a friend needs: the control port, the passive range, the web page's
    int webPort = 0;  // the web page's port among them (0: no web page)
    bool mappingSwitchedOff = false;
    PortMapOutcome router; // what the router answered (protocol None: nobody answered)
    QString reportPage;    // the page that tells the public address
    QString publicAddress; // what that page answered; empty when it could not be read
    QString publicError;   // why not (printable)
    enum class Connect { NotTried, Accepted, Failed } control = Connect::NotTried;
    QString connectAddress; // where the control port was tried
    int connectPort = 0;
    QString connectError;
    Connect web = Connect::NotTried; // the web page's port, tried at the same address
    int webConnectPort = 0;
    QString webConnectError;
    QString certificate; // which certificate is in force and what a friend's program shows (a line)
};

enum class Verdict { Yes, No, CantTell };

struct Findings {
    Verdict verdict = Verdict::CantTell;
    QString answer;      // "Yes — your friend can connect", "No — …", "Can't tell — …"
    QString nextStep;    // one sentence: what to do now
    QStringList details; // one line per finding
};

Findings Assess(const Facts& facts);

// brindle-share --check's exit code: 0 yes, 1 no, 2 can't tell.
int ExitCode(Verdict verdict);

// The answer of the address-report page as an address, or empty: only a plain address (digits,
// dots, colons and hexadecimal letters, no zone) is taken.
QString PlainAddress(const QByteArray& page);

} // namespace Reachability

// Runs the check: reads the public address from the report page (at most kMaxPageBytes, within
// kPageTimeoutMs in all), then tries to connect to the control port (and the web page's port) at
// the router's external address (or the public address). Every wait is bounded.
class ReachabilityCheck : public QObject {
    Q_OBJECT
public:
    explicit ReachabilityCheck(QObject* parent = nullptr);

    // Starts the check with what is known already (local address, server state, router outcome).
    void Run(Reachability::Facts known);

    static constexpr int kPageTimeoutMs = 10000;
    static constexpr int kMaxPageBytes = 4096;
    static constexpr int kConnectTimeoutMs = 5000;

signals:
    void finished(const Reachability::Findings& findings);

private:
    void PageRead(const QString& address, const QString& error);
    void TryControlPort();
    void TryWebPort();
    // Connects to address:port within kConnectTimeoutMs and tells `done` how it went.
    void TryPort(const QString& address, int port,
                 std::function<void(Reachability::Facts::Connect, const QString&)> done);

    QNetworkAccessManager* network_;
    Reachability::Facts facts_;
    bool pageDone_ = false;
};
