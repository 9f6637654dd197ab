// Talks to the router in front of this computer with the two protocols home routers offer for
// forwarding ports: UPnP-IGD (UpnpRouter.cpp) and NAT-PMP (NatPmpRouter.cpp, through libnatpmp).
// Every call blocks until the router answers or a bounded wait runs out, and ends at once when
// the search's RouterCancel is cancelled, so a RouterClient lives on a worker thread (see
// PortMapper), never on the thread of the event loop. Nothing a router says is trusted here:
// PortMapper checks every answer.
#pragma once

#include "core/Ipv6Firewall.h"

#include <QString>
#include <memory>

class RouterCancel;

enum class RouterProtocol { None, Upnp, NatPmp };

// "UPnP-IGD", "NAT-PMP" (as log lines and the reachability report name them).
QString RouterProtocolName(RouterProtocol protocol);

struct RouterMapResult {
    bool ok = false;
    bool noAnswer = false; // !ok because the router did not answer in time (not a refusal)
    int externalPort = 0;  // the port the router forwards; may differ from the one asked for
    int internalPort = 0;  // the internal port the router names in its answer (0: it names none)
    int leaseSeconds = 0;  // 0: until removed (a router that only keeps permanent mappings)
    QString error;         // why the router refused, when !ok (printable)
};

// Where the router says an external port goes.
struct RouterLookup {
    bool ok = false;
    QString internalClient;
    int internalPort = 0;
    QString error;
};

class RouterClient {
public:
    RouterClient() = default;
    RouterClient(const RouterClient&) = delete;
    RouterClient& operator=(const RouterClient&) = delete;
    virtual ~RouterClient() = default;

    virtual RouterProtocol Protocol() const = 0;
    // The router's external (WAN) address as it reports it (printable, not checked); empty when
    // it reports none.
    virtual QString ExternalAddress() const = 0;
    // This computer's address as seen by the router (the one the mappings point at).
    virtual QString LocalAddress() const = 0;

    // Asks the router to forward TCP `externalPort` to `internalPort` of this computer for
    // `leaseSeconds`. Asking again for a mapping the router holds renews it.
    virtual RouterMapResult Map(int internalPort, int externalPort, int leaseSeconds) = 0;
    // Removes the forwarding of `externalPort` (to `internalPort`); false when the router refused.
    virtual bool Unmap(int internalPort, int externalPort, QString& error) = 0;
    // Whether Lookup() can ask the router where an external port goes (UPnP-IGD can, NAT-PMP not).
    virtual bool CanLookUp() const { return false; }
    virtual RouterLookup Lookup(int externalPort) {
        (void)externalPort;
        return {};
    }
    // The router's IPv6 firewall, when it lets this computer ask for pinholes; null otherwise, and
    // FirewallMissing() says why (PinholeOutcome's NoAddress or NoService, and what is missing).
    virtual Ipv6Firewall* Firewall() { return nullptr; }
    // By default: NoAddress when this computer has no IPv6 route out or no global address on it,
    // else NoService (the protocol cannot open pinholes).
    virtual QPair<PinholeOutcome::State, QString> FirewallMissing() const;
};

struct RouterSearch {
    int waitMs = 2000;                    // for each protocol's answer to the search
    const RouterCancel* cancel = nullptr; // ends every wait at once; may be null
};

// Looks for a router: UPnP-IGD first, then NAT-PMP at the default gateway. Returns null, with the
// reason in `error`, when neither answered.
std::unique_ptr<RouterClient> FindRouter(const RouterSearch& search, QString& error);

// The two halves of FindRouter().
std::unique_ptr<RouterClient> FindUpnpRouter(const RouterSearch& search, QString& error);
std::unique_ptr<RouterClient> FindNatPmpRouter(const RouterSearch& search, QString& error);
