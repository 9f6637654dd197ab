// The networks this computer's interfaces are on, to tell a client on the local network (which
// connects directly) from one that comes through the router. Taken once; Current() reads the
// interfaces again.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>

class LocalNetworks {
public:
    static LocalNetworks Current();
    // Also true for loopback and link-local addresses, and for every IPv6 address: the router's
    // forwarding is IPv4's, and an IPv6 client reaches this computer's own address.
    bool Direct(const QString& peer) const;

    void Add(const QHostAddress& network, int prefixLength) { networks_.append({network, prefixLength}); }

private:
    QList<QPair<QHostAddress, int>> networks_;
};
