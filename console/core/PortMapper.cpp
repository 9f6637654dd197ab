#include "core/PortMapper.h"

#include "core/AddressKind.h"
#include "core/RouterCancel.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

void RegisterTypes() {
    static const bool done = [] {
        qRegisterMetaType<PortMapping>();
        qRegisterMetaType<PortMapOutcome>();
        qRegisterMetaType<RouterProtocol>();
        qRegisterMetaType<QList<int>>();
        return true;
    }();
    (void)done;
}

PortMapper::RouterFinder& Finder() {
    static PortMapper::RouterFinder finder = FindRouter;
    return finder;
}

// A friend's connection that did not arrive asks for a check at most this often.
constexpr int kCheckNowIntervalMs = 60 * 1000;
// Tries for one port whose answer was not ours (a second request asks for another external port).
constexpr int kTriesPerPort = 2;

} // namespace

bool PortMapOutcome::FtpComplete() const {
    // The control port alone lets a friend log in, but every listing and download needs a
    // passive port behind the router too.
    if (externalAddress.isEmpty()) return false;
    int ftpPorts = 0;
    for (int port : wanted) {
        if (port == webPort) continue;
        if (ExternalPortOf(port) == 0) return false;
        ++ftpPorts;
    }
    return ftpPorts >= 2;
}

bool PortMapOutcome::Complete() const {
    return FtpComplete() && (webPort == 0 || ExternalPortOf(webPort) > 0);
}

int PortMapOutcome::PortAt(const QString& address, int internalPort) const {
    const int external = ExternalPortOf(internalPort);
    return external > 0 && !externalAddress.isEmpty() && address == externalAddress ? external : internalPort;
}

int PortMapOutcome::ExternalPortOf(int internalPort) const {
    for (const PortMapping& m : mapped)
        if (m.internalPort == internalPort) return m.externalPort;
    return 0;
}

void PortMapper::SetRouterFinder(RouterFinder finder) {
    Finder() = finder ? std::move(finder) : RouterFinder(FindRouter);
}

PortMapper::RouterFinder PortMapper::CurrentRouterFinder() {
    return Finder();
}

PortMapper::PortMapper(QObject* parent) : PortMapper(Timing{}, parent) {}

PortMapper::PortMapper(Timing timing, QObject* parent)
    : QObject(parent), timing_(timing), cancel_(std::make_shared<RouterCancel>()),
      unremoved_(std::make_shared<std::atomic<int>>(0)) {
    RegisterTypes();
    thread_ = new QThread(this);
    thread_->setObjectName(QStringLiteral("PortMapper"));
    worker_ = new PortMapperWorker(timing, Finder(), cancel_, unremoved_);
    worker_->moveToThread(thread_);
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &PortMapperWorker::mapped, this, &PortMapper::mapped);
    connect(worker_, &PortMapperWorker::renewed, this, &PortMapper::renewed);
    connect(worker_, &PortMapperWorker::refused, this, &PortMapper::refused);
    connect(worker_, &PortMapperWorker::removed, this, &PortMapper::removed);
    connect(worker_, &PortMapperWorker::removeFailed, this, &PortMapper::removeFailed);
    connect(worker_, &PortMapperWorker::noRouter, this, &PortMapper::noRouter);
    connect(worker_, &PortMapperWorker::addressRefused, this, &PortMapper::addressRefused);
    connect(worker_, &PortMapperWorker::finished, this, &PortMapper::OnFinished);
    thread_->start();
}

PortMapper::~PortMapper() {
    Finish();
}

void PortMapper::MapPorts(const QList<int>& ports, int webPort) {
    if (!worker_) return;
    active_ = true;
    current_ = {};
    const int round = ++round_;
    QMetaObject::invokeMethod(
        worker_, [w = worker_, round, ports, webPort] { w->MapPorts(round, ports, webPort); },
        Qt::QueuedConnection);
}

void PortMapper::UnmapAll() {
    if (!worker_) return;
    active_ = false;
    current_ = {};
    ++round_; // a mapping round still running is no longer current
    QMetaObject::invokeMethod(
        worker_, [w = worker_] { w->UnmapAll(); }, Qt::QueuedConnection);
}

