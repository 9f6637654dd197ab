// Talks to the router in front of this computer with the two protocols home routers offer for
// forwarding ports: UPnP-IGD (through libminiupnpc) and NAT-PMP (through libnatpmp). Every call
// blocks until the router answers or a bounded wait runs out, so a RouterClient lives on a worker
// thread (see PortMapper), never on the thread of the event loop.
#pragma once

#include <QString>
#include <memory>

enum class RouterProtocol { None, Upnp, NatPmp };

// "UPnP-IGD", "NAT-PMP" (as log lines and the reachability report name them).
QString RouterProtocolName(RouterProtocol protocol);

struct RouterMapResult {
    bool ok = false;
    int externalPort = 0; // the port the router forwards; may differ from the one asked for
    int leaseSeconds = 0; // 0: until removed (a router that only keeps permanent mappings)
    QString error;        // why the router refused, when !ok
};

class RouterClient {
public:
    virtual ~RouterClient() = default;

    virtual RouterProtocol protocol() const = 0;
    // The router's external (WAN) address as it reports it; empty when it reports none.
    virtual QString externalAddress() const = 0;
    // This computer's address as seen by the router (the one the mappings point at).
    virtual QString localAddress() const = 0;

    // Asks the router to forward TCP `externalPort` to `internalPort` of this computer for
    // `leaseSeconds`. Asking again for a mapping the router holds renews it.
    virtual RouterMapResult map(int internalPort, int externalPort, int leaseSeconds) = 0;
    // Removes the forwarding of `externalPort` (to `internalPort`); false when the router refused.
    virtual bool unmap(int internalPort, int externalPort, QString& error) = 0;
};

// Looks for a router: UPnP-IGD first, then NAT-PMP at the default gateway. Waits at most about
// `waitMs` for each. Returns null, with the reason in `error`, when neither answered.
std::unique_ptr<RouterClient> FindRouter(int waitMs, QString& error);
