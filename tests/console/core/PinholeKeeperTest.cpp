// The IPv6 side of the port mapper against firewalls scripted in the test: every answer is checked
// before a pinhole counts, pinholes are renewed (and opened anew after the router forgot them),
// and closed at the end, within Finish()'s bound whatever the router does.
#include "core/PinholeKeeper.h"
#include "EventPump.h"
#include "core/PortMapper.h"
#include "core/RouterCancel.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// The state of a pretend router, held by shared pointer so that the test can change its answers
// and read its calls while the fakes below use it. ScriptedFirewall takes the mutex around status,
// open, known and calls, which lets the client be used from another thread. Left alone, it plays
// an honest router: firewall on, pinholes allowed, a new number for each one opened.
struct FirewallScript {
    QMutex mutex;
    FirewallStatus status = [] {
        FirewallStatus s;
        s.ok = true;
        s.enabled = true;
        s.inboundAllowed = true;
        return s;
    }();
    // The counter lives in the lambda, so the numbers run 1, 2, 3 and go on rising after the
    // router forgets its entries.
    std::function<PinholeResult(int port)> open = [next = 0](int) mutable {
        PinholeResult r;
        r.ok = true;
        r.uniqueId = ++next;
        return r;
    };
    QSet<int> known; // ids the router holds (Update fails for others)
    QList<QString> calls;
    // Atomic because Close reads it before it takes the mutex.
    std::atomic<bool> closeBlocks{false};
};

// Sets the code and text and leaves the rest of the result as constructed, ok included.
PinholeResult Refusal(int code, const char* text) {
    PinholeResult r;
    r.errorCode = code;
    r.error = QString::fromLatin1(text);
    return r;
}

class ScriptedFirewall final : public Ipv6Firewall {
public:
    // The cancel flag is borrowed, not owned, and may be null when a test has no use for it.
    ScriptedFirewall(std::shared_ptr<FirewallScript> s, const RouterCancel* cancel)
        : s_(std::move(s)), cancel_(cancel) {}
    QString Address() const override { return QStringLiteral("2001:db8::2"); }
    FirewallStatus Status() override {
        QMutexLocker lock(&s_->mutex);
        s_->calls << QStringLiteral("status");
        return s_->status;
    }
    PinholeResult Open(int port, int) override {
        QMutexLocker lock(&s_->mutex);
        // Noted before the answer is known, so refused and unanswered requests count as well.
        s_->calls << QStringLiteral("open %1").arg(port);
        PinholeResult r = s_->open(port);
        if (r.ok) s_->known.insert(r.uniqueId);
        return r;
    }
    PinholeResult Update(int id, int) override {
        QMutexLocker lock(&s_->mutex);
        s_->calls << QStringLiteral("update %1").arg(id);
        // Clearing known is therefore enough to play a restarted router: each renewal is then
        // refused with 704.
        if (!s_->known.contains(id)) return Refusal(704, "NoSuchEntry");
        PinholeResult r;
        r.ok = true;
        return r;
    }
    bool Close(int id, QString& error) override {
        if (s_->closeBlocks) {
            // Up to 3000 waits of 10 ms, about 30 seconds, unless the cancel flag ends it sooner.
            // The mutex is not held meanwhile, so the test can still reach the script.
            for (int i = 0; i < 3000 && !(cancel_ && cancel_->Cancelled()); ++i)
                QThread::msleep(10);
            error = QStringLiteral("no answer");
            return false;
        }
        QMutexLocker lock(&s_->mutex);
        s_->calls << QStringLiteral("close %1").arg(id);
        // True only if the number was still held, so closing the same one twice would fail the
        // second time.
        return s_->known.remove(id);
    }

private:
    std::shared_ptr<FirewallScript> s_;
    const RouterCancel* cancel_;
};

