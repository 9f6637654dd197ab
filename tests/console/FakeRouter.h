#pragma once

// Routers for the window tests: none at all, or one that forwards whatever it is asked without
// sending a byte anywhere. Both are handed to PortMapper::SetRouterFinder() and run on the
// mapper's worker thread.

#include "core/PortMapper.h"

#include <QMutex>
#include <QSemaphore>
#include <atomic>
#include <memory>

// Answers as a network without a router does; `lookups` counts the questions.
inline PortMapper::RouterFinder NoRouterFinder(std::shared_ptr<std::atomic<int>> lookups = {},
                                               std::shared_ptr<QSemaphore> release = {}) {
    return [lookups, release](const RouterSearch&, QString& error) {
        if (lookups) ++*lookups;
        // A test that holds the answer back shows that nothing waits for it; bounded all the same.
        if (release) release->tryAcquire(1, 30000);
        error = QStringLiteral("no router on the test machine");
        return std::unique_ptr<RouterClient>();
    };
}

// What a fake router did, shared between the test and the worker thread.
struct FakeRouterLog {
    QMutex mutex;
    QList<int> mapped;   // internal ports, in order
    QList<int> unmapped; // internal ports, in order
    int lookups = 0;

    template <class F> auto locked(F f) {
        QMutexLocker lock(&mutex);
        return f();
    }
};

class FakeRouter : public RouterClient {
public:
    // The router reports `external`. With `moveFirstTo`, the first port asked for (the control
    // port) is forwarded from that external port (or the next one, if it is the same port), as a
    // router whose port is taken answers; every other port from itself.
    FakeRouter(std::shared_ptr<FakeRouterLog> log, QString external, int moveFirstTo)
        : log_(std::move(log)), external_(std::move(external)), moveFirstTo_(moveFirstTo) {}

    RouterProtocol Protocol() const override { return RouterProtocol::Upnp; }
    QString ExternalAddress() const override { return external_; }
    QString LocalAddress() const override { return QStringLiteral("192.0.2.10"); }
    RouterMapResult Map(int internalPort, int externalPort, int leaseSeconds) override {
        const bool first = log_->locked([&] {
            log_->mapped.append(internalPort);
            return log_->mapped.size() == 1;
        });
        if (first && moveFirstTo_ > 0)
            externalPort = moveFirstTo_ != internalPort ? moveFirstTo_ : moveFirstTo_ + 1;
        RouterMapResult result;
        result.ok = true;
        result.externalPort = externalPort;
        result.leaseSeconds = leaseSeconds;
        return result;
    }
    bool Unmap(int internalPort, int, QString&) override {
        log_->locked([&] { log_->unmapped.append(internalPort); });
        return true;
    }

    static PortMapper::RouterFinder Finder(std::shared_ptr<FakeRouterLog> log, QString external,
                                           int moveFirstTo = 0) {
        return [=](const RouterSearch&, QString&) -> std::unique_ptr<RouterClient> {
            log->locked([&] { ++log->lookups; });
            return std::make_unique<FakeRouter>(log, external, moveFirstTo);
        };
    }

private:
    std::shared_ptr<FakeRouterLog> log_;
    QString external_;
    int moveFirstTo_;
};
