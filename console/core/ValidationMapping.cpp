#include "core/ValidationMapping.h"

#include <QPointer>
#include <QThread>

// Lives on the worker thread: all router talk happens in its calls.
struct ValidationMapping::Worker {
    PortMapper::RouterFinder finder;
    std::unique_ptr<RouterClient> router;
    QList<QPair<int, int>> open; // internal, external
    QList<int> pinholes;         // their numbers

    QString OpenPinhole(int port) {
        QString why;
        if (!router) router = finder(RouterSearch{kDiscoveryWaitMs, nullptr}, why);
        if (!router) return QStringLiteral("no router answered to open IPv6 port %1 (%2)").arg(port).arg(why);
        Ipv6Firewall* firewall = router->Firewall();
        if (!firewall)
            return QStringLiteral("the router cannot open IPv6 port %1: %2")
                .arg(port)
                .arg(router->FirewallMissing().second);
        const FirewallStatus status = firewall->Status();
        if (!status.ok)
            return QStringLiteral("the router's IPv6 firewall gave no status (%1)").arg(status.error);
        if (!status.enabled) return {};
        if (!status.inboundAllowed) return QStringLiteral("the router's IPv6 firewall allows no pinholes");
        const PinholeResult result = firewall->Open(port, kLeaseSeconds);
        if (!result.ok)
            return QStringLiteral("the router refused to open IPv6 port %1 (%2)").arg(port).arg(result.error);
        pinholes.append(result.uniqueId);
        return {};
    }

    QString OpenOne(int internalPort, int externalPort) {
        QString why;
        if (!router) router = finder(RouterSearch{kDiscoveryWaitMs, nullptr}, why);
        if (!router)
            return QStringLiteral("no router answered to forward port %1 (%2)").arg(externalPort).arg(why);
        const RouterMapResult result = router->Map(internalPort, externalPort, kLeaseSeconds);
        if (!result.ok)
            return QStringLiteral("the router refused to forward port %1 (%2)")
                .arg(externalPort)
                .arg(result.error);
        if (result.externalPort != externalPort) {
            QString ignored;
            router->Unmap(internalPort, result.externalPort, ignored);
            return QStringLiteral("the router forwards port %1 instead of %2")
                .arg(result.externalPort)
                .arg(externalPort);
        }
        open.append({internalPort, externalPort});
        return {};
    }

    QString TryPinhole(int port) {
        const qsizetype before = pinholes.size();
        const QString failure = OpenPinhole(port);
        if (pinholes.size() > before) {
            QString ignored;
            router->Firewall()->Close(pinholes.takeLast(), ignored);
        }
        return failure;
    }

    void CloseAll() {
        for (const auto& [internal, external] : std::as_const(open)) {
            QString ignored;
            if (router) router->Unmap(internal, external, ignored);
        }
        open.clear();
        Ipv6Firewall* firewall = router ? router->Firewall() : nullptr;
        for (int id : std::as_const(pinholes)) {
            QString ignored;
            if (firewall) firewall->Close(id, ignored);
        }
        pinholes.clear();
    }
};

ValidationMapping::ValidationMapping(QObject* parent)
    : ValidationMapping(PortMapper::CurrentRouterFinder(), parent) {}

ValidationMapping::ValidationMapping(PortMapper::RouterFinder finder, QObject* parent)
    : QObject(parent), thread_(new QThread(this)), workerObject_(new QObject),
      worker_(std::make_shared<Worker>()) {
    worker_->finder = std::move(finder);
    thread_->setObjectName(QStringLiteral("ValidationMapping"));
    workerObject_->moveToThread(thread_);
    connect(thread_, &QThread::finished, workerObject_, &QObject::deleteLater);
    thread_->start();
}

ValidationMapping::~ValidationMapping() {
    QMetaObject::invokeMethod(
        workerObject_, [worker = worker_] { worker->CloseAll(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

void ValidationMapping::Open(int internalPort, int externalPort, Done done) {
    Run([internalPort, externalPort](Worker& worker) { return worker.OpenOne(internalPort, externalPort); },
        std::move(done));
}

void ValidationMapping::OpenPinhole(int port, Done done) {
    Run([port](Worker& worker) { return worker.OpenPinhole(port); }, std::move(done));
}

void ValidationMapping::TryPinhole(int port, Done done) {
    Run([port](Worker& worker) { return worker.TryPinhole(port); }, std::move(done));
}

void ValidationMapping::Run(std::function<QString(Worker&)> work, Done done) {
    QPointer<ValidationMapping> self(this);
    QMetaObject::invokeMethod(
        workerObject_,
        [worker = worker_, self, work = std::move(work), done = std::move(done)] {
            const QString failure = work(*worker);
            if (!self) return;
            QMetaObject::invokeMethod(
                self,
                [self, failure, done] {
                    if (self) done(failure);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void ValidationMapping::CloseAll() {
    QMetaObject::invokeMethod(
        workerObject_, [worker = worker_] { worker->CloseAll(); }, Qt::QueuedConnection);
}
