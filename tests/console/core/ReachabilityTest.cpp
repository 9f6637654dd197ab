// The reachability check's judgement without a network: what kind an address is (at each edge of
// each range), the answer for each situation a sharer can be in, and what is taken from the
// address-report page.
#include "core/ReachabilityCheck.h"

#include <gtest/gtest.h>

namespace {

using Reachability::AddressKind;
using Reachability::Verdict;

TEST(Reachability, ClassifyAtTheEdgesOfEachRange) {
    struct Case {
        const char* address;
        AddressKind kind;
    };
    const Case cases[] = {
        {"9.255.255.255", AddressKind::Public},
        {"10.0.0.0", AddressKind::Private},
        {"10.255.255.255", AddressKind::Private},
        {"11.0.0.0", AddressKind::Public},
        {"100.63.255.255", AddressKind::Public},
        {"100.64.0.0", AddressKind::Shared},
        {"100.127.255.255", AddressKind::Shared},
        {"100.128.0.0", AddressKind::Public},
        {"172.15.255.255", AddressKind::Public},
        {"172.16.0.0", AddressKind::Private},
        {"172.31.255.255", AddressKind::Private},
        {"172.32.0.0", AddressKind::Public},
        {"192.167.255.255", AddressKind::Public},
        {"192.168.0.0", AddressKind::Private},
        {"192.168.255.255", AddressKind::Private},
        {"192.169.0.0", AddressKind::Public},
        {"0.0.0.0", AddressKind::Local},
        {"0.255.255.255", AddressKind::Local},
        {"127.0.0.1", AddressKind::Local},
        {"169.254.1.1", AddressKind::Local},
        {"224.0.0.1", AddressKind::Local},
        {"239.255.255.250", AddressKind::Local},
        {"240.0.0.1", AddressKind::Local},
        {"255.255.255.255", AddressKind::Local},
        {"203.0.113.5", AddressKind::Public},
        {" 203.0.113.5\n", AddressKind::Public},
        {"::ffff:100.64.0.1", AddressKind::Shared},
        {"::ffff:10.1.2.3", AddressKind::Private},
        {"2001:db8::1", AddressKind::Public},
        {"fc00::1", AddressKind::Private},
        {"fdff::1", AddressKind::Private},
        {"fe80::1", AddressKind::Local},
        {"::1", AddressKind::Local},
        {"::", AddressKind::Local},
        {"ff02::1", AddressKind::Local},
        {"", AddressKind::Invalid},
        {"1.2.3", AddressKind::Invalid},
        {"example.org", AddressKind::Invalid},
        {"1.2.3.4.5", AddressKind::Invalid},
        {"0x7f.1.1.1", AddressKind::Invalid},
    };
    // No trace is set per row here, so the address streamed into the message is what tells which
    // row failed.
    for (const Case& c : cases)
        EXPECT_EQ(Reachability::Classify(QString::fromLatin1(c.address)), c.kind) << c.address;
}

// The page is text from outside that later reaches the user's screen, so PlainAddress takes it
// only when the whole page is one address. An address inside markup, or two addresses on one line,
// yield nothing rather than the first match.
TEST(Reachability, OnlyAPlainAddressIsTakenFromTheReportPage) {
    struct Case {
        QByteArray page;
        const char* taken;
    };
    const Case cases[] = {
        {"203.0.113.5", "203.0.113.5"},
        {"203.0.113.5\r\n", "203.0.113.5"},
        {"2001:DB8::1\n", "2001:db8::1"},
        {"fe80::1%eth0", ""},     // a zone names this computer's interfaces
        {"fe80::1%\x1b[2Jx", ""}, // ... or carries a terminal's escape sequence
        {"<html>203.0.113.5</html>", ""},
        {"203.0.113.5 203.0.113.6", ""},
        {"999.1.1.1", ""},
        {"", ""},
    };
    // The page is streamed as a std::string so that a failing row shows its bytes in the test
    // output.
    for (const Case& c : cases)
        EXPECT_EQ(Reachability::PlainAddress(c.page), QString::fromLatin1(c.taken)) << c.page.toStdString();
}

// Builds the outcome of a UPnP router that was asked for the control port 62151 and the passive
// ports 62152 and 62153, and forwarded just the ports in mappedPorts. Passing {} as the second
// argument gives an empty external address, not the default one; the rows about a router without a
// usable address rely on that.
PortMapOutcome Router(QList<int> mappedPorts, QString external = QStringLiteral("203.0.113.5")) {
    PortMapOutcome r;
    r.protocol = RouterProtocol::Upnp;
    r.externalAddress = std::move(external);
    r.localAddress = QStringLiteral("192.168.1.20");
    r.wanted = {62151, 62152, 62153};
    // Each wanted port lands in exactly one of the two lists, as in a real outcome. Router({62151,
    // 62152}) maps those two to their own numbers and lists 62153 as refused.
    for (int port : r.wanted) {
        if (mappedPorts.contains(port))
            r.mapped.append({RouterProtocol::Upnp, port, port, 3600});
        else
            r.refused.append({port, QStringLiteral("not allowed")});
    }
    return r;
}

// Each row changes a common set of facts through its set function, and Assess must turn the result
// into the verdict, the answer and the next step. Answers and next steps are compared by their
// opening words only, so the wording after them may change freely.
TEST(Reachability, TheAnswerForEachSituation) {
    struct Case {
        const char* name;
        std::function<void(Reachability::Facts&)> set;
        Verdict verdict;
        const char* answer;   // the start of it
        const char* nextStep; // the start of it
    };
    // The control port comes first and the passive ports follow it without a gap, which is why the
    // expected texts can name them as the one range 62151–62153. The lambdas below capture this
    // list by reference, so it has to outlive the table.
    const QList<int> all{62151, 62152, 62153};
    const Case cases[] = {
        {"everything forwarded behind a public address", [&](auto& f) { f.router = Router(all); },
         Verdict::Yes, "Yes \u2014 your friend can connect",
         "Send the invitation: it carries the address 203.0.113.5 and port 62151."},
        {"the page reads the same public address",
         [&](auto& f) {
             // The page agrees with the external address that Router() gives by default, so there
             // is no sign of a second address translation and the verdict stays Yes.
             f.router = Router(all);
             f.publicAddress = QStringLiteral("203.0.113.5");
         },
         Verdict::Yes, "Yes \u2014 your friend can connect", "Send the invitation"},
        {"server stopped", [&](auto& f) { f.serverRunning = false; }, Verdict::No,
         "No \u2014 the server is not running.", "Start the server, then check again."},
        {"no passive range",
         [&](auto& f) {
             // The router forwards all three ports here, so the No can come only from facts.ports
             // holding nothing but the control port.
             f.ports = {62151};
             f.router = Router(all);
         },
         Verdict::No,
         "No \u2014 your friend can log in, but every listing and download fails: no passive port range is "
         "set.",
         "Set a passive port range"},
        {"router refused every port", [&](auto& f) { f.router = Router({}); }, Verdict::No,
         "No \u2014 your router refused to forward the ports.",
         "Forward ports 62151\u201362153 to 192.168.1.20 in its settings, or use IPv6."},
        {"router refused the control port",
         [&](auto& f) {
             // Both passive ports are forwarded, yet the answer is the same as when all are
             // refused: without the control port nobody can log in. The next step still names the
             // whole range, not just the missing port.
             f.router = Router({62152, 62153});
         },
         Verdict::No, "No \u2014 your router refused to forward the ports.",
         "Forward ports 62151\u201362153"},
        {"router refused a passive port",
         [&](auto& f) {
             // Only 62153 is refused. The login would work, so the answer has to differ from the
             // one for a refused control port and say that listings and downloads fail.
             f.router = Router({62151, 62152});
         },
         Verdict::No,
         "No \u2014 your friend can log in, but the router refused to forward passive ports, so listings and "
         "downloads fail.",
         "Forward ports 62151\u201362153 to 192.168.1.20"},
        {"carrier-grade NAT seen by the page",
         [&](auto& f) {
             f.router = Router(all);
             f.publicAddress = QStringLiteral("198.51.100.9");
         },
         Verdict::No,
         "No \u2014 your Internet provider (or another router in front of yours) shares one address among "
         "several "
         "homes, so no port can be forwarded to you.",
         "Use IPv6, or ask your provider for a public IPv4 address."},
        {"the router's own address is in the providers' range",
         [&](auto& f) {
             f.router = Router(all, {});
             f.router.refusedAddress = QStringLiteral("100.64.0.1");
         },
         Verdict::No, "No \u2014 your Internet provider", "Use IPv6"},
        {"the router's address is a private one (a second router)",
         [&](auto& f) {
             // A private address on the router's outer side means another router in front of it,
             // so the answer is the same as for a provider's shared address.
             f.router = Router(all, {});
             f.router.refusedAddress = QStringLiteral("192.168.0.1");
         },
         Verdict::No, "No \u2014 your Internet provider", "Use IPv6"},
        {"the router gives nonsense as its address",
         [&](auto& f) {
             // Text that is no address proves neither a public nor a shared one, so the verdict
             // must be CantTell and not No, although every port was forwarded.
             f.router = Router(all, {});
             f.router.refusedAddress = QStringLiteral("?[2J");
         },
         Verdict::CantTell, "Can't tell \u2014 the router does not tell a public address of its own.",
         "Ask your friend"},
        {"no router", [&](auto& f) { f.router.routerError = QStringLiteral("no UPnP-IGD answer"); },
         Verdict::CantTell, "Can't tell \u2014 no router answered the request to forward the ports.",
         "If you have not done so yet, forward ports 62151\u201362153 to 192.168.1.20 in its settings"},
        {"forwarding switched off", [&](auto& f) { f.mappingSwitchedOff = true; }, Verdict::CantTell,
         "Can't tell \u2014 automatic port forwarding is switched off, and ports forwarded by hand cannot be "
         "seen from here.",
         "If you have not done so yet"},
        {"directly on the Internet and the port answers",
         [&](auto& f) {
             // The computer itself holds a public address and its control port accepted a
             // connection, so Yes is reached with no router outcome at all.
             f.localAddress = QStringLiteral("198.51.100.20");
             f.control = Reachability::Facts::Connect::Accepted;
         },
         Verdict::Yes, "Yes \u2014 your friend can connect", "This computer is directly on the Internet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The facts are made anew for each row, so nothing set by one situation leaks into the
        // next.
        Reachability::Facts facts;
        facts.localAddress = QStringLiteral("192.168.1.20");
        facts.serverRunning = true;
        facts.controlPort = 62151;
        facts.ports = all;
        facts.reportPage = QStringLiteral("http://report.example/");
        // This has to run after the defaults above, because rows overwrite some of them, such as
        // serverRunning, ports and localAddress.
        c.set(facts);
        const Reachability::Findings findings = Reachability::Assess(facts);
        EXPECT_EQ(findings.verdict, c.verdict);
        EXPECT_TRUE(findings.answer.startsWith(QString::fromUtf8(c.answer))) << findings.answer.toStdString();
        EXPECT_TRUE(findings.nextStep.startsWith(QString::fromUtf8(c.nextStep)))
            << findings.nextStep.toStdString();
        // Every situation, even a stopped server, must give details, and the IPv6 line must be the
        // last of them.
        EXPECT_FALSE(findings.details.isEmpty());
        EXPECT_TRUE(findings.details.last().startsWith(QStringLiteral("IPv6: ")));
    }
    // The exit code tells all three verdicts apart, so a caller that sees only the process status
    // can distinguish No from CantTell.
    EXPECT_EQ(Reachability::ExitCode(Verdict::Yes), 0);
    EXPECT_EQ(Reachability::ExitCode(Verdict::No), 1);
    EXPECT_EQ(Reachability::ExitCode(Verdict::CantTell), 2);
}

// Checks the IPv6 line of the details for each pinhole state, and how that state changes the next
// step when IPv4 is refused. Only Open and FirewallOff let the next step promise that friends on
// IPv6 get in; the other rows with a router merely end in "or use IPv6."
TEST(Reachability, TheIpv6LineSaysWhetherFriendsOnIpv6CanGetIn) {
    using State = PinholeOutcome::State;
    struct Case {
        const char* name;
        State state;
        bool mappingOff;
        QList<int> refused;
        const char* line;     // the start of the details' IPv6 line
        QStringList mentions; // what it must say besides
        const char* nextEnd;  // the end of the next step when the router refused the IPv4 ports
    };
    // The last two rows share the state NotAsked and differ only in mappingOff, which must decide
    // whether the line blames the switched-off forwarding or a router that did not answer.
    const Case cases[] = {
        {"pinholes open",
         State::Open,
         false,
         {},
         "IPv6: yes \u2014 the router says it opened its IPv6 firewall",
         {"ports 62151\u201362153 of 2001:db8::2"},
         ", or give your friend the IPv6 address 2001:db8::2 instead: the router lets friends on IPv6 in."},
        {"firewall off",
         State::FirewallOff,
         false,
         {},
         "IPv6: yes \u2014 the router says its IPv6 firewall is off",
         {"2001:db8::2"},
         "the router lets friends on IPv6 in."},
        {"pinholes not allowed",
         State::NotAllowed,
         false,
         {},
         "IPv6: no \u2014 the router's IPv6 firewall allows no pinholes",
         {"Allow pinholes",
          "open ports 62151\u201362153 for 2001:db8::2 in the router's IPv6 firewall settings"},
         ", or use IPv6."},
        {"one port refused",
         State::Refused,
         false,
         {62152},
         "IPv6: no \u2014 the router refused to open its IPv6 firewall for port 62152 (Action not authorized "
         "(606))",
         {"open ports 62151\u201362153 for 2001:db8::2"},
         ", or use IPv6."},
        {"no firewall service",
         State::NoService,
         false,
         {},
         "IPv6: can't tell whether friends on IPv6 can get in: the router offers no",
         {"open ports 62151\u201362153"},
         ", or use IPv6."},
        {"no global address",
         State::NoAddress,
         false,
         {},
         "IPv6: can't tell \u2014 this computer has no global IPv6 address",
         {},
         ", or use IPv6."},
        {"the firewall went silent",
         State::NoAnswer,
         false,
         {},
         "IPv6: can't tell whether friends on IPv6 can get in: the router's IPv6 firewall did not answer",
         {},
         ", or use IPv6."},
        {"forwarding off",
         State::NotAsked,
         true,
         {},
         "IPv6: can't tell whether friends on IPv6 can get in: automatic port forwarding is switched off",
         {},
         ""},
        {"no router",
         State::NotAsked,
         false,
         {},
         "IPv6: can't tell whether friends on IPv6 can get in: no router answered",
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reachability::Facts facts;
        facts.localAddress = QStringLiteral("192.168.1.20");
        facts.serverRunning = true;
        facts.controlPort = 62151;
        facts.ports = {62151, 62152, 62153};
        facts.reportPage = QStringLiteral("http://report.example/");
        facts.mappingSwitchedOff = c.mappingOff;
        // Router({}) refuses all three IPv4 ports, which brings about the No whose next step
        // offers IPv6. For NotAsked the router outcome stays as constructed, since no router was
        // reached.
        if (c.state != State::NotAsked) facts.router = Router({});
        // This refers into facts.router, so it must be filled after the assignment above, which
        // would otherwise replace the pinhole facts.
        PinholeOutcome& v6 = facts.router.ipv6;
        v6.state = c.state;
        v6.wanted = facts.ports;
        if (c.state != State::NoAddress) v6.address = QStringLiteral("2001:db8::2");
        v6.detail = c.state == State::NoService
                        ? QStringLiteral("the router offers no IPv6 firewall control (UPnP-IGD 2)")
                    : c.state == State::NoAddress ? QStringLiteral("this computer has no global IPv6 address")
                    : c.state == State::NoAnswer  ? QStringLiteral("no answer in time")
                                                  : QString();
        for (int port : facts.ports) {
            // Open lists all three ports as opened. In the Refused row 62151 and 62153 are opened
            // and 62152 is not, so the line must say no even though the router opened part of the
            // range.
            if (c.state == State::Open || (c.state == State::Refused && !c.refused.contains(port)))
                v6.open.append({port, port - 62000, 3600});
            if (c.refused.contains(port))
                v6.refused.append({port, QStringLiteral("Action not authorized (606)")});
        }
        const Reachability::Findings findings = Reachability::Assess(facts);
        // value(0) gives an empty string when no detail matches, so a missing IPv6 line shows up
        // as a failed expectation and not as an access out of range.
        const QString line = findings.details.filter(QStringLiteral("IPv6: ")).value(0);
        EXPECT_TRUE(line.startsWith(QString::fromUtf8(c.line))) << line.toStdString();
        for (const QString& part : c.mentions)
            EXPECT_TRUE(line.contains(part)) << line.toStdString() << "\nlacks: " << part.toStdString();
        // The verdict is No even in the rows where IPv6 works, because it judges the IPv4 way in;
        // IPv6 appears only as the alternative at the end of the next step. Rows without an
        // expected ending skip both checks.
        if (*c.nextEnd) {
            EXPECT_EQ(findings.verdict, Verdict::No);
            EXPECT_TRUE(findings.nextStep.endsWith(QString::fromUtf8(c.nextEnd)))
                << findings.nextStep.toStdString();
        }
    }
}

} // namespace
