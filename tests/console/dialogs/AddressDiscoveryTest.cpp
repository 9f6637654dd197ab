#include "core/AddressDiscovery.h"

#include <gtest/gtest.h>

namespace {

QList<QHostAddress> Addresses(const QStringList& texts) {
    QList<QHostAddress> list;
    for (const QString& text : texts)
        list.append(QHostAddress(text));
    return list;
}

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
        {"IPv6 addresses are left out",
         {"::1", "fe80::1", "2001:db8::5", "10.0.0.5"},
         {"2001:db8::5"},
         {"10.0.0.5"}},
        {"no duplicates", {"10.0.0.5", "10.0.0.5"}, {"10.0.0.5", "10.0.0.5"}, {"10.0.0.5"}},
        {"nothing at all", {}, {}, {}},
        {"only IPv6 loopback", {"::1"}, {}, {}},
    };
    for (const OrderCase& c : cases) {
        const AddressDiscovery::Sources sources{Addresses(c.interfaces), Addresses(c.lookup)};
        EXPECT_EQ(AddressDiscovery::OrderedAddresses(sources), c.expected) << c.what;
    }
}

TEST(AddressDiscoveryTest, ChosenAddress) {
    struct Case {
        const char* what;
        QStringList list;
        int ipSelect;
        const char* manual;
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

TEST(AddressDiscoveryTest, LastListedAddress) {
    EXPECT_EQ(AddressDiscovery::LastListedAddress("10.0.0.5\n192.168.1.20"), "192.168.1.20");
    EXPECT_EQ(AddressDiscovery::LastListedAddress("10.0.0.5\r\n192.168.1.20\r\n"), "192.168.1.20");
    EXPECT_EQ(AddressDiscovery::LastListedAddress(""), "");
}

TEST(AddressDiscoveryTest, ThisMachineListsAReachableAddressLast) {
    const QStringList list = AddressDiscovery::LocalAddressList();
    ASSERT_FALSE(list.isEmpty()); // the loopback interface at least
    const AddressDiscovery::Sources sources = AddressDiscovery::ReadSources();
    bool hasOther = false;
    for (const QHostAddress& a : sources.interfaceAddresses + sources.lookupAddresses)
        hasOther = hasOther || (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback());
    EXPECT_EQ(QHostAddress(list.last()).isLoopback(), !hasOther);
}

} // namespace
