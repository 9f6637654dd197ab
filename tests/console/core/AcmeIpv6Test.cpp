// The automatic certificate and IPv6: which addresses are ordered (the IPv6 one only where the
// authority's validation can reach it), and a challenge for an IPv6 address answered on the port
// itself through a pinhole of the router's firewall (a router scripted in the test).
#include "EventPump.h"
#include "core/AcmeChallengeAnswers.h"
#include "core/CertificateAddresses.h"

#include <QMutex>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

// Runs a table of router outcomes through the choice of the IPv6 address to order, then drives the
// challenge answers against a scripted router. In the second test Prepare reaches the router
// through the factory given to ValidationMapping; forwards go to RouterForValidation and pinholes
// to the firewall it holds. Both write what they were asked into one shared Asked, which the test
// reads and empties between steps. The hook has to be set before the first tls-alpn-01 Prepare,
// and Withdraw is what leads to the pinhole being closed.
TEST(CertificateAddresses, TheIpv6AddressIsOrderedOnlyWhereTheValidationGetsIn) {
    using State = PinholeOutcome::State;
    struct Case {
        const char* name;
        State state;
        const char* address;
        bool portFree;
        const char* ordered; // empty: left out
        const char* why;     // a part of the reason; empty: nothing said
    };
    // Only the first two cases yield an address. The refusals that follow give a reason, except
    // the last two: with no IPv6 address or no router there is nothing to explain.
    const Case cases[] = {
        {"pinholes open", State::Open, "2001:db8:77::2", true, "2001:db8:77::2", ""},
        {"firewall off", State::FirewallOff, "2a01:4f8::1", true, "2a01:4f8::1", ""},
        {"the validation port not ours", State::Open, "2001:db8:77::2", false, "",
         "cannot listen on that port"},
        {"pinholes not allowed", State::NotAllowed, "2001:db8:77::2", true, "", "does not let connections"},
        {"pinholes refused", State::Refused, "2001:db8:77::2", true, "", "does not let connections"},
        {"the firewall silent", State::NoAnswer, "2001:db8:77::2", true, "", "does not let connections"},
        {"no firewall control", State::NoService, "", true, "", "opens no IPv6 pinholes"},
        {"a unique-local address", State::Open, "fd00::2", true, "", "not a global address"},
        {"outside the global unicast range", State::Open, "4000::2", true, "", "not a global address"},
        {"an IPv4 address", State::Open, "203.0.113.5", true, "", "not a global address"},
        {"no IPv6 address", State::NoAddress, "", true, "", ""},
        {"no router", State::NotAsked, "", true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PinholeOutcome ipv6;
        ipv6.state = c.state;
        ipv6.address = QString::fromLatin1(c.address);
        QString why;
        EXPECT_EQ(CertificateAddresses::Ipv6ToOrder(ipv6, c.portFree, why), QLatin1String(c.ordered));
        // An expected reason of "" turns into true here, so the silent cases must leave why empty.
        EXPECT_EQ(why.isEmpty(), !*c.why) << why.toStdString();
        // Each string contains the empty one, so for the silent cases this line proves nothing and
        // the check above does the work.
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
    }
}

// The record of what the router was asked, and the switch that makes it refuse pinholes. It is
// held through shared_ptr by the test, the router and the firewall, so it can still be read after
// a router object is gone.
struct Asked {
    QMutex mutex;
    QStringList calls;
    bool refuse = false;
};

class FirewallOnly final : public Ipv6Firewall {
public:
    explicit FirewallOnly(std::shared_ptr<Asked> asked) : asked_(std::move(asked)) {}
    QString Address() const override { return QStringLiteral("2001:db8::2"); }
    FirewallStatus Status() override {
        // The firewall is reported as on and as allowing inbound pinholes, so whether a pinhole is
        // granted depends on Open alone.
        FirewallStatus s;
        s.ok = s.enabled = s.inboundAllowed = true;
        return s;
    }
    PinholeResult Open(int port, int) override {
        QMutexLocker lock(&asked_->mutex);
        asked_->calls << QStringLiteral("pinhole %1").arg(port);
        PinholeResult r;
        // The id and the error text are filled in either way; ok alone says whether the pinhole
        // was opened.
        r.ok = !asked_->refuse;
        // A fixed id, so that the test can wait for exactly "close 9" after the withdrawal.
        r.uniqueId = 9;
        r.error = QStringLiteral("Action not authorized (606)");
        return r;
    }
    PinholeResult Update(int, int) override { return {}; }
    bool Close(int id, QString&) override {
        QMutexLocker lock(&asked_->mutex);
        asked_->calls << QStringLiteral("close %1").arg(id);
        return true;
    }

private:
    std::shared_ptr<Asked> asked_;
};

class RouterForValidation final : public RouterClient {
public:
    // The router and its firewall get the same record, so forwards and pinholes land in one list
    // in the order they were asked.
    explicit RouterForValidation(std::shared_ptr<Asked> asked) : asked_(asked), firewall_(asked) {}
    RouterProtocol Protocol() const override { return RouterProtocol::Upnp; }
    QString ExternalAddress() const override { return QStringLiteral("203.0.113.5"); }
    QString LocalAddress() const override { return QStringLiteral("192.168.1.20"); }
    RouterMapResult Map(int internalPort, int externalPort, int lease) override {
        QMutexLocker lock(&asked_->mutex);
        asked_->calls << QStringLiteral("forward %1 to %2").arg(externalPort).arg(internalPort);
        RouterMapResult r;
        r.ok = true;
        // The requested external port and lease are granted unchanged, so the test covers no
        // router that hands out a different port.
        r.externalPort = externalPort;
        r.leaseSeconds = lease;
        return r;
    }
    bool Unmap(int, int, QString&) override { return true; }
    // Points to a member, so the firewall may be used only as long as this router exists.
    Ipv6Firewall* Firewall() override { return &firewall_; }

private:
    std::shared_ptr<Asked> asked_;
    FirewallOnly firewall_;
};

TEST(AcmeChallengeAnswers, AnIpv6AddressIsAnsweredOnThePortItselfThroughAPinhole) {
    auto asked = std::make_shared<Asked>();
    // The search settings are ignored. Each call makes a new router, but the clients share one
    // record, so no request is lost between them.
    ValidationMapping mapping([asked](const RouterSearch&, QString&) -> std::unique_ptr<RouterClient> {
        return std::make_unique<RouterForValidation>(asked);
    });
    AcmeChallengeAnswers answers(mapping);
    AcmeChallengeAnswers::TlsAlpnHook hook;
    // Deliberately not 443: the IPv4 forward can translate 443 to 5001, while the IPv6 case below
    // must fail for the same port.
    hook.localPort = [] { return 5001; };
    hook.show = [](const QString&, const AcmeCertificates::AlpnAnswer&) {};
    hook.clear = [] {};
    answers.SetTlsAlpnHook(hook);
    // Runs one Prepare to its end and returns its failure text, empty on success. The optional
    // tells "not called back yet" from "called back with no failure"; if the wait runs out, "no
    // answer" is returned and matches no expected result.
    auto prepare = [&](const char* type, const char* address) {
        std::optional<QString> failure;
        answers.Prepare(QLatin1String(type), QLatin1String(address), QStringLiteral("token"), "token.key",
                        [&](const QString& f) { failure = f; });
        EXPECT_TRUE(PumpUntil([&] { return failure.has_value(); }));
        return failure.value_or(QStringLiteral("no answer"));
    };
    // Takes the list and leaves an empty one, so each check sees only the requests made since the
    // previous check.
    auto calls = [&] {
        QMutexLocker lock(&asked->mutex);
        return std::exchange(asked->calls, {});
    };

    // IPv4: forwarded from the router's port 443 to wherever the TLS port is.
    EXPECT_EQ(prepare("tls-alpn-01", "203.0.113.5"), QString());
    EXPECT_EQ(calls(), QStringList{QStringLiteral("forward 443 to 5001")});
    // IPv6 has no port translation: a TLS port other than 443 cannot answer, and no pinhole is asked.
    EXPECT_TRUE(
        prepare("tls-alpn-01", "2001:db8::2").contains(QLatin1String("IPv6 has no port translation")));
    EXPECT_EQ(calls(), QStringList{});

    // Port 80 may be taken or reserved for privileged processes, so it is tried first. If it
    // cannot be had, the rest is skipped, but the checks above have already run.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::Any, 80)) GTEST_SKIP() << "port 80 cannot be listened on here";
    // The probe must release the port, or the responder started by the next Prepare could not
    // listen on it.
    probe.close();
    EXPECT_EQ(prepare("http-01", "2001:db8::2"), QString());
    EXPECT_EQ(answers.http().port(), 80);
    EXPECT_EQ(calls(), QStringList{QStringLiteral("pinhole 80")});
    answers.Withdraw();
    // The close may come after Withdraw has returned, so the test waits for it. It looks at the
    // list without emptying it, as taking the entries on each pass could drop others.
    EXPECT_TRUE(PumpUntil([&] {
        QMutexLocker lock(&asked->mutex);
        return asked->calls.contains(QStringLiteral("close 9"));
    }));
    // Discards the close entry so the refused round starts with an empty record.
    calls();

    // From here the firewall answers with ok false, and its error text must reach the caller
    // inside the parentheses of the message.
    asked->refuse = true;
    EXPECT_EQ(prepare("http-01", "2001:db8::2"),
              QStringLiteral("the router refused to open IPv6 port 80 (Action not authorized (606))"));
    answers.Withdraw();
}

} // namespace
