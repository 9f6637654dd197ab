// The port mapper against routers scripted in the test (on the mapper's worker thread): every
// answer is checked before it is used, a later check follows a changed external port and a
// restarted router, the web page's port is forwarded from 443 where the router gives it (else
// from its own number, else from the router's choice), and Finish() ends in time whatever the
// router does.
#include "core/PortMapper.h"
#include "EventPump.h"
#include "core/RouterCancel.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// What the router answers; set by the test, read on the worker thread.
struct Script {
    QMutex mutex;
    QString external = QStringLiteral("203.0.113.5");
    std::function<RouterMapResult(int internalPort, int externalPort, int lease)> map;
    std::function<RouterLookup(int externalPort)> lookup; // unset: the router cannot be asked
    QList<int> maps, unmaps;                              // internal ports asked for
    QList<QPair<int, int>> asked;                         // (internal, external) of every Map
    int finds = 0;
    std::atomic<RouterProtocol> protocol{RouterProtocol::NatPmp}; // of the routers found from now on
    std::atomic<bool> mapping{false};
    std::atomic<bool> unmapBlocks{false}; // Unmap waits like a router that never answers
};

class ScriptedRouter final : public RouterClient {
public:
    ScriptedRouter(std::shared_ptr<Script> script, const RouterCancel* cancel)
        : script_(std::move(script)), cancel_(cancel), protocol_(script_->protocol) {}
    RouterProtocol Protocol() const override { return protocol_; }
    QString ExternalAddress() const override {
        QMutexLocker lock(&script_->mutex);
        return script_->external;
    }
    QString LocalAddress() const override { return QStringLiteral("192.168.1.20"); }
    RouterMapResult Map(int internalPort, int externalPort, int lease) override {
        std::function<RouterMapResult(int, int, int)> map;
        {
            QMutexLocker lock(&script_->mutex);
            script_->maps.append(internalPort);
            script_->asked.append({internalPort, externalPort});
            map = script_->map;
        }
        script_->mapping = true;
        if (!map) {
            // Blocks like a router that never answers, until the mapper cancels (bounded all the same).
            for (int i = 0; i < 3000 && !cancel_->Cancelled(); ++i)
                QThread::msleep(10);
            RouterMapResult silent;
            silent.noAnswer = true;
            silent.error = QStringLiteral("no answer");
            return silent;
        }
        return map(internalPort, externalPort, lease);
    }
    bool Unmap(int internalPort, int, QString& error) override {
        if (script_->unmapBlocks) {
            for (int i = 0; i < 3000 && !cancel_->Cancelled(); ++i)
                QThread::msleep(10);
            error = QStringLiteral("no answer");
            return false;
        }
        QMutexLocker lock(&script_->mutex);
        script_->unmaps.append(internalPort);
        return true;
    }
    bool CanLookUp() const override {
        QMutexLocker lock(&script_->mutex);
        return bool(script_->lookup);
    }
    RouterLookup Lookup(int externalPort) override {
        QMutexLocker lock(&script_->mutex);
        return script_->lookup(externalPort);
    }

private:
    std::shared_ptr<Script> script_;
    const RouterCancel* cancel_;
    RouterProtocol protocol_;
};

RouterMapResult Mapped(int externalPort, int lease = 3600, int internalPort = 0) {
    RouterMapResult result;
    result.ok = true;
    result.externalPort = externalPort;
    result.leaseSeconds = lease;
    result.internalPort = internalPort;
    return result;
}

class PortMapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        PortMapper::SetRouterFinder(
            [s = script](const RouterSearch& search, QString&) -> std::unique_ptr<RouterClient> {
                QMutexLocker lock(&s->mutex);
                ++s->finds;
                return std::make_unique<ScriptedRouter>(s, search.cancel);
            });
    }
    void TearDown() override { PortMapper::SetRouterFinder({}); }

    template <class F> auto Locked(F f) {
        QMutexLocker lock(&script->mutex);
        return f();
    }

    // Maps the control port and two passive ports and waits for the outcome.
    PortMapOutcome MapThree(PortMapper& mapper) {
        std::optional<PortMapOutcome> outcome;
        QObject::connect(&mapper, &PortMapper::finishedMapping, &mapper,
                         [&](const PortMapOutcome& o) { outcome = o; });
        mapper.MapPorts(kPorts);
        EXPECT_TRUE(PumpUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(PortMapOutcome{});
    }

    // A router restarting: its next answer never comes, and every one after it maps the port.
    void RestartOnce() {
        auto silentOnce = std::make_shared<std::atomic<int>>(1);
        Locked([&] {
            script->map = [silentOnce](int in, int, int) {
                if (silentOnce->fetch_sub(1) > 0) {
                    RouterMapResult silent;
                    silent.noAnswer = true;
                    return silent;
                }
                return Mapped(in);
            };
            return 0;
        });
    }

    const QList<int> kPorts{2121, 2122, 2123};
    std::shared_ptr<Script> script = std::make_shared<Script>();
};