class RouterWithFirewall final : public RouterClient {
public:
    // A null script gives a router without a firewall: Firewall() is then null and the reason has
    // to come from FirewallMissing().
    RouterWithFirewall(std::shared_ptr<FirewallScript> s, const RouterCancel* cancel = nullptr)
        : firewall_(s ? std::make_unique<ScriptedFirewall>(s, cancel) : nullptr) {}
    RouterProtocol Protocol() const override { return RouterProtocol::Upnp; }
    QString ExternalAddress() const override { return QStringLiteral("203.0.113.5"); }
    QString LocalAddress() const override { return QStringLiteral("192.168.1.20"); }
    // Grants whatever is asked, so the IPv4 mapping does not disturb what the mapper test checks
    // on the IPv6 side.
    RouterMapResult Map(int, int externalPort, int lease) override {
        RouterMapResult r;
        r.ok = true;
        r.externalPort = externalPort;
        r.leaseSeconds = lease;
        return r;
    }
    bool Unmap(int, int, QString&) override { return true; }
    Ipv6Firewall* Firewall() override { return firewall_.get(); }
    QPair<PinholeOutcome::State, QString> FirewallMissing() const override {
        return {PinholeOutcome::State::NoAddress, QStringLiteral("this computer has no global IPv6 address")};
    }

private:
    std::unique_ptr<ScriptedFirewall> firewall_;
};

const QList<int> kPorts{2121, 2122, 2123};

