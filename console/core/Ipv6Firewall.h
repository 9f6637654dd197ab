// The router's IPv6 firewall as far as this program can ask it to let friends in (UPnP-IGD v2's
// WANIPv6FirewallControl service, see UpnpPinholes): IPv6 needs no port translation, so instead
// of a forwarding the router is asked for a "pinhole", an opening that lets connections from the
// Internet in to one port of this computer's global IPv6 address. Like RouterClient, every call
// blocks until the router answers or a bounded wait runs out (worker thread only), and nothing the
// router says is trusted here: PinholeKeeper checks every answer.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

struct FirewallStatus {
    bool ok = false; // the router answered with two readable values
    bool noAnswer = false;
    bool enabled = true;         // FirewallEnabled
    bool inboundAllowed = false; // InboundPinholeAllowed
    QString error;               // why !ok (printable)
};

struct PinholeResult {
    bool ok = false;
    bool noAnswer = false; // !ok because the router did not answer in time (not a refusal)
    int uniqueId = -1;     // AddPinhole's UniqueID (0–65535), only when ok
    int errorCode = 0;     // the UPnP error of a refusal
    QString error;         // why !ok (printable)
};

class Ipv6Firewall {
public:
    Ipv6Firewall() = default;
    Ipv6Firewall(const Ipv6Firewall&) = delete;
    Ipv6Firewall& operator=(const Ipv6Firewall&) = delete;
    virtual ~Ipv6Firewall() = default;

    // This computer's global IPv6 address, the one the pinholes let friends in to.
    virtual QString Address() const = 0;
    virtual FirewallStatus Status() = 0;
    // Lets TCP connections from anywhere in to `port` of Address() for `leaseSeconds`.
    virtual PinholeResult Open(int port, int leaseSeconds) = 0;
    // Renews a pinhole the router holds; fails when it holds no pinhole of that id (restarted).
    virtual PinholeResult Update(int uniqueId, int leaseSeconds) = 0;
    virtual bool Close(int uniqueId, QString& error) = 0;
};

// Why a router gives no Ipv6Firewall, or what became of the pinholes asked of it.
struct Pinhole {
    int port = 0;
    int uniqueId = 0;
    int leaseSeconds = 0;
    bool operator==(const Pinhole&) const = default;
};

struct PinholeOutcome {
    enum class State {
        NotAsked,    // no router answered, or forwarding is off
        NoAddress,   // this computer has no global IPv6 address (or no IPv6 route out)
        NoService,   // the router offers no IPv6 firewall control (or did not answer over IPv6)
        FirewallOff, // the router says its IPv6 firewall is off: nothing blocks friends
        NotAllowed,  // the router does not allow inbound pinholes
        Open,        // every port asked for has a pinhole
        Refused,     // the router refused some or all of them
        NoAnswer,    // the firewall service stopped answering
    };
    State state = State::NotAsked;
    QString address; // this computer's global IPv6 address, when known
    QString detail;  // the router's reason or what is missing (printable)
    QList<int> wanted;
    QList<Pinhole> open;
    QList<QPair<int, QString>> refused; // port, why

    bool Complete() const { return state == State::Open; }
    bool operator==(const PinholeOutcome&) const = default;
};
