#include "core/PinholeKeeper.h"

#include <QSet>

#include <algorithm>

PinholeOutcome PinholeKeeper::Keep(RouterClient& router, const QList<int>& ports) {
    PinholeOutcome out;
    out.wanted = ports;
    Ipv6Firewall* firewall = router.Firewall();
    if (!firewall) {
        std::tie(out.state, out.detail) = router.FirewallMissing();
        open_.clear(); // nothing left to ask them of
        return out;
    }
    out.address = firewall->Address();
    if (!address_.isEmpty() && address_ != out.address) CloseAll(&router);
    address_ = out.address;

    const FirewallStatus status = firewall->Status();
    if (!status.ok) {
        out.state = status.noAnswer ? PinholeOutcome::State::NoAnswer : PinholeOutcome::State::NoService;
        out.detail = status.error;
        return out;
    }
    if (!status.enabled) {
        out.state = PinholeOutcome::State::FirewallOff;
        return out;
    }
    if (!status.inboundAllowed) {
        out.state = PinholeOutcome::State::NotAllowed;
        return out;
    }

    bool silent = false;
    QSet<int> shared; // pinhole numbers the router named for more than one port
    for (int port : ports) {
        if (silent) {
            out.refused.append({port, out.detail});
            continue;
        }
        const auto held =
            std::find_if(open_.begin(), open_.end(), [port](const Pinhole& p) { return p.port == port; });
        PinholeResult result;
        if (held != open_.end()) {
            result = firewall->Update(held->uniqueId, leaseSeconds_);
            if (result.ok) result.uniqueId = held->uniqueId;
        }
        // Not held, or the router no longer knows it (it restarted): opened anew.
        if (!result.ok && !result.noAnswer) result = firewall->Open(port, leaseSeconds_);
        if (result.noAnswer) {
            silent = true;
            out.detail = result.error;
            out.refused.append({port, result.error});
            continue;
        }
        if (!result.ok) {
            out.refused.append({port, result.error});
            continue;
        }
        // One pinhole cannot let two ports in: a number named twice counts for none of them.
        const int id = result.uniqueId;
        const bool taken =
            shared.contains(id) || std::any_of(out.open.begin(), out.open.end(),
                                               [id](const Pinhole& p) { return p.uniqueId == id; });
        if (taken) {
            const QString why = QStringLiteral("the router named pinhole %1 for more than one port").arg(id);
            shared.insert(id);
            for (const Pinhole& p : std::as_const(out.open))
                if (p.uniqueId == id) out.refused.append({p.port, why});
            out.open.erase(std::remove_if(out.open.begin(), out.open.end(),
                                          [id](const Pinhole& p) { return p.uniqueId == id; }),
                           out.open.end());
            out.refused.append({port, why});
            continue;
        }
        out.open.append({port, result.uniqueId, leaseSeconds_});
    }
    // Pinholes for ports no longer asked for are closed.
    for (const Pinhole& p : std::as_const(open_)) {
        if (ports.contains(p.port)) continue;
        QString ignored;
        firewall->Close(p.uniqueId, ignored);
    }
    open_ = out.open;
    std::sort(out.refused.begin(), out.refused.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    if (silent)
        out.state = PinholeOutcome::State::NoAnswer;
    else
        out.state = out.refused.isEmpty() && !out.open.isEmpty() ? PinholeOutcome::State::Open
                                                                 : PinholeOutcome::State::Refused;
    return out;
}

int PinholeKeeper::CloseAll(RouterClient* router) {
    Ipv6Firewall* firewall = router ? router->Firewall() : nullptr;
    int left = 0;
    for (const Pinhole& p : std::as_const(open_)) {
        QString ignored;
        if (!firewall || !firewall->Close(p.uniqueId, ignored)) ++left;
    }
    open_.clear();
    return left;
}
