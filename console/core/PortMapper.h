// Asks the router to forward the server's control port and its passive ports to this computer,
// checks every answer, keeps the forwardings alive (and makes them again after the router
// restarted) and removes them at the end. All talk with the router runs on a worker thread;
// requests are queued to it and its results come back as queued signals, so nothing here blocks
// the event loop, and Finish() waits for the router only a bounded time.
#pragma once

#include "core/PinholeKeeper.h"
#include "core/RouterClient.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>

class QThread;
class QTimer;
class PortMapperWorker;

struct PortMapping {
    RouterProtocol protocol = RouterProtocol::None;
    int internalPort = 0;
    int externalPort = 0;
    int leaseSeconds = 0; // 0: until removed
};

// What the router did with one request to map a set of ports, after every answer was checked.
struct PortMapOutcome {
    RouterProtocol protocol = RouterProtocol::None; // None: no router answered
    QString externalAddress; // the router's external address, only when it is a public one
    QString refusedAddress;  // what the router gave as its external address when that was not public
    QString localAddress;    // this computer's address toward the router
    QString routerError;     // why no router was found
    QList<int> wanted;       // the ports asked for, the control port first
    int webPort = 0;         // the web page's port among them (0: none)
    QList<PortMapping> mapped;
    QList<QPair<int, QString>> refused; // internal port, why it is not forwarded
    PinholeOutcome ipv6;                // the pinholes for the same ports in the router's IPv6 firewall

    // Every port asked for (the control port, the passive ports and the web page's port) is
    // forwarded to us, behind a public address.
    bool Complete() const;
    // The FTP ports alone (the control port and at least one passive port) are.
    bool FtpComplete() const;
    // The external port that `internalPort` is forwarded from; 0 when it is not.
    int ExternalPortOf(int internalPort) const;
    // The port a friend knocks on to reach `internalPort` at `address`: the external port when
    // `address` is the router's external address and the port is forwarded, else the port itself.
    int PortAt(const QString& address, int internalPort) const;
};
Q_DECLARE_METATYPE(PortMapping)
Q_DECLARE_METATYPE(PortMapOutcome)

class PortMapper : public QObject {
    Q_OBJECT
public:
    struct Timing {
        int discoveryWaitMs = 2000; // for a router's answer to the search
        int leaseSeconds = 3600;    // the lease asked for
        // How often the forwardings are checked (and made again after a router restart).
        int checkSeconds = 180;
        // Shorter leases are refused: keeping them alive would mean asking the router all the time.
        int minimumLeaseSeconds = 120;
        // How long Finish() lets the router remove the forwardings before it gives up.
        int finishWaitMs = 1200;
    };

    // The web page's port is forwarded from this external port where the router gives it, so
    // that its link needs no port; else from its own number; else from any port the router gives.
    static constexpr int kWebExternalPort = 443;

    // How a router is looked for: FindRouter() unless replaced (a program that must not reach a
    // real network, such as a test, hands in its own). Mappers made afterwards use it.
    using RouterFinder =
        std::function<std::unique_ptr<RouterClient>(const RouterSearch& search, QString& error)>;
    static void SetRouterFinder(RouterFinder finder);
    static RouterFinder CurrentRouterFinder();

    explicit PortMapper(QObject* parent = nullptr);
    PortMapper(Timing timing, QObject* parent = nullptr);
    ~PortMapper() override; // Finish()

    // Forwards `ports` (the control port first) through the router, replacing what an earlier
    // call forwarded; the router is looked for anew. `webPort`, when not 0, is one of them: the
    // web page's, asked for as kWebExternalPort first. Returns at once; the outcome arrives as
    // mapped()/refused()/finishedMapping(), and later checks as updated().
    void MapPorts(const QList<int>& ports, int webPort = 0);
    // Removes every forwarding made. Returns at once; each one gives removed() or removeFailed().
    void UnmapAll();
    // Checks the forwardings now (a friend's connection did not arrive), at most once a minute.
    void CheckNow();
    // Removes every forwarding and ends the worker, waiting at most Timing::finishWaitMs for the
    // router before cutting its waits short. False when forwardings were left: they end with
    // their lease.
    bool Finish();

