// The port mapper's IPv6 side, on its worker thread: asks the router's IPv6 firewall for a pinhole
// for every port forwarded over IPv4 (the same list), renews them at every check, opens them anew
// after the router forgot them, and closes them at the end. Every answer is checked: a pinhole
// number the router gives to two of our ports counts for neither, and a firewall that says it
// allows no pinholes is not asked for any.
#pragma once

#include "core/RouterClient.h"

class PinholeKeeper {
public:
    explicit PinholeKeeper(int leaseSeconds) : leaseSeconds_(leaseSeconds) {}

    // Opens or renews a pinhole for each of `ports` through `router`'s firewall.
    PinholeOutcome Keep(RouterClient& router, const QList<int>& ports);
    // Closes every pinhole opened; gives the number the router did not close (they end with
    // their lease). Without a router none can be closed.
    int CloseAll(RouterClient* router);

private:
    int leaseSeconds_;
    QString address_; // the address the pinholes in open_ are for
    QList<Pinhole> open_;
};