TEST_F(PortMapperTest, EveryAnswerIsCheckedBeforeItIsUsed) {
    struct Case {
        const char* name;
        std::function<RouterMapResult(int, int, int)> map;
        std::function<RouterLookup(int)> lookup;
        QString external;
        QList<int> mapped; // internal ports that end up forwarded
        bool addressTaken;
        int mostMapCalls;
    };
    QMutex lastMutex;
    int last = 0; // the internal port the router forwarded last
    auto sameExternal = [&](int in, int, int) {
        QMutexLocker lock(&lastMutex);
        last = in;
        return Mapped(22);
    };
    auto lookupLast = [&](int external) {
        QMutexLocker lock(&lastMutex);
        return RouterLookup{external == 22, QStringLiteral("192.168.1.20"), last, {}};
    };
    const QString publicAddress = QStringLiteral("203.0.113.5");
    const Case cases[] = {
        {"an honest router",
         [](int in, int, int) { return Mapped(in); },
         {},
         publicAddress,
         {2121, 2122, 2123},
         true,
         3},
        {"one external port for all, nobody to ask who holds it",
         sameExternal,
         {},
         publicAddress,
         {},
         true,
         6},
        // The router's list keeps the port asked for last: 2123 first, then 2122 after the second try.
        {"one external port for all, the router's list names the last one",
         sameExternal,
         lookupLast,
         publicAddress,
         {2122},
         true,
         5},
        {"forwarded to another computer",
         [](int in, int, int) { return Mapped(in); },
         [](int external) {
             return RouterLookup{true, QStringLiteral("192.168.1.99"), external, {}};
         },
         publicAddress,
         {},
         true,
         6},
        {"a lease of one second",
         [](int in, int, int) { return Mapped(in, 1); },
         {},
         publicAddress,
         {},
         true,
         3},
        {"forwarded to another internal port",
         [](int in, int, int) { return Mapped(in, 3600, 22); },
         {},
         publicAddress,
         {},
         true,
         3},
        {"no usable external port", [](int, int, int) { return Mapped(0); }, {}, publicAddress, {}, true, 3},
        {"a private external address",
         [](int in, int, int) { return Mapped(in); },
         {},
         QStringLiteral("192.168.0.1"),
         {2121, 2122, 2123},
         false,
         3},
        {"an external address with a terminal's escape",
         [](int in, int, int) { return Mapped(in); },
         {},
         QStringLiteral("\x1b[2J203.0.113.5"),
         {2121, 2122, 2123},
         false,
         3},
        {"a router that stops answering",
         [](int, int, int) {
             RouterMapResult silent;
             silent.noAnswer = true;
             return silent;
         },
         {},
         publicAddress,
         {},
         true,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Locked([&] {
            script->map = c.map;
            script->lookup = c.lookup;
            script->external = c.external;
            script->maps.clear();
            return 0;
        });
        PortMapper mapper(PortMapper::Timing{100, 3600, 3600, 120, 1200});
        const PortMapOutcome outcome = MapThree(mapper);
        QList<int> mapped;
        for (const PortMapping& m : outcome.mapped)
            mapped.append(m.internalPort);
        EXPECT_EQ(mapped, c.mapped);
        EXPECT_EQ(outcome.mapped.size() + outcome.refused.size(), kPorts.size())
            << "every port is accounted for";
        EXPECT_EQ(outcome.externalAddress.isEmpty(), !c.addressTaken);
        EXPECT_EQ(outcome.Complete(), c.mapped == kPorts && c.addressTaken);
        EXPECT_LE(Locked([&] { return script->maps.size(); }), c.mostMapCalls);
        QSet<int> externals;
        for (const PortMapping& m : outcome.mapped)
            externals.insert(m.externalPort);
        EXPECT_EQ(externals.size(), outcome.mapped.size()) << "no external port twice";
    }
}

TEST_F(PortMapperTest, ALaterCheckFollowsAMovedPortAndFindsARestartedRouter) {
    Locked([&] {
        script->map = [](int in, int, int) { return Mapped(in); };
        return 0;
    });
    PortMapper mapper(PortMapper::Timing{100, 3600, 1, 120, 1200});
    QList<PortMapOutcome> updates;
    QList<PortMapping> moved;
    QObject::connect(&mapper, &PortMapper::updated, &mapper,
                     [&](const PortMapOutcome& o) { updates.append(o); });
    QObject::connect(&mapper, &PortMapper::mapped, &mapper, [&](const PortMapping& m) { moved.append(m); });
    ASSERT_TRUE(MapThree(mapper).Complete());
    moved.clear();

    // The router now forwards the control port from another external port.
    Locked([&] {
        script->map = [](int in, int, int) { return Mapped(in == 2121 ? 40000 : in); };
        return 0;
    });
    ASSERT_TRUE(
        PumpUntil([&] { return !updates.isEmpty() && updates.last().ExternalPortOf(2121) == 40000; }));
    EXPECT_TRUE(updates.last().Complete());
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved.first().externalPort, 40000);
    EXPECT_EQ(mapper.Current().ExternalPortOf(2121), 40000);

    // It restarts: one request goes unanswered, so the router is looked for again and asked anew.
    RestartOnce();
    const int findsBefore = Locked([&] { return script->finds; });
    ASSERT_TRUE(PumpUntil([&] {
        return Locked([&] { return script->finds; }) > findsBefore && !updates.isEmpty() &&
               updates.last().ExternalPortOf(2121) == 2121;
    }));
    EXPECT_TRUE(updates.last().Complete());
    EXPECT_TRUE(mapper.Finish());
    EXPECT_EQ(Locked([&] { return script->unmaps; }), kPorts);
}