    // True from a MapPorts() until UnmapAll(): results of an earlier round are not current.
    bool Active() const { return active_; }
    const PortMapOutcome& Current() const { return current_; }
    const Timing& TimingInUse() const { return timing_; }

signals:
    void mapped(const PortMapping& mapping);
    void renewed(const PortMapping& mapping);
    void refused(int internalPort, RouterProtocol protocol, const QString& reason);
    void removed(const PortMapping& mapping);
    void removeFailed(const PortMapping& mapping, const QString& reason);
    void noRouter(const QString& reason);
    // The router gave an external address that is not a public one (printable).
    void addressRefused(const QString& address);
    // After MapPorts(): the whole outcome (also when no router answered).
    void finishedMapping(const PortMapOutcome& outcome);
    // After a later check: the outcome now.
    void updated(const PortMapOutcome& outcome);

private:
    void OnFinished(int round, const PortMapOutcome& outcome, bool first);

    Timing timing_;
    std::shared_ptr<class RouterCancel> cancel_;
    std::shared_ptr<std::atomic<int>> unremoved_; // forwardings the worker could not remove
    QThread* thread_ = nullptr;
    PortMapperWorker* worker_ = nullptr;
    int round_ = 0;
    bool active_ = false;
    PortMapOutcome current_;
    QElapsedTimer lastCheckNow_;
};

// The worker thread's side (used through PortMapper only).
class PortMapperWorker : public QObject {
    Q_OBJECT
public:
    PortMapperWorker(PortMapper::Timing timing, PortMapper::RouterFinder finder,
                     std::shared_ptr<RouterCancel> cancel, std::shared_ptr<std::atomic<int>> unremoved);
    ~PortMapperWorker() override;

    void MapPorts(int round, const QList<int>& ports, int webPort);
    void Check(int round);
    void UnmapAll();

signals:
    void mapped(const PortMapping& mapping);
    void renewed(const PortMapping& mapping);
    void refused(int internalPort, RouterProtocol protocol, const QString& reason);
    void removed(const PortMapping& mapping);
    void removeFailed(const PortMapping& mapping, const QString& reason);
    void noRouter(const QString& reason);
    void addressRefused(const QString& address);
    void finished(int round, const PortMapOutcome& outcome, bool first);

private:
    void Round(int round, bool first);
    bool Find(PortMapOutcome& outcome);
    void Describe(PortMapOutcome& outcome) const;
    // Maps every wanted port; false when the router stopped answering before the end.
    bool MapAll(PortMapOutcome& outcome, const QList<PortMapping>& before);
    void DropWhatIsNotOurs(PortMapOutcome& outcome, QList<int>& again);
    bool Acceptable(const RouterMapResult& result, int internalPort, QString& why) const;
    int FreshExternalPort(const PortMapOutcome& outcome, int internalPort) const;
    // The web page's port asked for as kWebExternalPort; when the router gives another one, that
    // is given back and the port is asked for as its own number.
    RouterMapResult MapWebPort(int port);
    void ScheduleCheck();

    PortMapper::Timing timing_;
    PortMapper::RouterFinder finder_;
    std::shared_ptr<RouterCancel> cancel_;
    std::shared_ptr<std::atomic<int>> unremoved_;
    std::unique_ptr<RouterClient> router_;
    QList<int> wanted_;
    int webPort_ = 0;
    QList<PortMapping> mappings_;
    int round_ = 0;
    QTimer* checkTimer_ = nullptr;
    QElapsedTimer sinceRenewal_;
    PinholeKeeper pinholes_;
    bool upnpSeen_ = false; // a router of this run spoke UPnP-IGD
};
