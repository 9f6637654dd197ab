/*
 * Carries forwarding requests from the owner's thread to a worker on a QThread of its own, and the
 * worker's results back as signals. Each request takes a new round number; the worker hands a
 * mapping request's number back with its outcome, and onFinished() drops an outcome whose round
 * has been overtaken. The router client, the list of mappings and the renewal timer are used on
 * the worker thread alone, one call at a time, so they need no lock.
 */
#include "core/PortMapper.h"

#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// Signals that cross threads are queued, and Qt must know the argument types to copy them; the
// static runs the registration once per program.
void registerTypes() {
    static const bool done = [] {
        qRegisterMetaType<PortMapping>();
        qRegisterMetaType<PortMapOutcome>();
        qRegisterMetaType<RouterProtocol>();
        qRegisterMetaType<QList<int>>();
        return true;
    }();
    (void)done;
}

PortMapper::RouterFinder& routerFinder() {
    static PortMapper::RouterFinder finder = FindRouter;
    return finder;
}

} // namespace

void PortMapper::SetRouterFinder(RouterFinder finder) {
    // An empty finder brings FindRouter back. Workers hold their own copy, so mappers that already
    // exist keep the finder they were made with.
    routerFinder() = finder ? std::move(finder) : RouterFinder(FindRouter);
}

PortMapper::PortMapper(QObject* parent) : PortMapper(Timing{}, parent) {}

PortMapper::PortMapper(Timing timing, QObject* parent) : QObject(parent) {
    registerTypes();
    thread_ = new QThread(this);
    thread_->setObjectName(QStringLiteral("PortMapper"));
    // Made without a parent, because moveToThread() refuses an object that has one; its deletion
    // is tied to the thread's finished() instead.
    worker_ = new PortMapperWorker(timing, routerFinder());
    worker_->moveToThread(thread_);
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &PortMapperWorker::mapped, this, &PortMapper::mapped);
    connect(worker_, &PortMapperWorker::renewed, this, &PortMapper::renewed);
    connect(worker_, &PortMapperWorker::refused, this, &PortMapper::refused);
    connect(worker_, &PortMapperWorker::removed, this, &PortMapper::removed);
    connect(worker_, &PortMapperWorker::removeFailed, this, &PortMapper::removeFailed);
    connect(worker_, &PortMapperWorker::noRouter, this, &PortMapper::noRouter);
    connect(worker_, &PortMapperWorker::finished, this, &PortMapper::onFinished);
    thread_->start();
}

PortMapper::~PortMapper() {
    Finish();
}

void PortMapper::MapPorts(const QList<int>& ports) {
    if (!worker_) return;
    active_ = true;
    current_ = {};
    const int round = ++round_;
    QMetaObject::invokeMethod(
        worker_, [w = worker_, round, ports] { w->mapPorts(round, ports); }, Qt::QueuedConnection);
}

void PortMapper::UnmapAll() {
    if (!worker_) return;
    active_ = false;
    current_ = {};
    ++round_; // a mapping round still running is no longer current
    QMetaObject::invokeMethod(
        worker_, [w = worker_] { w->unmapAll(); }, Qt::QueuedConnection);
}

// The blocking call returns once the worker has gone through its mappings, and only then is the
// thread told to quit. worker_ becomes null, so a second call, such as the destructor's, returns
// at once. Called on the worker thread, this would deadlock.
void PortMapper::Finish() {
    if (!worker_) return;
    active_ = false;
    ++round_;
    // Queued behind any request still waiting, so what it mapped is removed too.
    QMetaObject::invokeMethod(
        worker_, [w = worker_] { w->unmapAll(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    worker_ = nullptr;
}

void PortMapper::onFinished(int round, const PortMapOutcome& outcome) {
    if (round != round_) return;
    current_ = outcome;
    emit finishedMapping(outcome);
}

// --- worker thread ----------------------------------------------------------------------------

PortMapperWorker::~PortMapperWorker() = default;

void PortMapperWorker::mapPorts(int round, const QList<int>& ports) {
    unmapAll();
    PortMapOutcome outcome;
    QString why;
    // The router found is kept for later rounds; discovery runs again only while there is none.
    if (!router_) router_ = finder_(timing_.discoveryWaitMs, why);
    if (!router_) {
        outcome.routerError = why;
        emit noRouter(why);
        emit finished(round, outcome);
        return;
    }
    outcome.protocol = router_->protocol();
    outcome.externalAddress = router_->externalAddress();
    outcome.localAddress = router_->localAddress();
    for (int port : ports) {
        const RouterMapResult result = router_->map(port, port, timing_.leaseSeconds);
        if (!result.ok) {
            outcome.refused.append({port, result.error});
            emit refused(port, router_->protocol(), result.error);
            continue;
        }
        const PortMapping mapping{router_->protocol(), port, result.externalPort, result.leaseSeconds};
        mappings_.append(mapping);
        outcome.mapped.append(mapping);
        emit mapped(mapping);
    }
    scheduleRenewal();
    emit finished(round, outcome);
}

void PortMapperWorker::scheduleRenewal() {
    if (!renewTimer_) {
        renewTimer_ = new QTimer(this);
        renewTimer_->setSingleShot(true);
        connect(renewTimer_, &QTimer::timeout, this, &PortMapperWorker::renew);
    }
    // Zero means that no timed lease was seen. Leases of 3600, 0 and 600 seconds give 600, so the
    // timer runs for 300 seconds; a lease of 1 halves to 0 and is raised to 1 second.
    int shortest = 0;
    for (const PortMapping& m : mappings_)
        if (m.leaseSeconds > 0)
            shortest = shortest == 0 ? m.leaseSeconds : std::min(shortest, m.leaseSeconds);
    if (shortest == 0) {
        renewTimer_->stop();
        return;
    }
    // Renew at half the lease, so a lost answer still leaves time for another try.
    renewTimer_->start(std::max(1, shortest / 2) * 1000);
}

void PortMapperWorker::renew() {
    if (!router_) return;
    for (PortMapping& m : mappings_) {
        // Asks for the external port already held. A refused mapping keeps its old lease value, so
        // it still counts in the next schedule and is tried again.
        const RouterMapResult result = router_->map(m.internalPort, m.externalPort, timing_.leaseSeconds);
        if (!result.ok) {
            emit refused(m.internalPort, m.protocol, result.error);
            continue;
        }
        m.leaseSeconds = result.leaseSeconds;
        emit renewed(m);
    }
    scheduleRenewal();
}

void PortMapperWorker::unmapAll() {
    if (renewTimer_) renewTimer_->stop();
    if (!router_) {
        mappings_.clear();
        return;
    }
    for (const PortMapping& m : std::as_const(mappings_)) {
        QString error;
        if (router_->unmap(m.internalPort, m.externalPort, error))
            emit removed(m);
        else
            emit removeFailed(m, error);
    }
    // Emptied whatever the router answered, so a failed removal is reported once and not repeated.
    mappings_.clear();
}