// A router back from a restart answered NAT-PMP first (its UPnP-IGD side was not up yet): the
// checks look for it again until UPnP-IGD answers, since only that opens IPv6 pinholes.
TEST_F(PortMapperTest, ARouterFoundThroughNatPmpAfterUpnpIsLookedForAgain) {
    script->protocol = RouterProtocol::Upnp;
    Locked([&] {
        script->map = [](int in, int, int) { return Mapped(in); };
        return 0;
    });
    PortMapper mapper(PortMapper::Timing{100, 3600, 1, 120, 1200});
    QList<PortMapOutcome> updates;
    QObject::connect(&mapper, &PortMapper::updated, &mapper,
                     [&](const PortMapOutcome& o) { updates.append(o); });
    ASSERT_EQ(MapThree(mapper).protocol, RouterProtocol::Upnp);

    // The restart: one request goes unanswered, and the router is found again through NAT-PMP.
    script->protocol = RouterProtocol::NatPmp;
    RestartOnce();
    ASSERT_TRUE(
        PumpUntil([&] { return !updates.isEmpty() && updates.last().protocol == RouterProtocol::NatPmp; }));
    EXPECT_TRUE(updates.last().Complete());

    // Its UPnP-IGD side is up again: a later check finds it there.
    script->protocol = RouterProtocol::Upnp;
    ASSERT_TRUE(PumpUntil([&] { return updates.last().protocol == RouterProtocol::Upnp; }));
    EXPECT_TRUE(updates.last().Complete());
    EXPECT_TRUE(mapper.Finish());
}