void PortMapper::CheckNow() {
    if (!worker_ || !active_) return;
    if (lastCheckNow_.isValid() && lastCheckNow_.elapsed() < kCheckNowIntervalMs) return;
    lastCheckNow_.start();
    QMetaObject::invokeMethod(
        worker_, [w = worker_, round = round_] { w->Check(round); }, Qt::QueuedConnection);
}

bool PortMapper::Finish() {
    if (!worker_) return true;
    active_ = false;
    ++round_;
    // Queued behind any request still waiting, so what it mapped is removed too.
    QMetaObject::invokeMethod(
        worker_,
        [w = worker_] {
            w->UnmapAll();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    if (!thread_->wait(QDeadlineTimer(timing_.finishWaitMs))) {
        // Every wait of the router talk ends at once now; what is left fails without asking.
        cancel_->Cancel();
        thread_->wait();
    }
    worker_ = nullptr; // deleted with its thread's end
    return unremoved_->load() == 0;
}

void PortMapper::OnFinished(int round, const PortMapOutcome& outcome, bool first) {
    if (round != round_) return;
    current_ = outcome;
    if (first)
        emit finishedMapping(outcome);
    else
        emit updated(outcome);
}

// --- worker thread ----------------------------------------------------------------------------

PortMapperWorker::PortMapperWorker(PortMapper::Timing timing, PortMapper::RouterFinder finder,
                                   std::shared_ptr<RouterCancel> cancel,
                                   std::shared_ptr<std::atomic<int>> unremoved)
    : timing_(timing), finder_(std::move(finder)), cancel_(std::move(cancel)),
      unremoved_(std::move(unremoved)), pinholes_(timing.leaseSeconds) {}

PortMapperWorker::~PortMapperWorker() = default;

void PortMapperWorker::MapPorts(int round, const QList<int>& ports, int webPort) {
    UnmapAll();
    wanted_ = ports;
    webPort_ = ports.contains(webPort) ? webPort : 0;
    round_ = round;
    Round(round, true);
}

void PortMapperWorker::Check(int round) {
    if (round != round_ || wanted_.isEmpty()) return;
    Round(round, false);
}

bool PortMapperWorker::Find(PortMapOutcome& outcome) {
    router_.reset();
    QString why;
    router_ = finder_(RouterSearch{timing_.discoveryWaitMs, cancel_.get()}, why);
    if (!router_) {
        outcome.routerError = why;
        return false;
    }
    if (router_->Protocol() == RouterProtocol::Upnp) upnpSeen_ = true;
    Describe(outcome);
    return true;
}

void PortMapperWorker::Describe(PortMapOutcome& outcome) const {
    outcome.protocol = router_->Protocol();
    outcome.localAddress = router_->LocalAddress();
    const QString external = router_->ExternalAddress();
    if (Reachability::Classify(external) == Reachability::AddressKind::Public)
        outcome.externalAddress = external;
    else
        outcome.refusedAddress = external;
}

void PortMapperWorker::Round(int round, bool first) {
    PortMapOutcome outcome;
    outcome.wanted = wanted_;
    outcome.webPort = webPort_;
    const QList<PortMapping> before = mappings_;
    mappings_.clear();
    bool answered = false;
    // A router back from a restart may answer NAT-PMP before its UPnP-IGD side is up again; NAT-PMP
    // opens no IPv6 pinholes, so while a router of this run spoke UPnP-IGD it is looked for anew.
    const bool upnpMissing = router_ && router_->Protocol() == RouterProtocol::NatPmp && upnpSeen_;
    if (!first && router_ && !upnpMissing) {
        Describe(outcome);
        answered = MapAll(outcome, before);
    }
    if (!answered && !cancel_->Cancelled()) {
        // The first round, or a router that stopped answering (restarted, or replaced): look again.
        outcome = {};
        outcome.wanted = wanted_;
        outcome.webPort = webPort_;
        if (Find(outcome)) MapAll(outcome, before);
    }
    // IPv6 needs no forwarding, but the router's firewall may need a pinhole for each port.
    if (outcome.protocol != RouterProtocol::None && router_ && !cancel_->Cancelled())
        outcome.ipv6 = pinholes_.Keep(*router_, wanted_);
    const bool dueForLease =
        !sinceRenewal_.isValid() || std::any_of(before.begin(), before.end(), [this](const PortMapping& m) {
            return m.leaseSeconds > 0 && sinceRenewal_.elapsed() >= m.leaseSeconds * 500LL;
        });
    if (dueForLease) sinceRenewal_.start();

    // Lines only for what changed (and for leases renewed), so that a check every few minutes
    // stays quiet while all is well.
    if (outcome.protocol == RouterProtocol::None) {
        if (first || !before.isEmpty()) emit noRouter(outcome.routerError);
    } else {
        if (!outcome.refusedAddress.isEmpty() && first) emit addressRefused(outcome.refusedAddress);
        for (const PortMapping& m : std::as_const(outcome.mapped)) {
            const auto old = std::find_if(before.begin(), before.end(), [&](const PortMapping& b) {
                return b.internalPort == m.internalPort;
            });
            if (old == before.end() || old->externalPort != m.externalPort)
                emit mapped(m);
            else if (dueForLease)
                emit renewed(m);
        }
        for (const auto& [port, why] : std::as_const(outcome.refused)) {
            const bool had = std::any_of(before.begin(), before.end(), [port = port](const PortMapping& b) {
                return b.internalPort == port;
            });
            if (first || had) emit refused(port, outcome.protocol, why);
        }
    }
    mappings_ = outcome.mapped;
    ScheduleCheck();
    emit finished(round, outcome, first);
}

bool PortMapperWorker::Acceptable(const RouterMapResult& result, int internalPort, QString& why) const {
    if (result.externalPort <= 0 || result.externalPort > 65535) {
        why = QStringLiteral("the router named no usable external port");
        return false;
    }
    if (result.internalPort != 0 && result.internalPort != internalPort) {
        why = QStringLiteral("the router forwarded it to port %1 instead").arg(result.internalPort);
        return false;
    }
    if (result.leaseSeconds > 0 && result.leaseSeconds < timing_.minimumLeaseSeconds) {
        why = QStringLiteral("the router offered a lease of %1 s only, too short to keep")
                  .arg(result.leaseSeconds);
        return false;
    }
    return true;
}

int PortMapperWorker::FreshExternalPort(const PortMapOutcome& outcome, int internalPort) const {
    int highest = internalPort;
    for (const PortMapping& m : outcome.mapped)
        highest = std::max(highest, m.externalPort);
    for (int port : wanted_)
        highest = std::max(highest, port);
    return highest < 65535 ? highest + 1 : 1024;
}

RouterMapResult PortMapperWorker::MapWebPort(int port) {
    const RouterMapResult first = router_->Map(port, PortMapper::kWebExternalPort, timing_.leaseSeconds);
    if (first.noAnswer || port == PortMapper::kWebExternalPort ||
        (first.ok && first.externalPort == PortMapper::kWebExternalPort))
        return first;
    if (first.ok && (first.internalPort == 0 || first.internalPort == port)) {
        // Another port than the one asked for (443 is taken): given back, since the port's own
        // number is the next best for the link. A port named for another internal port is not ours.
        QString ignored;
        router_->Unmap(port, first.externalPort, ignored);
    }
    return router_->Map(port, port, timing_.leaseSeconds);
}

bool PortMapperWorker::MapAll(PortMapOutcome& outcome, const QList<PortMapping>& before) {
    QList<int> todo = wanted_;
    for (int attempt = 0; attempt < kTriesPerPort && !todo.isEmpty(); ++attempt) {
        QList<int> again;
        for (int port : std::as_const(todo)) {
            int external = port;
            bool held = false; // a later check asks for the external port the friend was told
            for (const PortMapping& b : before)
                if (b.internalPort == port) {
                    external = b.externalPort;
                    held = true;
                }
            if (attempt > 0) external = FreshExternalPort(outcome, port);
            const RouterMapResult result = attempt == 0 && !held && port == webPort_
                                               ? MapWebPort(port)
                                               : router_->Map(port, external, timing_.leaseSeconds);
            if (result.noAnswer) {
                // A router that does not answer would make every further port wait as long.
                for (int rest : wanted_)
                    if (outcome.ExternalPortOf(rest) == 0 &&
                        std::none_of(outcome.refused.begin(), outcome.refused.end(),
                                     [rest](const auto& r) { return r.first == rest; }))
                        outcome.refused.append({rest, result.error});
                return false;
            }
            QString why = result.error;
            if (result.ok && !Acceptable(result, port, why)) {
                // Ours but unusable (a short lease): give it back. A port named for another
                // internal port is not ours to remove.
                QString ignored;
                if (result.internalPort == 0 || result.internalPort == port)
                    router_->Unmap(port, result.externalPort, ignored);
            } else if (result.ok) {
                outcome.mapped.append({router_->Protocol(), port, result.externalPort, result.leaseSeconds});
                continue;
            }
            outcome.refused.append({port, why});
        }
        DropWhatIsNotOurs(outcome, again);
        todo = attempt + 1 < kTriesPerPort ? again : QList<int>{};
        for (int port : std::as_const(todo))
            outcome.refused.erase(std::remove_if(outcome.refused.begin(), outcome.refused.end(),
                                                 [port](const auto& r) { return r.first == port; }),
                                  outcome.refused.end());
    }
    return true;
}

void PortMapperWorker::DropWhatIsNotOurs(PortMapOutcome& outcome, QList<int>& again) {
    // Two of our ports behind one external port: the router keeps one of them at most.
    QHash<int, int> users;
    for (const PortMapping& m : std::as_const(outcome.mapped))
        ++users[m.externalPort];
    const QString local = router_->LocalAddress();
    QList<PortMapping> kept;
    for (const PortMapping& m : std::as_const(outcome.mapped)) {
        QString why;
        if (router_->CanLookUp()) {
            // The router's own list decides who holds the external port.
            const RouterLookup held = router_->Lookup(m.externalPort);
            if (!held.ok)
                why = QStringLiteral("the router did not confirm the forwarding (%1)").arg(held.error);
            else if (held.internalClient != local || held.internalPort != m.internalPort)
                why = QStringLiteral("the router forwards external port %1 to %2 port %3 instead")
                          .arg(m.externalPort)
                          .arg(held.internalClient)
                          .arg(held.internalPort);
        } else if (users.value(m.externalPort) > 1) {
            why = QStringLiteral("the router named external port %1 for more than one port")
                      .arg(m.externalPort);
        }
        if (why.isEmpty()) {
            kept.append(m);
            continue;
        }
        outcome.refused.append({m.internalPort, why});
        again.append(m.internalPort);
    }
    outcome.mapped = kept;
}

void PortMapperWorker::ScheduleCheck() {
    if (!checkTimer_) {
        checkTimer_ = new QTimer(this);
        checkTimer_->setSingleShot(true);
        connect(checkTimer_, &QTimer::timeout, this, [this] { Check(round_); });
    }
    if (wanted_.isEmpty()) {
        checkTimer_->stop();
        return;
    }
    int seconds = timing_.checkSeconds;
    for (const PortMapping& m : std::as_const(mappings_))
        if (m.leaseSeconds > 0) seconds = std::min(seconds, m.leaseSeconds / 2);
    checkTimer_->start(std::max(1, seconds) * 1000);
}

void PortMapperWorker::UnmapAll() {
    if (checkTimer_) checkTimer_->stop();
    wanted_.clear();
    webPort_ = 0;
    ++round_;
    if (router_) {
        for (const PortMapping& m : std::as_const(mappings_)) {
            QString error;
            if (router_->Unmap(m.internalPort, m.externalPort, error)) {
                emit removed(m);
            } else {
                ++*unremoved_;
                emit removeFailed(m, error);
            }
        }
    }
    mappings_.clear();
    *unremoved_ += pinholes_.CloseAll(router_.get());
}
