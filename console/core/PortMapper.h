// Asks the router to forward the server's control port and its passive ports to this computer,
// keeps the leases alive and removes the forwardings again. All talk with the router runs on a
// worker thread; requests are queued to it and its results come back as queued signals, so
// nothing here blocks the event loop (except Finish(), meant for the program's end).
#pragma once

#include "core/RouterClient.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QThread;
class PortMapperWorker;

struct PortMapping {
    RouterProtocol protocol = RouterProtocol::None;
    int internalPort = 0;
    int externalPort = 0;
    int leaseSeconds = 0; // 0: until removed
};

// What the router did with one request to map a set of ports.
struct PortMapOutcome {
    RouterProtocol protocol = RouterProtocol::None; // None: no router answered
    QString externalAddress;                        // as the router reports it; may be empty
    QString localAddress;                           // this computer's address toward the router
    QString routerError;                            // why no router was found
    QList<PortMapping> mapped;
    QList<QPair<int, QString>> refused; // internal port, the router's reason
};
Q_DECLARE_METATYPE(PortMapping)
Q_DECLARE_METATYPE(PortMapOutcome)

class PortMapper : public QObject {
    Q_OBJECT
public:
    // How long the worker waits for a router to answer discovery, and the lease asked for.
    struct Timing {
        int discoveryWaitMs = 2000;
        int leaseSeconds = 3600;
    };

    // How a router is looked for: FindRouter() unless replaced (a program that must not reach a
    // real network, such as a test, hands in its own). Mappers made afterwards use it.
    using RouterFinder = std::function<std::unique_ptr<RouterClient>(int waitMs, QString& error)>;
    static void SetRouterFinder(RouterFinder finder);

    explicit PortMapper(QObject* parent = nullptr);
    PortMapper(Timing timing, QObject* parent = nullptr);
    ~PortMapper() override; // Finish()

    // Forwards `ports` (the control port first) through the router, replacing what an earlier
    // call forwarded. Returns at once; the outcome arrives as mapped()/refused()/finishedMapping().
    void MapPorts(const QList<int>& ports);
    // Removes every forwarding made. Returns at once; each one gives removed() or removeFailed().
    void UnmapAll();
    // Removes every forwarding and waits for the worker to end (at the program's end).
    void Finish();

    // True from a MapPorts() until UnmapAll(): results of an earlier round are not current.
    bool active() const { return active_; }
    const PortMapOutcome& current() const { return current_; }

signals:
    void mapped(const PortMapping& mapping);
    void renewed(const PortMapping& mapping);
    void refused(int internalPort, RouterProtocol protocol, const QString& reason);
    void removed(const PortMapping& mapping);
    void removeFailed(const PortMapping& mapping, const QString& reason);
    void noRouter(const QString& reason);
    // After MapPorts(): the whole outcome (also when no router answered).
    void finishedMapping(const PortMapOutcome& outcome);

private:
    void onFinished(int round, const PortMapOutcome& outcome);

    QThread* thread_ = nullptr;
    PortMapperWorker* worker_ = nullptr;
    int round_ = 0;
    bool active_ = false;
    PortMapOutcome current_;
};

// The worker thread's side (used through PortMapper only).
class PortMapperWorker : public QObject {
    Q_OBJECT
public:
    PortMapperWorker(PortMapper::Timing timing, PortMapper::RouterFinder finder)
        : timing_(timing), finder_(std::move(finder)) {}
    ~PortMapperWorker() override;

    Q_INVOKABLE void mapPorts(int round, const QList<int>& ports);
    Q_INVOKABLE void unmapAll();

signals:
    void mapped(const PortMapping& mapping);
    void renewed(const PortMapping& mapping);
    void refused(int internalPort, RouterProtocol protocol, const QString& reason);
    void removed(const PortMapping& mapping);
    void removeFailed(const PortMapping& mapping, const QString& reason);
    void noRouter(const QString& reason);
    void finished(int round, const PortMapOutcome& outcome);

private:
    void renew();
    void scheduleRenewal();

    PortMapper::Timing timing_;
    PortMapper::RouterFinder finder_;
    std::unique_ptr<RouterClient> router_;
    QList<PortMapping> mappings_;
    class QTimer* renewTimer_ = nullptr;
};
