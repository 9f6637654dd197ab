#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QString>
#include <QStringList>

// Finds the computer's own addresses for the main window's address list (IPmemo) and chooses the
// address given to friends (IPLabel).
//
// The host-name lookup alone is not enough: on Linux it usually answers 127.0.1.1, which no friend
// can reach. So the list joins the addresses of the machine's network interfaces with those of the
// lookup, and loopback addresses appear only when there is nothing else. The lookup's addresses come
// last and keep the lookup's order, so where the lookup knows reachable addresses (as on Windows) the
// last line is still the last address it returned.
//
// Global IPv6 addresses of the interfaces are listed too, ahead of the IPv4 ones: the last line,
// the address friends get, stays an IPv4 address whenever the computer has one that is not
// loopback, because that is the address the router forwards. Unique-local IPv6 addresses (fc00::/7)
// are left out like link-local ones: they never reach a friend over the Internet, and a friend on
// the same network is served by the IPv4 address. Temporary (privacy) and deprecated addresses are
// left out as well, since they change or disappear while the invitation is still in use; the
// host-name lookup cannot tell which addresses those are, so only the interfaces give IPv6 ones.
namespace AddressDiscovery {

// Where the addresses come from.
struct Sources {
    QList<QNetworkAddressEntry>
        interfaceEntries;                // addresses of the interfaces that are up, in interface order
    QList<QHostAddress> lookupAddresses; // the answer of the host-name lookup, in its order
};

// Reads the interfaces and resolves the computer's host name (a blocking lookup).
Sources ReadSources();

// The address list, one address per entry, without duplicates: the interfaces' global IPv6
// addresses (in interface order), then in dotted decimal form the interface IPv4 addresses that the
// lookup did not return, then the lookup's IPv4 addresses. Loopback addresses are kept only when no
// other address is left; other IPv6 addresses are left out.
QStringList OrderedAddresses(const Sources& sources);

// Whether `entry` is a global IPv6 address friends can be invited to (the rule above).
bool IsOfferedIpv6(const QNetworkAddressEntry& entry);

// OrderedAddresses(ReadSources()).
QStringList LocalAddressList();

// The first IPv4 address of an address list, or its first entry when it holds none (empty if the
// list is empty): the computer's own address for a report about reaching it through the router.
QString FirstIpv4(const QStringList& addressList);

// The text of the address label after a refresh: the manual address when the address choice is
// anything but item 0 (automatic), else the last line of the list. With an empty list in automatic
// mode the label keeps its current text.
QString ChosenAddress(const QStringList& addressList, int ipSelect, const QString& manualAddress,
                      const QString& currentLabel);

// The last line of the address list's text (the list as a multi-line box holds it), empty if none.
QString LastListedAddress(const QString& addressListText);

} // namespace AddressDiscovery
