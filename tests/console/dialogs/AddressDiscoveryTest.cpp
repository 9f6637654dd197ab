#include "core/AddressDiscovery.h"

#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace {

QList<QHostAddress> Addresses(const QStringList& texts) {
    QList<QHostAddress> list;
    for (const QString& text : texts)
        list.append(QHostAddress(text));
    return list;
}

// Interface entries as the system gives them when it tells nothing about their lifetime.
QList<QNetworkAddressEntry> Entries(const QStringList& texts) {
    QList<QNetworkAddressEntry> list;
    for (const QHostAddress& address : Addresses(texts)) {
        QNetworkAddressEntry entry;
        entry.setIp(address);
        list.append(entry);
    }
    return list;
}

// One set of inputs from both sources and the exact list, order included, that they must give.
struct OrderCase {
    const char* what;
    QStringList interfaces;
    QStringList lookup;
    QStringList expected;
};

TEST(AddressDiscoveryTest, OrderedAddresses) {
    const OrderCase cases[] = {
        {"the lookup's order is kept and its last address comes last",
         {},
         {"10.0.0.5", "192.168.1.20"},
         {"10.0.0.5", "192.168.1.20"}},
        {"a Linux lookup answering 127.0.1.1 gives way to the interfaces",
         {"127.0.0.1", "192.168.1.20"},
         {"127.0.1.1"},
         {"192.168.1.20"}},
        {"interface addresses the lookup did not return come first",
         {"127.0.0.1", "172.17.0.1", "10.0.0.5"},
         {"10.0.0.5"},
         {"172.17.0.1", "10.0.0.5"}},
        {"an address in both lists takes the lookup's place",
         {"192.168.1.20", "10.0.0.5"},
         {"192.168.1.20", "127.0.1.1"},
         {"10.0.0.5", "192.168.1.20"}},
        {"loopback only when nothing else", {"127.0.0.1"}, {"127.0.1.1"}, {"127.0.0.1", "127.0.1.1"}},
        {"global IPv6 addresses come first, so an IPv4 address stays last",
         {"::1", "fe80::1", "2001:db8::5", "10.0.0.5", "2a01:4f8::1"},
         {"2001:db8::5"},
         {"2001:db8::5", "2a01:4f8::1", "10.0.0.5"}},
        {"IPv6 addresses a friend cannot reach are left out",
         {"fe80::1%1", "fd00::2", "fc00::3", "fec0::1", "ff02::1", "::ffff:10.0.0.9", "::", "10.0.0.5"},
         {},
         {"10.0.0.5"}},
        {"IPv6 addresses of the lookup alone are left out", {"10.0.0.5"}, {"2001:db8::7"}, {"10.0.0.5"}},
        {"a global IPv6 address is reachable where IPv4 has only loopback",
         {"127.0.0.1", "::1", "2001:db8::5"},
         {"127.0.1.1"},
         {"2001:db8::5"}},
        {"no duplicates", {"10.0.0.5", "10.0.0.5"}, {"10.0.0.5", "10.0.0.5"}, {"10.0.0.5"}},
        {"nothing at all", {}, {}, {}},
        {"only IPv6 loopback", {"::1"}, {}, {}},
    };
    for (const OrderCase& c : cases) {
        const AddressDiscovery::Sources sources{Entries(c.interfaces), Addresses(c.lookup)};
        EXPECT_EQ(AddressDiscovery::OrderedAddresses(sources), c.expected) << c.what;
    }
}

TEST(AddressDiscoveryTest, TemporaryAndDeprecatedIPv6AddressesAreLeftOut) {
    using Entry = QNetworkAddressEntry;
    // A deadline of zero has already expired, which makes the address deprecated; the other one is
    // still an hour away.
    const QDeadlineTimer past(0);
    const QDeadlineTimer hour(3600 * 1000);
    struct Case {
        const char* what;
        Entry::DnsEligibilityStatus eligibility;
        QDeadlineTimer preferred; // QDeadlineTimer::Forever: no lifetime set at all
        bool listed;
    };
    const Case cases[] = {
        {"nothing known", Entry::DnsEligibilityUnknown, QDeadlineTimer::Forever, true},
        {"stable, with a lifetime", Entry::DnsEligible, hour, true},
        {"temporary", Entry::DnsIneligible, hour, false},
        {"deprecated", Entry::DnsEligible, past, false},
    };
    for (const Case& c : cases) {
        Entry entry;
        entry.setIp(QHostAddress(QStringLiteral("2001:db8::5")));
        entry.setDnsEligibility(c.eligibility);
        // The lifetime is set only when a row gives one, so the first row tests an entry about
        // which the system said nothing. The second deadline, how long the address stays valid, is
        // two hours away, so the deprecated address is past its preferred time but not yet
        // invalid.
        if (!c.preferred.isForever()) entry.setAddressLifetime(c.preferred, QDeadlineTimer(2 * 3600 * 1000));
        // The IPv4 address is in every expected list, so the rows differ only in whether the IPv6
        // address appears before it.
        const AddressDiscovery::Sources sources{{entry}, Addresses({"10.0.0.5"})};
        const QStringList expected =
            c.listed ? QStringList{"2001:db8::5", "10.0.0.5"} : QStringList{"10.0.0.5"};
        EXPECT_EQ(AddressDiscovery::OrderedAddresses(sources), expected) << c.what;
    }
}

