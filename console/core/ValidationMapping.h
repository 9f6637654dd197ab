// Forwards an external port of the router (80 for http-01, 443 for tls-alpn-01) to a local
// port for the few seconds a certificate authority validates this computer, and removes the
// forwarding again. The router is talked to on a worker thread of its own (every router call
// blocks), so nothing here waits on the event loop except the destructor.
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
    // Removes every forwarding made (without waiting).
    void CloseAll();

private:
    struct Worker;
    QThread* thread_;
    QObject* workerObject_;
    std::shared_ptr<Worker> worker_;
};
