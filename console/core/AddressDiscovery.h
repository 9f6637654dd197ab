#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// Finds the computer's own IPv4 addresses for the main window's address list (IPmemo) and chooses
// the address given to friends (IPLabel).
//
// The host-name lookup alone is not enough: on Linux it usually answers 127.0.1.1, which no friend
// can reach. So the list joins the addresses of the machine's network interfaces with those of the
// lookup, and loopback addresses appear only when there is nothing else. The lookup's addresses come
// last and keep the lookup's order, so where the lookup knows reachable addresses (as on Windows) the
// last line is still the last address it returned.
namespace AddressDiscovery {

// Where the addresses come from.
struct Sources {
    QList<QHostAddress> interfaceAddresses; // addresses of the interfaces that are up, in interface order
    QList<QHostAddress> lookupAddresses;    // the answer of the host-name lookup, in its order
};

// Reads the interfaces and resolves the computer's host name (a blocking lookup).
Sources ReadSources();

// The address list in dotted decimal form, one address per entry, without duplicates: the interface
// addresses that the lookup did not return, then the lookup's addresses; IPv6 addresses are left out,
// and loopback addresses are kept only when no other address is left.
QStringList OrderedAddresses(const Sources& sources);

// OrderedAddresses(ReadSources()).
QStringList LocalAddressList();

// The text of the address label after a refresh: the manual address when the address choice is
// anything but item 0 (automatic), else the last line of the list. With an empty list in automatic
// mode the label keeps its current text.
QString ChosenAddress(const QStringList& addressList, int ipSelect, const QString& manualAddress,
                      const QString& currentLabel);

// The last line of the address list's text (the list as a multi-line box holds it), empty if none.
QString LastListedAddress(const QString& addressListText);

} // namespace AddressDiscovery