TEST_F(PortMapperTest, TheWebPortIsAskedFor443ThenItsOwnNumberThenTheRoutersChoice) {
    constexpr int kWeb = 2132;
    auto refusal = [] {
        RouterMapResult refused;
        refused.error = QStringLiteral("not allowed");
        return refused;
    };
    struct Case {
        const char* name;
        std::function<RouterMapResult(int, int, int)> map;
        int external;          // the web port's external port (0: not forwarded)
        QList<int> askedFirst; // the external ports the first round asked for the web port
        bool givenBack;        // a port the router gave instead of 443 was removed again
    };
    const Case cases[] = {
        {"443 is free", [](int, int ext, int) { return Mapped(ext); }, 443, {443}, false},
        // A router whose 443 is held by another computer gives another port (UPnP's "any port").
        {"443 is taken, the router offers another",
         [](int in, int ext, int) { return Mapped(in == kWeb && ext == 443 ? 8443 : ext); },
         kWeb,
         {443, kWeb},
         true},
        {"443 is refused",
         [&](int, int ext, int) { return ext == 443 ? refusal() : Mapped(ext); },
         kWeb,
         {443, kWeb},
         false},
        {"443 and the port's own number are taken: the router's choice",
         [](int in, int ext, int) { return Mapped(in == kWeb ? 8443 : ext); },
         8443,
         {443, kWeb},
         true},
        {"the router forwards no port below 1024 and not the web port's own",
         [&](int in, int ext, int) { return in == kWeb ? refusal() : Mapped(ext); },
         0,
         {443, kWeb},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Locked([&] {
            script->map = c.map;
            script->lookup = {};
            script->asked.clear();
            script->unmaps.clear();
            return 0;
        });
        PortMapper mapper(PortMapper::Timing{100, 3600, 1, 120, 1200});
        std::optional<PortMapOutcome> outcome;
        QList<PortMapOutcome> updates;
        QObject::connect(&mapper, &PortMapper::finishedMapping, &mapper,
                         [&](const PortMapOutcome& o) { outcome = o; });
        QObject::connect(&mapper, &PortMapper::updated, &mapper,
                         [&](const PortMapOutcome& o) { updates.append(o); });
        mapper.MapPorts(kPorts + QList<int>{kWeb}, kWeb);
        ASSERT_TRUE(PumpUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(outcome->webPort, kWeb);
        EXPECT_EQ(outcome->ExternalPortOf(kWeb), c.external);
        EXPECT_TRUE(outcome->FtpComplete());
        EXPECT_EQ(outcome->Complete(), c.external != 0);
        for (int port : kPorts)
            EXPECT_EQ(outcome->ExternalPortOf(port), port) << "the FTP ports keep their own numbers";
        // The link a friend outside opens, and the one on this network.
        EXPECT_EQ(outcome->PortAt(QStringLiteral("203.0.113.5"), kWeb), c.external ? c.external : kWeb);
        EXPECT_EQ(outcome->PortAt(QStringLiteral("192.168.1.20"), kWeb), kWeb);
        QList<int> asked;
        for (const auto& [internal, external] : Locked([&] { return script->asked; }))
            if (internal == kWeb) asked.append(external);
        EXPECT_EQ(asked, c.askedFirst);
        EXPECT_EQ(Locked([&] { return script->unmaps.contains(kWeb); }), c.givenBack);

        // The next check renews the port the friend was told, without asking for 443 again.
        Locked([&] {
            script->asked.clear();
            return 0;
        });
        ASSERT_TRUE(PumpUntil([&] { return !updates.isEmpty(); }));
        EXPECT_EQ(updates.last().ExternalPortOf(kWeb), c.external);
        QList<int> renewed;
        for (const auto& [internal, external] : Locked([&] { return script->asked; }))
            if (internal == kWeb) renewed.append(external);
        if (c.external != 0)
            EXPECT_EQ(renewed.value(0), c.external);
        else
            EXPECT_EQ(renewed.value(0), 443) << "a port not forwarded is asked for as 443 again";
        EXPECT_TRUE(mapper.Finish());
    }
}

TEST_F(PortMapperTest, FinishEndsInTimeWhateverTheRouterDoes) {
    {
        SCOPED_TRACE("the router never answers a mapping");
        PortMapper mapper(PortMapper::Timing{100, 3600, 3600, 120, 300});
        mapper.MapPorts(kPorts);
        ASSERT_TRUE(PumpUntil([&] { return script->mapping.load(); }));
        QElapsedTimer finishing;
        finishing.start();
        EXPECT_TRUE(mapper.Finish()) << "nothing was forwarded, so nothing is left";
        EXPECT_LT(finishing.elapsed(), 2000);
        EXPECT_EQ(Locked([&] { return script->maps.size(); }), 1) << "no further port waited as long";
    }
    {
        SCOPED_TRACE("the router never answers the removal");
        Locked([&] {
            script->map = [](int in, int, int) { return Mapped(in); };
            return 0;
        });
        PortMapper mapper(PortMapper::Timing{100, 3600, 3600, 120, 300});
        QList<int> notRemoved;
        QObject::connect(&mapper, &PortMapper::removeFailed, &mapper,
                         [&](const PortMapping& m, const QString&) { notRemoved.append(m.internalPort); });
        ASSERT_TRUE(MapThree(mapper).Complete());
        script->unmapBlocks = true;
        QElapsedTimer finishing;
        finishing.start();
        EXPECT_FALSE(mapper.Finish()) << "the forwardings are left to their lease";
        EXPECT_LT(finishing.elapsed(), 2000);
        PumpPending();
        EXPECT_EQ(notRemoved, kPorts);
    }
}

} // namespace
