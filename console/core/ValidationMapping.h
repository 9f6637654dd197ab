// Forwards an external port of the router (80 for http-01, 443 for tls-alpn-01) to a local
// port for the few seconds a certificate authority validates this computer, and removes the
// forwarding again; for an IPv6 address, which the router does not translate, it opens a pinhole
// in the router's IPv6 firewall for the port itself instead. The router is talked to on a worker thread of
// its own (every router call blocks), so nothing here waits on the event loop except the destructor.
#pragma once

#include "core/PortMapper.h"

#include <QObject>
#include <QString>
#include <functional>

class QThread;

class ValidationMapping : public QObject {
public:
    // Short: if the program ends without removing it, the router drops it soon by itself.
    static constexpr int kLeaseSeconds = 300;
    static constexpr int kDiscoveryWaitMs = 2000;

    using Done = std::function<void(const QString& failure)>;

    // With the router finder PortMapper uses (see PortMapper::SetRouterFinder).
    explicit ValidationMapping(QObject* parent = nullptr);
    ValidationMapping(PortMapper::RouterFinder finder, QObject* parent = nullptr);
    ~ValidationMapping() override; // removes every forwarding, waits for the worker

    // Forwards `externalPort` to `internalPort`; `done` gets an empty text once the router holds
    // the forwarding, else the router's reason. Called on this object's thread.
    void Open(int internalPort, int externalPort, Done done);
    // Lets the authority in to `port` of this computer's global IPv6 address through the router's
    // firewall; `done` gets an empty text once the router holds the pinhole (or says its firewall
    // is off), else why not.
    void OpenPinhole(int port, Done done);
    // Whether the router would open that pinhole now: opens it and closes it again at once (many
    // routers refuse pinholes for ports below 1024). `done` as for OpenPinhole().
    void TryPinhole(int port, Done done);
    // Removes every forwarding and pinhole made (without waiting).
    void CloseAll();

private:
    struct Worker;
    // Runs `work` on the worker thread and gives its failure text to `done` on this one.
    void Run(std::function<QString(Worker&)> work, Done done);
    QThread* thread_;
    QObject* workerObject_;
    std::shared_ptr<Worker> worker_;
};