TEST(AddressDiscoveryTest, ChosenAddress) {
    struct Case {
        const char* what;
        QStringList list;
        // 0 means automatic; both 1 and -1 take the typed text, unchanged and without looking at
        // the list.
        int ipSelect;
        const char* manual;
        // The label's present text, which is returned only when the choice is automatic and the
        // list is empty.
        const char* current;
        const char* expected;
    };
    const Case cases[] = {
        {"automatic takes the last address",
         {"10.0.0.5", "192.168.1.20"},
         0,
         "203.0.113.7",
         "IP Address",
         "192.168.1.20"},
        {"manual takes the typed address", {"10.0.0.5"}, 1, "203.0.113.7", "IP Address", "203.0.113.7"},
        {"manual keeps blanks", {"10.0.0.5"}, 1, " 203.0.113.7 ", "", " 203.0.113.7 "},
        {"no selection counts as manual", {"10.0.0.5"}, -1, "203.0.113.7", "", "203.0.113.7"},
        {"an empty list leaves the label as it is", {}, 0, "203.0.113.7", "IP Address", "IP Address"},
        {"manual with an empty list", {}, 1, "198.51.100.1", "IP Address", "198.51.100.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddressDiscovery::ChosenAddress(c.list, c.ipSelect, c.manual, c.current), c.expected)
            << c.what;
}

TEST(AddressDiscoveryTest, FirstIpv4) {
    EXPECT_EQ(AddressDiscovery::FirstIpv4({"2001:db8::5", "10.0.0.5", "192.168.1.20"}), "10.0.0.5");
    EXPECT_EQ(AddressDiscovery::FirstIpv4({"2001:db8::5", "2a01:4f8::1"}), "2001:db8::5");
    EXPECT_EQ(AddressDiscovery::FirstIpv4({}), "");
}

TEST(AddressDiscoveryTest, LastListedAddress) {
    EXPECT_EQ(AddressDiscovery::LastListedAddress("10.0.0.5\n192.168.1.20"), "192.168.1.20");
    // Windows line ends leave no stray carriage return on the address, and the line break at the
    // end does not count as an empty last entry.
    EXPECT_EQ(AddressDiscovery::LastListedAddress("10.0.0.5\r\n192.168.1.20\r\n"), "192.168.1.20");
    EXPECT_EQ(AddressDiscovery::LastListedAddress(""), "");
}

// What is expected depends on the machine, so the test works it out from the same kind of sources.
// They are read separately from the list, which assumes that the addresses do not change in
// between.
TEST(AddressDiscoveryTest, ThisMachineListsAReachableAddressLast) {
    const QStringList list = AddressDiscovery::LocalAddressList();
    ASSERT_FALSE(list.isEmpty()); // the loopback interface at least
    const AddressDiscovery::Sources sources = AddressDiscovery::ReadSources();
    bool hasOther = false;
    QList<QHostAddress> all = sources.lookupAddresses;
    for (const QNetworkAddressEntry& entry : sources.interfaceEntries)
        all.append(entry.ip());
    // True once either source offers an IPv4 address other than loopback; such an address must
    // then be last in the list, even if there are IPv6 addresses too.
    for (const QHostAddress& a : all)
        hasOther = hasOther || (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback());
    const QHostAddress last(list.last());
    if (hasOther) {
        EXPECT_EQ(last.protocol(), QAbstractSocket::IPv4Protocol) << list.join(' ').toStdString();
        EXPECT_FALSE(last.isLoopback()) << list.join(' ').toStdString();
    } else {
        // Loopback, unless a global IPv6 address is there to stand in for it.
        EXPECT_TRUE(last.isLoopback() || last.protocol() == QAbstractSocket::IPv6Protocol);
    }
}

} // namespace