TEST(PinholeKeeper, EveryAnswerIsCheckedBeforeAPinholeCounts) {
    using State = PinholeOutcome::State;
    struct Case {
        const char* name;
        std::function<void(FirewallScript&)> script;
        State state;
        QList<int> open;
        QList<int> refused;
        int opens; // AddPinhole requests made
    };
    // When the status rules pinholes out or cannot be read, no open request may follow. One number
    // for all three ports makes every answer doubtful, so even the first port does not count as
    // open. A silent router is asked once only, yet all three ports are reported as refused, which
    // spares a wait for each of the others.
    const Case cases[] = {
        {"honest", [](FirewallScript&) {}, State::Open, kPorts, {}, 3},
        {"firewall off", [](FirewallScript& s) { s.status.enabled = false; }, State::FirewallOff, {}, {}, 0},
        {"no pinholes allowed",
         [](FirewallScript& s) { s.status.inboundAllowed = false; },
         State::NotAllowed,
         {},
         {},
         0},
        {"status unreadable",
         [](FirewallScript& s) {
             s.status.ok = false;
             s.status.error = QStringLiteral("its firewall status is not readable");
         },
         State::NoService,
         {},
         {},
         0},
        {"one port refused",
         [](FirewallScript& s) {
             s.open = [next = 0](int port) mutable {
                 // Returns before the counter moves, so 2121 gets number 1 and 2123 gets number 2.
                 if (port == 2122) return Refusal(606, "Action not authorized");
                 PinholeResult r;
                 r.ok = true;
                 r.uniqueId = ++next;
                 return r;
             };
         },
         State::Refused,
         {2121, 2123},
         {2122},
         3},
        {"one number for every port",
         [](FirewallScript& s) {
             s.open = [](int) {
                 PinholeResult r;
                 r.ok = true;
                 r.uniqueId = 7;
                 return r;
             };
         },
         State::Refused,
         {},
         kPorts,
         3},
        {"silent",
         [](FirewallScript& s) {
             s.open = [](int) {
                 PinholeResult r;
                 r.noAnswer = true;
                 r.error = QStringLiteral("no answer in time");
                 return r;
             };
         },
         State::NoAnswer,
         {},
         kPorts,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = std::make_shared<FirewallScript>();
        c.script(*script);
        RouterWithFirewall router(script);
        PinholeKeeper keeper(3600);
        const PinholeOutcome out = keeper.Keep(router, kPorts);
        EXPECT_EQ(out.state, c.state);
        // Expected in every row, also where nothing could be opened.
        EXPECT_EQ(out.address, QStringLiteral("2001:db8::2"));
        QList<int> open, refused;
        for (const Pinhole& p : out.open)
            open << p.port;
        // A port may be listed more than once among the refusals; the first mention is kept, so
        // the comparison is about which ports and in what order.
        for (const auto& r : out.refused)
            if (!refused.contains(r.first)) refused << r.first;
        EXPECT_EQ(open, c.open);
        EXPECT_EQ(refused, c.refused);
        // The search text ends in a space and matches only the recorded open requests, not the
        // status or update ones.
        EXPECT_EQ(script->calls.filter(QStringLiteral("open ")).size(), c.opens);
    }

    // No firewall object at all: state and detail are then the pair that FirewallMissing() gives.
    RouterWithFirewall none(nullptr);
    PinholeKeeper keeper(3600);
    const PinholeOutcome out = keeper.Keep(none, kPorts);
    EXPECT_EQ(out.state, State::NoAddress);
    EXPECT_EQ(out.detail, QStringLiteral("this computer has no global IPv6 address"));
}

TEST(PinholeKeeper, RenewsWhatTheRouterHoldsOpensAnewWhatItForgotAndClosesTheRest) {
    auto script = std::make_shared<FirewallScript>();
    RouterWithFirewall router(script);
    PinholeKeeper keeper(3600);
    ASSERT_EQ(keeper.Keep(router, kPorts).state, PinholeOutcome::State::Open);
    script->calls.clear();

    // A check: every pinhole is renewed, none opened again.
    EXPECT_EQ(keeper.Keep(router, kPorts).state, PinholeOutcome::State::Open);
    // The order matters as well: the status is read once, ahead of the renewals, and the numbers
    // are those from the first round.
    EXPECT_EQ(script->calls, (QList<QString>{"status", "update 1", "update 2", "update 3"}));
    script->calls.clear();

    // The router restarted and forgot them: each is opened anew, under its new number.
    script->known.clear();
    const PinholeOutcome after = keeper.Keep(router, kPorts);
    EXPECT_EQ(after.state, PinholeOutcome::State::Open);
    // A failed renewal is followed at once by an open for the same port, before the next port's
    // turn. The new pinholes get the numbers 4, 5 and 6.
    EXPECT_EQ(script->calls, (QList<QString>{"status", "update 1", "open 2121", "update 2", "open 2122",
                                             "update 3", "open 2123"}));
    script->calls.clear();

    // A port no longer asked for loses its pinhole; at the end every pinhole is closed.
    keeper.Keep(router, {2121, 2122});
    // The last one open belongs to 2123, the port left out of this call, so its new number 6 has
    // to be closed and not the forgotten 3.
    EXPECT_TRUE(script->calls.contains(QStringLiteral("close %1").arg(after.open.last().uniqueId)));
    EXPECT_EQ(keeper.CloseAll(&router), 0);
    // Looks at the router's side too, since the count above is only the keeper's own account.
    EXPECT_TRUE(script->known.isEmpty());
    // The fake fails a close for a number it no longer holds, so a second attempt would not go
    // unnoticed there.
    EXPECT_EQ(keeper.CloseAll(&router), 0) << "nothing is closed twice";
}

TEST(PinholeKeeper, TheMapperClosesThePinholesAtTheEndWithinItsBound) {
    for (const bool closeHangs : {false, true}) {
        SCOPED_TRACE(closeHangs ? "the router never answers the close" : "an honest router");
        auto script = std::make_shared<FirewallScript>();
        // The finder hands the search's cancel flag to the fake, which is how a hanging close
        // learns that the mapper has given up on it.
        PortMapper::SetRouterFinder(
            [script](const RouterSearch& search, QString&) -> std::unique_ptr<RouterClient> {
                return std::make_unique<RouterWithFirewall>(script, search.cancel);
            });
        PortMapper::Timing timing;
        timing.discoveryWaitMs = 50;
        auto mapper = std::make_unique<PortMapper>(timing);
        std::optional<PortMapOutcome> outcome;
        QObject::connect(mapper.get(), &PortMapper::finishedMapping, mapper.get(),
                         [&](const PortMapOutcome& o) { outcome = o; });
        mapper->MapPorts(kPorts);
        // The outcome arrives by signal, so the event loop has to turn until it is there.
        ASSERT_TRUE(PumpUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(outcome->ipv6.state, PinholeOutcome::State::Open);
        EXPECT_EQ(outcome->ipv6.open.size(), 3);

        // Switched on only after the mapping has succeeded, so that the close is the one step that
        // hangs.
        script->closeBlocks = closeHangs;
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(mapper->Finish(), !closeHangs) << "pinholes left open are told";
        // The fake would hang for about 30 seconds, so staying under 2 means Finish() did not wait
        // it out.
        EXPECT_LT(clock.elapsed(), 2000);
        // A hanging close returns before it removes its number, so an empty set can be expected
        // from the honest router only.
        if (!closeHangs) {
            EXPECT_TRUE(script->known.isEmpty());
        }
        mapper.reset();
        // The finder is set on the class, not on one mapper, so it would outlive this round and
        // serve later mappers with this script.
        PortMapper::SetRouterFinder({});
    }
}

} // namespace
